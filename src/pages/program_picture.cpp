// The program's own pictures: SVG files drawn in the desktop's colours. Their outlines
// are drawn in a dark grey ink that a light desktop shows well; on a dark desktop the
// ink becomes the palette's text colour, so the pictures stay legible. The colour is
// looked up each time a picture is drawn, so a picture follows the desktop when its
// palette changes while the program runs (a widget redraws itself then).

#include "pages/page_controls.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

// Resources of a static library must be registered by hand; Q_INIT_RESOURCE has to be
// used outside any namespace.
static void InitPictureResources() {
    Q_INIT_RESOURCE(pictures);
}

namespace larkspan {
namespace {

// The ink the pictures are drawn with for a light desktop.
constexpr char kLightInk[] = "#3a3a3a";

// The SVG text of picture `name`, read once.
const QByteArray& PictureSource(const QString& name) {
    static const bool registered = [] {
        InitPictureResources();
        return true;
    }();
    Q_UNUSED(registered);
    static QHash<QString, QByteArray> sources;
    auto found = sources.find(name);
    if (found == sources.end()) {
        QFile file(QStringLiteral(":/larkspan/icons/%1.svg").arg(name));
        found = sources.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return *found;
}

// The ink for the application's palette now: the dark grey on a light desktop, the
// palette's text colour on a dark one.
QByteArray InkForPalette() {
    const QPalette palette = QGuiApplication::palette();
    if (palette.color(QPalette::Window).lightness() >= 128)
        return QByteArray(kLightInk);
    return palette.color(QPalette::WindowText).name().toLatin1();
}

class ProgramPictureEngine : public QIconEngine {
public:
    explicit ProgramPictureEngine(QString name) : name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * scale, mode, state));
    }
    // `size` in the device's pixels.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    bool isNull() override { return PictureSource(name_).isEmpty(); }
    QString key() const override { return QStringLiteral("ProgramPictureEngine"); }
    QIconEngine* clone() const override { return new ProgramPictureEngine(name_); }

private:
    QString name_;
};

QPixmap ProgramPictureEngine::pixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State state) {
    Q_UNUSED(state);
    if (pixels.isEmpty())
        return QPixmap();
    const QByteArray ink = InkForPalette();
    const QString cacheKey = QStringLiteral("larkspan-picture/%1/%2x%3/%4/%5")
                                 .arg(name_)
                                 .arg(pixels.width())
                                 .arg(pixels.height())
                                 .arg(int(mode))
                                 .arg(QLatin1String(ink));
    QPixmap picture;
    if (QPixmapCache::find(cacheKey, &picture))
        return picture;
    QByteArray source = PictureSource(name_);
    if (ink != kLightInk)
        source.replace(kLightInk, ink);
    QSvgRenderer renderer(source);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Kept in proportion and centred, as an icon of a fixed aspect is drawn.
    QSizeF drawn = renderer.defaultSize();
    drawn.scale(pixels, Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((pixels.width() - drawn.width()) / 2,
                                             (pixels.height() - drawn.height()) / 2),
                                     drawn));
    painter.end();
    picture = QPixmap::fromImage(std::move(image));
    if (mode != QIcon::Normal && mode != QIcon::Active && qApp) {
        QStyleOption option(0);
        option.palette = QGuiApplication::palette();
        picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
    }
    QPixmapCache::insert(cacheKey, picture);
    return picture;
}

} // namespace

QIcon ProgramPicture(const QString& name) {
    return QIcon(new ProgramPictureEngine(name));
}

} // namespace larkspan
