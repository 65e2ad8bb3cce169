// larkspan-render-icons: renders the application's SVG icon into the PNG sizes of the
// hicolor icon theme, at build time, so that no rendered picture is kept in the
// repository.
//
// Usage: larkspan-render-icons <icon.svg> <output folder> <icon name> <size>...
// writes <output folder>/<size>x<size>/apps/<icon name>.png for each size.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int Fail(const QString& message) {
    std::fprintf(stderr, "larkspan-render-icons: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 5)
        return Fail(QStringLiteral("usage: <icon.svg> <output folder> <icon name> <size>..."));

    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid())
        return Fail(QStringLiteral("cannot read %1").arg(arguments[1]));
    const QDir output(arguments[2]);
    const QString iconName = arguments[3];

    for (const QString& sizeText : arguments.mid(4)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size < 1 || size > 4096)
            return Fail(QStringLiteral("not a size: %1").arg(sizeText));
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();

        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = output.filePath(folder + QLatin1Char('/') + iconName + ".png");
        if (!output.mkpath(folder) || !image.save(path, "PNG"))
            return Fail(QStringLiteral("cannot write %1").arg(path));
    }
    return 0;
}
