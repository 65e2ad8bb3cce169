#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace larkspan {

class InputFileField;
class PageContext;
class PlayBar;

// Video: the address of a picture to start from (none: from the prompt alone), the
// prompt, SEND, and a bar to play and save the clip that arrives.
class VideoPage : public QWidget {
    Q_OBJECT
public:
    explicit VideoPage(PageContext& context, QWidget* parent = nullptr);

    void SendVideo();
    // Opens the clip in the desktop's default application.
    void PlayClip();

    InputFileField* pictureInput = nullptr;
    QLineEdit* pictureField = nullptr; // pictureInput's field
    QPlainTextEdit* promptBox = nullptr;
    QPushButton* sendButton = nullptr;
    PlayBar* playBar = nullptr;

private:
    PageContext& context_;
};

} // namespace larkspan
