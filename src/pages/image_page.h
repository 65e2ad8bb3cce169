#pragma once

#include "pages/picture_page.h"

namespace larkspan {

class WholeNumberBox;

// Text to image: the prompt, the picture's width and height, SEND, and the picture
// that arrives.
class ImagePage : public PicturePage {
    Q_OBJECT
public:
    explicit ImagePage(PageContext& context, QWidget* parent = nullptr);

    // The window has been shown: the sample prompt in the prompt box.
    void FillStartPrompt();

    WholeNumberBox* widthBox = nullptr;
    WholeNumberBox* heightBox = nullptr;

protected:
    std::optional<PredictionRequest> Request(const QString& prompt) override;
};

} // namespace larkspan
