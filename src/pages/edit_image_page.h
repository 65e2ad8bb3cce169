#pragma once

#include "pages/picture_page.h"

class QComboBox;
class QLineEdit;

namespace larkspan {

class InputFileField;

// Picture editing: the editing model, the address of the picture to edit, what to do
// with it, SEND, and the edited picture that arrives.
class EditImagePage : public PicturePage {
    Q_OBJECT
public:
    explicit EditImagePage(PageContext& context, QWidget* parent = nullptr);

    QComboBox* modelList = nullptr;
    InputFileField* pictureInput = nullptr;
    QLineEdit* pictureField = nullptr; // pictureInput's field

protected:
    std::optional<PredictionRequest> Request(const QString& prompt) override;
};

} // namespace larkspan
