#pragma once

#include "modes/chat_request.h"
#include "modes/prediction_job.h"

#include <QWidget>

#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace larkspan {

class PageContext;
class PictureView;
class PictureWindow;

// What the two picture pages share: a band at the top with the prompt box and SEND,
// and below it the picture that arrives, filling the rest, with a Save... button under
// it that shows once a picture has arrived.
class PicturePage : public QWidget {
    Q_OBJECT
public:
    // Sends the prompt as a job of the page's kind, after removing the picture files of
    // the data folder, so that the new result never meets an older one.
    void SendPicture();
    // A job's result has arrived: the picture at the address `output` is downloaded
    // into "temp.png" and shown.
    void Complete(const QString& output);
    // Saves the picture the view holds (not the file in the data folder).
    void SavePicture();
    // Copies the picture the view holds into the inputs folder and hands it to the Edit
    // Image page, or to the Video page as its start picture.
    void EditPicture();
    void MakeVideo();
    // Opens the picture the view holds in a window of its own (a double click on it).
    void OpenPictureWindow();

    QPlainTextEdit* promptBox = nullptr;
    QPushButton* sendButton = nullptr;
    PictureView* view = nullptr;
    QPushButton* saveButton = nullptr;
    // Beside Save..., shown with it; also in the picture's context menu.
    QPushButton* editButton = nullptr;
    QPushButton* videoButton = nullptr;
    // Made when first opened; it follows the page's newest picture while it is open.
    PictureWindow* pictureWindow = nullptr;

protected:
    PicturePage(PageContext& context, JobKind kind, QWidget* parent);
    // Lays the page out with `band` at the top; the band holds `promptBox` and
    // `sendButton`, made by the page before.
    void AddPromptBand(QWidget* band);
    // The request that sends `prompt` with the page's other fields; nothing when one of
    // them cannot be sent (the reason has been shown).
    virtual std::optional<PredictionRequest> Request(const QString& prompt) = 0;

    PageContext& context_;

private:
    QWidget* BuildResultButtons();
    void ShowResultMenu(const QPoint& position);
    // The view's picture as a new file of the inputs folder: WebP as it arrived, else PNG.
    QString WritePictureInput() const;

    JobKind kind_;
};

} // namespace larkspan
