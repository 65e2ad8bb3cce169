/*
 * Lays out the input band for editing a picture and turns its entries into a prediction request.
 * The picture field takes typed text as well as paths offered through the page context, and
 * Request resolves whatever the field holds at that moment. The prompt reaches Request as an
 * argument instead of being read from the box there.
 */
#include "pages/edit_image_page.h"

#include "modes/media_requests.h"
#include "pages/input_file_field.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace larkspan {

EditImagePage::EditImagePage(PageContext& context, QWidget* parent)
    : PicturePage(context, JobKind::ImageEdit, parent) {
    auto* band = new QWidget(this);
    band->setFixedHeight(120);
    auto* grid = new QGridLayout(band);
    grid->setContentsMargins(4, 4, 0, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    modelList =
        MakeList({QStringLiteral("flux-kontext-pro"), QStringLiteral("flux-kontext-dev")}, band);
    pictureInput =
        new InputFileField(context_, InputFileField::Kind::Picture, SamplePictureAddress(), band);
    pictureInput->WatchPage(this);
    // The same line edit under a shorter name: the offer handler below writes to it and Request
    // reads it.
    pictureField = pictureInput->field;
    promptBox = MakeTextBox(QStringLiteral("Prompt"), band);
    promptBox->setPlainText(QStringLiteral("Make this a 90s cartoon"));
    sendButton = MakeSendButton(band);
    grid->addWidget(MakeLabel(QStringLiteral("Model:"), band), 0, 0);
    grid->addWidget(modelList, 0, 1, Qt::AlignLeft);
    grid->addWidget(MakeLabel(QStringLiteral("Image:"), band), 1, 0);
    grid->addWidget(pictureInput, 1, 1);
    grid->addWidget(promptBox, 2, 0, 1, 2);
    grid->addWidget(sendButton, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    AddPromptBand(band);
    // The signal carries a target, so offers meant for other inputs are ignored here. An accepted
    // path replaces the field's text.
    connect(&context_, &PageContext::inputOffered, this,
            [this](PageContext::InputTarget target, const QString& path) {
                if (target == PageContext::InputTarget::EditPicture)
                    pictureField->setText(path);
            });
}

// Without an address for the picture there is no request, and the caller gets nullopt.
std::optional<PredictionRequest> EditImagePage::Request(const QString& prompt) {
    const std::optional<QString> picture = context_.InputAddress(pictureField->text());
    if (!picture)
        return std::nullopt;
    // The model goes over as its position, 0 for the first list entry and 1 for the second, so the
    // list's order must stay in step with ImageEditRequest.
    return ImageEditRequest(modelList->currentIndex(), prompt, *picture);
}

} // namespace larkspan
