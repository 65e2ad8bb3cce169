#pragma once

#include <QWidget>

class QImage;
class QLabel;
class QLineEdit;
class QPushButton;

namespace larkspan {

class PageContext;

// An input field for a file the model takes: a web address or a local file, typed in,
// chosen with Browse..., dropped on the field (or on the page it watches), or, for
// pictures, pasted from the clipboard. A picture field shows a thumbnail of the local
// picture it names. A local file is uploaded at SEND (see modes/local_input.h).
class InputFileField : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Picture, Recording };

    InputFileField(PageContext& context, Kind kind, const QString& text, QWidget* parent);

    // Files dropped anywhere on `page` (and pictures pasted there) fill this field too.
    void WatchPage(QWidget* page);

    // Opens the window's open dialog for the kinds of file the field takes.
    void Browse();
    // Writes the clipboard's picture as PNG into the inputs folder and fills the field
    // with its path. False when the clipboard holds no picture.
    bool PastePicture();

    QLineEdit* field = nullptr;
    QPushButton* browseButton = nullptr;
    QLabel* thumbnail = nullptr; // pictures only

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when `watched` is the path field and the clipboard holds text for it.
    bool ClipboardTextFor(QObject* watched) const;
    // Decodes the named picture's thumbnail off the window's thread and shows it.
    void ShowThumbnail();
    void SetThumbnail(const QImage& picture);

    PageContext& context_;
    Kind kind_;
    quint64 thumbnailRequest_ = 0;
};

} // namespace larkspan
