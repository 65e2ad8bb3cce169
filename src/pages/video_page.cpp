#include "pages/video_page.h"

#include "modes/media_requests.h"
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
    pictureField = new QLineEdit(SamplePictureAddress(), this);
    QLabel* promptLabel = MakeLabel(QStringLiteral("Prompt:"), this);
    promptLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    promptBox = MakeTextBox(this);
    promptBox->setPlainText(QStringLiteral("The girl talks"));
    sendButton = MakeSendButton(this);
    fields->addWidget(MakeLabel(QStringLiteral("Image:"), this), 0, 0);
    fields->addWidget(pictureField, 0, 1);
    fields->addWidget(promptLabel, 1, 0);
    fields->addWidget(promptBox, 1, 1);
    fields->addWidget(sendButton, 0, 2, 2, 1);
    fields->setColumnStretch(1, 1);
    fields->setRowStretch(1, 1);
    layout->addLayout(fields, 1);
    playBar = new PlayBar(context_, JobKind::Video, kClipFile, this);
    layout->addWidget(playBar);

    context_.Handle(sendButton, &QPushButton::clicked, this, [this] { SendVideo(); });
    context_.Handle(playBar->playButton, &QPushButton::clicked, this, [this] { PlayClip(); });
}

void VideoPage::SendVideo() {
    context_.SendPrompt(promptBox, JobKind::Video, [this](const QString& prompt) {
        return VideoRequest(pictureField->text(), prompt);
    });
}

void VideoPage::PlayClip() {
    const QString file = playBar->FilePath();
    if (!QFileInfo::exists(file)) {
        context_.PlaySound();
        return;
    }
    // A desktop with no application for the clip says so itself (the desktop shell).
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenFile(file);
}

} // namespace larkspan
