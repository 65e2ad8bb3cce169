#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

namespace larkspan {

// A downloaded picture as the window holds it: decoded for showing and saving, and,
// for a picture that arrived as WebP, the bytes that arrived.
struct ResultPicture {
    enum class Format { None, Png, WebP };

    QImage image;
    Format format = Format::None;
    QByteArray webpData; // only for Format::WebP

    bool IsNull() const { return format == Format::None; }
};

// Reads the picture result in `dataFolder` (a path ending in a separator). "temp.png" is
// decoded as PNG; when that fails (the service may deliver WebP under any name), the file
// is moved to "temp.webp", replacing an older one, and decoded from there as WebP.
// Throws larkspan::Error when the move fails or the file is no WebP picture either (the
// file is removed then: a picture refused for its content is not kept).
ResultPicture LoadResultPicture(const QString& dataFolder);
// The same, decoded on a thread of its own while the window waits (run_aside.h): a
// large picture never holds the window's thread.
ResultPicture LoadResultPictureAside(const QString& dataFolder);

// Writes a picture to `path`, replacing any file there. A PNG picture is written as PNG
// whatever the name. A WebP picture is written by the name's extension, compared without
// regard to case: ".webp" gives the bytes that arrived, ".png" PNG, ".jpg" and ".jpeg"
// JPEG at quality 80. Throws larkspan::Error("Invalid extension") for any other extension
// and larkspan::Error with the reason when the file cannot be written.
void SaveResultPicture(const ResultPicture& picture, const QString& path);

// Shows a picture scaled down to fit, with its proportions kept, never enlarged, at the
// top left. Empty until a picture is set.
class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    void SetPicture(const ResultPicture& picture);
    const ResultPicture& Picture() const { return picture_; }
    // Where the picture is drawn, in the view's coordinates; empty without a picture.
    QRect PictureRect() const;

signals:
    // A double click on the view while it shows a picture.
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ResultPicture picture_;
};

} // namespace larkspan
