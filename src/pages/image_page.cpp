/*
 * Lays out the controls for making a picture from a text and turns what they hold into a
 * prediction request. The constructor puts the prompt box, the two side boxes and the send button
 * into one band and hands it to the base class through AddPromptBand. Request then reads the side
 * boxes each time it is called, so it uses the numbers as they stand at that moment.
 */
#include "pages/image_page.h"

#include "modes/media_requests.h"
#include "pages/api_settings_panel.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "pages/settings_binding.h"
#include "pages/whole_number_box.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace larkspan {
namespace {

constexpr qint64 kMaxImageSide = 999999999;
constexpr int kDefaultSide = 1024;

WholeNumberBox* MakeSideBox(const QString& name, QWidget* parent) {
    auto* box = new WholeNumberBox(1, kMaxImageSide, parent);
    box->SetName(name);
    box->SetValue(kDefaultSide);
    box->setFixedWidth(90);
    return box;
}

} // namespace

ImagePage::ImagePage(PageContext& context, QWidget* parent)
    : PicturePage(context, JobKind::Image, parent) {
    auto* band = new QWidget(this);
    band->setFixedHeight(70);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    promptBox = MakeTextBox(QStringLiteral("Prompt"), band);
    row->addWidget(promptBox, 1);

    // The grid is made without a parent; row->addLayout below takes it over.
    auto* sizes = new QGridLayout;
    sizes->setVerticalSpacing(2);
    widthBox = MakeSideBox(QStringLiteral("Width"), band);
    heightBox = MakeSideBox(QStringLiteral("Height"), band);
    sizes->addWidget(MakeLabel(QStringLiteral("Image Width:"), band), 0, 0);
    sizes->addWidget(widthBox, 0, 1);
    sizes->addWidget(MakeLabel(QStringLiteral("Image Height:"), band), 1, 0);
    sizes->addWidget(heightBox, 1, 1);
    row->addLayout(sizes);
    sendButton = MakeSendButton(band);
    row->addWidget(sendButton);
    AddPromptBand(band);

    context_.settings.Bind(widthBox, QStringLiteral("ImageWidth"), kDefaultSide);
    context_.settings.Bind(heightBox, QStringLiteral("ImageHeight"), kDefaultSide);
}

// A box that holds no number counts as 1, the least a side box takes: with the width left empty
// and 512 as height, the request is for 1 by 512.
std::optional<PredictionRequest> ImagePage::Request(const QString& prompt) {
    return ImageRequest(context_.api.imageModelField->currentText(), prompt,
                        widthBox->Number().value_or(1), heightBox->Number().value_or(1));
}

void ImagePage::FillStartPrompt() {
    promptBox->setPlainText(QStringLiteral("A teddy bear on a skateboard in Paris"));
}

} // namespace larkspan
