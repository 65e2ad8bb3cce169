/*
 * Turns a downloaded picture file into a decoded image, shows it in a widget and writes it out
 * again. Loading tries PNG first and falls back to WebP, and the format it records decides how
 * saving works: a PNG is always encoded anew from the image, while a WebP can also be written from
 * the bytes kept beside it. The widget holds its own ResultPicture and derives the drawn rectangle
 * from its current size at each paint.
 */
#include "modes/result_picture.h"

#include "modes/run_aside.h"
#include "platform/error.h"
#include "platform/save_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>

namespace larkspan {
namespace {

// Decodes with the decoder of `format` only, never guessing from the content.
QImage Decode(QIODevice* device, const QByteArray& format) {
    QImageReader reader(device, format);
    // With detection left on, WebP bytes in temp.png could decode in the PNG attempt and be
    // recorded as Png, and the bytes that arrived would not be kept.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    return reader.read();
}

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

ResultPicture LoadResultPicture(const QString& dataFolder) {
    const QString pngPath = dataFolder + QStringLiteral("temp.png");
    const QString webpPath = dataFolder + QStringLiteral("temp.webp");

    ResultPicture picture;
    {
        QFile png(pngPath);
        // A file that cannot be opened falls through as well; the rename below then meets the
        // problem and reports it. The enclosing block closes the file first, because Windows does
        // not rename an open one.
        if (png.open(QIODevice::ReadOnly)) {
            picture.image = Decode(&png, "png");
            if (!picture.image.isNull()) {
                picture.format = ResultPicture::Format::Png;
                return picture;
            }
        }
    }

    // Not a PNG picture: it keeps its bytes under the WebP name.
    if (QFileInfo::exists(webpPath) && !QFile::remove(webpPath))
        throw Error(QStringLiteral("The file %1 could not be replaced.").arg(Native(webpPath)));
    // QFile::rename refuses to overwrite, which is why an older temp.webp has to be gone by now.
    QFile moved(pngPath);
    if (!moved.rename(webpPath))
        throw Error(QStringLiteral("The file %1 could not be renamed to %2: %3")
                        .arg(Native(pngPath), Native(webpPath), moved.errorString()));

    QFile webp(webpPath);
    if (!webp.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The file %1 could not be opened: %2")
                        .arg(Native(webpPath), webp.errorString()));
    picture.webpData = webp.readAll();
    // Reads straight from picture.webpData without a copy, so the array must stay unchanged until
    // decoding ends.
    QBuffer buffer(&picture.webpData);
    buffer.open(QIODevice::ReadOnly);
    picture.image = Decode(&buffer, "webp");
    if (picture.image.isNull()) {
        // A result refused for its content is not kept.
        webp.close();
        QFile::remove(webpPath);
        throw Error(QStringLiteral("The picture %1 could not be read: it is neither a PNG "
                                   "nor a WebP picture.")
                        .arg(Native(webpPath)));
    }
    picture.format = ResultPicture::Format::WebP;
    return picture;
}

ResultPicture LoadResultPictureAside(const QString& dataFolder) {
    ResultPicture picture;
    // Capturing by reference works because RunAside returns only after the work has ended; an
    // Error from loading is thrown again here.
    RunAside([&picture, &dataFolder] { picture = LoadResultPicture(dataFolder); });
    return picture;
}

void SaveResultPicture(const ResultPicture& picture, const QString& path) {
    if (picture.IsNull())
        throw Error(QStringLiteral("There is no picture to save."));

    QByteArray format = "png";
    bool original = false;
    if (picture.format == ResultPicture::Format::WebP) {
        // Only the part after the last dot counts: "a.b.WEBP" gives "webp", and a name without a
        // dot gives an empty suffix, which is refused.
        const QString extension = QFileInfo(path).suffix().toLower();
        if (extension == QLatin1String("webp"))
            original = true;
        else if (extension == QLatin1String("png"))
            format = "png";
        else if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
            format = "jpeg";
        else
            throw Error(QStringLiteral("Invalid extension"));
    }

    const auto failed = [&](const QString& reason) {
        return Error(
            QStringLiteral("The picture could not be saved to %1: %2").arg(Native(path), reason));
    };
    // Encoding goes to memory first, so a failed encoding throws before anything is written for
    // the target.
    QByteArray bytes;
    if (original) {
        bytes = picture.webpData;
    } else {
        QBuffer encoded(&bytes);
        encoded.open(QIODevice::WriteOnly);
        QImageWriter writer(&encoded, format);
        if (format == "jpeg")
            writer.setQuality(80);
        if (!writer.write(picture.image))
            throw failed(writer.errorString());
    }
    // Written beside the target and renamed over it once complete, so that a failed
    // save never leaves a cut-off picture or destroys the file that was there.
    QString error;
    if (!SaveFileAtomically(path, bytes, error))
        throw failed(error);
}

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    // With Ignored the layout disregards the size hint and gives the view whatever room there is,
    // so a large picture cannot push the window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PictureView::SetPicture(const ResultPicture& picture) {
    picture_ = picture;
    update();
}

QRect PictureView::PictureRect() const {
    if (picture_.image.isNull())
        return QRect();
    // A 4000 x 3000 picture in an 800 x 800 view becomes 800 x 600; a 300 x 200 one keeps its
    // size.
    QSize size = picture_.image.size();
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint(0, 0), size);
}

void PictureView::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    const QRect target = PictureRect();
    // Also covers a very thin picture: 10000 x 1 scaled into 100 x 100 rounds down to 100 x 0.
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_.image);
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !picture_.IsNull()) {
        emit doubleClicked();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace larkspan
