#include "pages/history_thumbnails.h"

#include "platform/save_file.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QUrl>

namespace larkspan {
namespace {

// What the thumbnails kept in memory may take.
constexpr qsizetype kMemoryBytes = 48 * 1024 * 1024;

int Pixels(ThumbnailSize size) {
    return size == ThumbnailSize::Large ? 256 : 128;
}

QString FolderName(ThumbnailSize size) {
    return size == ThumbnailSize::Large ? QStringLiteral("large") : QStringLiteral("normal");
}

QString CacheRoot() {
    QString root = qEnvironmentVariable("XDG_CACHE_HOME");
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        root = QDir::homePath() + QStringLiteral("/.cache");
    return root + QStringLiteral("/thumbnails/");
}

QString FileUri(const QString& file) {
    return QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded());
}

QImage ValidThumbnail(const QString& path, const QString& uri, const QString& mtime) {
    QImageReader reader(path, "png");
    if (!reader.canRead() || reader.text(QStringLiteral("Thumb::URI")) != uri ||
        reader.text(QStringLiteral("Thumb::MTime")) != mtime)
        return QImage();
    return reader.read();
}

void WriteThumbnail(const QString& path, QImage image, const QString& uri, const QString& mtime,
                    const QFileInfo& file) {
    image.setText(QStringLiteral("Thumb::URI"), uri);
    image.setText(QStringLiteral("Thumb::MTime"), mtime);
    image.setText(QStringLiteral("Thumb::Size"), QString::number(file.size()));
    image.setText(QStringLiteral("Software"), QStringLiteral("Larkspan"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(image))
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    // The cache is the user's own.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
    QString error;
    if (SaveFileAtomically(path, bytes, error))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

QString ThumbnailPath(const QString& file, ThumbnailSize size) {
    const QByteArray md5 =
        QCryptographicHash::hash(FileUri(file).toUtf8(), QCryptographicHash::Md5).toHex();
    return CacheRoot() + FolderName(size) + QLatin1Char('/') + QString::fromLatin1(md5) +
           QStringLiteral(".png");
}

QImage LoadThumbnail(const QString& file, ThumbnailSize size) {
    const QFileInfo info(file);
    if (!info.isFile())
        return QImage();
    const QString uri = FileUri(info.absoluteFilePath());
    const QString mtime = QString::number(info.lastModified().toSecsSinceEpoch());
    const QString path = ThumbnailPath(info.absoluteFilePath(), size);
    QImage image = ValidThumbnail(path, uri, mtime);
    if (!image.isNull())
        return image;
    QImageReader reader(file);
    const QSize full = reader.size();
    const int pixels = Pixels(size);
    // Only ever made smaller.
    if (full.isValid() && (full.width() > pixels || full.height() > pixels))
        reader.setScaledSize(full.scaled(pixels, pixels, Qt::KeepAspectRatio));
    image = reader.read();
    if (image.isNull())
        return image;
    WriteThumbnail(path, image, uri, mtime, info);
    return image;
}

HistoryThumbnails::HistoryThumbnails(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(2);
    made_.setMaxCost(kMemoryBytes);
}

HistoryThumbnails::~HistoryThumbnails() {
    pool_.clear();
    pool_.waitForDone();
}

QImage HistoryThumbnails::Thumbnail(const QString& file, ThumbnailSize size) {
    const Key key{file, int(size)};
    if (const QImage* made = made_.object(key))
        return *made;
    if (pending_.contains(key) || file.isEmpty())
        return QImage();
    pending_.insert(key);
    pool_.start([this, file, size, key] {
        const QImage image = LoadThumbnail(file, size);
        // The destructor waits for this task, so `this` is still there.
        QMetaObject::invokeMethod(
            this,
            [this, file, size, key, image] {
                pending_.remove(key);
                made_.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
                emit ready(file, size);
            },
            Qt::QueuedConnection);
    });
    return QImage();
}

} // namespace larkspan
