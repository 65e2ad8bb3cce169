// larkspan-grab-window: saves what an X11 window shows as a PNG picture, for the
// screenshots in docs/screenshots (see scripts/make-screenshots).
//
// Usage: larkspan-grab-window <window id> <file.png>   (DISPLAY names the X server)

#include <QGuiApplication>
#include <QImageWriter>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const WId window = arguments.size() == 3 ? arguments[1].toULongLong(&ok, 0) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: larkspan-grab-window <window id> <file.png>\n");
        return 2;
    }
    const QImage picture = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    if (picture.isNull()) {
        std::fprintf(stderr, "larkspan-grab-window: cannot grab window %s\n",
                     qPrintable(arguments[1]));
        return 1;
    }
    // Opaque, and at the strongest compression: the pictures are committed.
    QImageWriter writer(arguments[2], "png");
    writer.setQuality(0);
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB888))) {
        std::fprintf(stderr, "larkspan-grab-window: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
