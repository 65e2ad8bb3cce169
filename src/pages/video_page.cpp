/*
 * Builds the page that asks for a clip from a picture and a prompt, and opens the clip that
 * arrives. SendVideo() gives SendPrompt a builder that turns the picture field into an address and
 * joins it with the prompt. The play bar knows the path of the result, and PlayClip() asks for it
 * at each click. A picture can also reach the field from outside the page, through the context's
 * inputOffered signal.
 */
#include "pages/video_page.h"

#include "modes/media_requests.h"
#include "pages/input_file_field.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "pages/play_bar.h"
#include "platform/desktop.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {
namespace {

const PlayBar::ResultFile kClipFile{QStringLiteral("temp.mp4"), QStringLiteral("mp4"),
                                    QStringLiteral("MP4 File (*.mp4)|*.mp4")};

} // namespace

VideoPage::VideoPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    QVBoxLayout* layout = MakeColumn(this, 4);

    auto* fields = new QGridLayout;
    fields->setContentsMargins(4, 4, 0, 0);
    fields->setHorizontalSpacing(4);
    pictureInput =
        new InputFileField(context_, InputFileField::Kind::Picture, SamplePictureAddress(), this);
    pictureInput->WatchPage(this);
    pictureField = pictureInput->field;
    QLabel* promptLabel = MakeLabel(QStringLiteral("Prompt:"), this);
    // The prompt box beside it grows with the window; top alignment keeps the label level with the
    // first line of text.
    promptLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    promptBox = MakeTextBox(QStringLiteral("Prompt"), this);
    promptBox->setPlainText(QStringLiteral("The girl talks"));
    sendButton = MakeSendButton(this);
    fields->addWidget(MakeLabel(QStringLiteral("Image:"), this), 0, 0);
    fields->addWidget(pictureInput, 0, 1);
    fields->addWidget(promptLabel, 1, 0);
    fields->addWidget(promptBox, 1, 1);
    // Spans both rows, so the button stands beside the picture field and the prompt alike.
    fields->addWidget(sendButton, 0, 2, 2, 1);
    fields->setColumnStretch(1, 1);
    // Spare height goes to row 1, the prompt, while the picture row keeps its own height.
    fields->setRowStretch(1, 1);
    layout->addLayout(fields, 1);
    playBar = new PlayBar(context_, JobKind::Video, kClipFile, this);
    layout->addWidget(playBar);

    context_.Handle(sendButton, &QPushButton::clicked, this, [this] { SendVideo(); });
    context_.Handle(playBar->playButton, &QPushButton::clicked, this, [this] { PlayClip(); });
    connect(&context_, &PageContext::inputOffered, this,
            [this](PageContext::InputTarget target, const QString& path) {
                // The signal serves several targets, so an offer meant for another one is passed
                // over here.
                if (target == PageContext::InputTarget::VideoPicture)
                    pictureField->setText(path);
            });
}

void VideoPage::SendVideo() {
    context_.SendPrompt(promptBox, JobKind::Video, [this](const QString& prompt) {
        // The field is read when SendPrompt calls the builder. If it yields no address, the empty
        // optional is returned and no VideoRequest is made.
        const std::optional<QString> picture = context_.InputAddress(pictureField->text());
        if (!picture)
            return std::optional<PredictionRequest>();
        return std::optional(VideoRequest(*picture, prompt));
    });
}

void VideoPage::PlayClip() {
    const QString file = playBar->FilePath();
    // Checked at each click, because the button can be pressed when no clip is on disk; a sound is
    // then the only answer.
    if (!QFileInfo::exists(file)) {
        context_.PlaySound();
        return;
    }
    // A desktop with no application for the clip says so itself (the desktop shell).
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenFile(file);
}

} // namespace larkspan
