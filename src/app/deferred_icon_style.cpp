#include "app/deferred_icon_style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace larkspan {
namespace {

// An icon that is made by `make` when it is first drawn or measured.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make)
        : shared_(std::make_shared<Shared>(Shared{std::move(make), {}, false})) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    // The style's icons of files are never empty; asking must not read them.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    struct Shared {
        std::function<QIcon()> make;
        QIcon icon;
        bool made;
    };
    QIcon& Icon() {
        if (!shared_->made) {
            shared_->icon = shared_->make();
            shared_->made = true;
            shared_->make = nullptr;
        }
        return shared_->icon;
    }
    std::shared_ptr<Shared> shared_; // copies share the icon once it is made
};

} // namespace

QIcon DeferredIconStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                      const QWidget* widget) const {
    // Only the overflow buttons of menu and tool bars, asked without a style option:
    // the option could be gone by the time the icon is drawn.
    if (option || (which != SP_ToolBarHorizontalExtensionButton &&
                   which != SP_ToolBarVerticalExtensionButton))
        return QProxyStyle::standardIcon(which, option, widget);
    QPointer<const QWidget> guard(widget);
    QPointer<const DeferredIconStyle> style(this);
    return QIcon(new DeferredIconEngine([style, guard, which] {
        return style ? style->baseStyle()->standardIcon(which, nullptr, guard.data()) : QIcon();
    }));
}

} // namespace larkspan
