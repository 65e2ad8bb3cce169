#include "platform/widgets/banded_scroll_bar.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionComplex>

#include <algorithm>

namespace larkspan {
namespace {

// Fewer rows than the painter shares out among threads (it shares from 96 on).
constexpr int kBandRows = 64;

class BandedScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control != CC_ScrollBar || (option->state & State_Horizontal) ||
            option->rect.height() <= kBandRows) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // Each band is drawn whole into an image of its own, which bounds every fill
        // (whatever clipping the style does), and then put in its place.
        const QRect whole = option->rect;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        for (int top = whole.top(); top <= whole.bottom(); top += kBandRows) {
            const QSize band(whole.width(), std::min(kBandRows, whole.bottom() + 1 - top));
            QImage image(band * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter bandPainter(&image);
            bandPainter.setRenderHints(painter->renderHints());
            bandPainter.setFont(painter->font());
            bandPainter.translate(-whole.left(), -top);
            QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
            bandPainter.end();
            painter->drawImage(QPoint(whole.left(), top), image);
        }
    }
};

} // namespace

void DrawScrollBarInBands(QScrollBar* bar) {
    // The bar's own style draws it, band by band; the bar owns the style.
    auto* style = new BandedScrollBarStyle(bar->style()->name());
    style->setParent(bar);
    bar->setStyle(style);
}

} // namespace larkspan
