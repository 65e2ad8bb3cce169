#pragma once

// What the About window's tests share: a window to test, pixels to count, and the
// start of a test program on two offscreen screens (the second of ratio 2).

#include "about/about_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace larkspan::test {

inline QScreen* ScreenOfRatio(qreal dpr) {
    for (QScreen* screen : QGuiApplication::screens())
        if (qFuzzyCompare(screen->devicePixelRatio(), dpr))
            return screen;
    return nullptr;
}

inline bool IsBlack(QRgb pixel) {
    return (pixel & 0xFFFFFF) == 0;
}

// The pixels of `area` (device pixels) of `image` that satisfy `test`.
template <typename F> int CountPixels(const QImage& image, const QRect& area, F test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                ++count;
    return count;
}

inline bool AnyNonBlack(const QImage& image, const QRect& area) {
    return CountPixels(image, area, [](QRgb p) { return !IsBlack(p); }) > 0;
}

inline QRect DeviceRect(const QRect& logical, qreal dpr) {
    return QRect(qRound(logical.x() * dpr), qRound(logical.y() * dpr),
                 qRound(logical.width() * dpr), qRound(logical.height() * dpr));
}

// Holds the About window of one test; the test class deletes it in its cleanup().
class AboutBoxFixture : public QObject {
protected:
    QPointer<TAboutBox> box;

    TAboutBox* NewBox() {
        AboutInfo info;
        info.productName = QStringLiteral("Larkspan");
        info.appVersion = QStringLiteral("1.7");
        QPixmap icon(64, 64);
        icon.fill(Qt::darkGreen);
        info.appIcon = QIcon(icon);
        box = new TAboutBox(info, nullptr);
        return box;
    }
    // The rain timer is stopped so that a test drives the ticks itself.
    TAboutBox* ShownBoxWithoutRainTimer() {
        NewBox();
        box->show();
        if (!QTest::qWaitForWindowExposed(box))
            return nullptr;
        box->findChild<QTimer*>(QStringLiteral("tmTimer"))->stop();
        return box;
    }
    template <typename T> T* Child(const char* name) {
        return box->findChild<T*>(QString::fromLatin1(name));
    }
};

// Runs `test` on two screens, the second of device pixel ratio 2, with a maker host of
// our own.
inline int RunAboutTest(QObject& test, int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" LARKSPAN_SOURCE_DIR "/tests/about/two-screens.json");
    qputenv("LARKSPAN_MAKER_HOST", "www.maker.test");
    QApplication app(argc, argv);
    return QTest::qExec(&test, argc, argv);
}

} // namespace larkspan::test
