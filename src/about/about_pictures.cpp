/*
 * Registers the embedded SVG pictures once per process and renders them to pixmaps; RenderPicture
 * does the registration itself, so callers need no set-up call first.
 */
#include "about_pictures.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void InitAboutResource() {
    Q_INIT_RESOURCE(about);
}

namespace larkspan {

void InitAboutPictures() {
    // The initialiser of a local static runs once, so repeated calls cost only a check.
    static const bool done = (InitAboutResource(), true);
    Q_UNUSED(done);
}

QPixmap RenderPicture(const QString& resource, QSize logicalSize, qreal dpr) {
    InitAboutPictures();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid() || logicalSize.isEmpty() || dpr <= 0)
        return {};
    // Rounds up: a height of 105 at ratio 1.25 is 131.25 and becomes 132.
    const QSize deviceSize(static_cast<int>(std::ceil(logicalSize.width() * dpr)),
                           static_cast<int>(std::ceil(logicalSize.height() * dpr)));
    QImage image(deviceSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(deviceSize)));
    }
    image.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(std::move(image));
}

} // namespace larkspan
