/*
 * Provides reduced pictures of files without blocking the caller, from memory, from the desktop's
 * thumbnail folder, or by decoding the file. Thumbnail and Icon go through Ask, which returns a
 * finished entry of made_ or queues the request and returns nothing. StartWaiting hands the newest
 * requests to a pool of two threads, which run LoadThumbnail and post the image back to Arrived;
 * that stores it and emits ready. Requests that wait too long are announced through dropped and
 * must be made again. The queue and the memory cache are used on the object's own thread only, so
 * they need no lock.
 */
#include "pages/history_thumbnails.h"

#include "platform/background_thread.h"
#include "platform/save_file.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPixmap>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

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

// An empty or relative XDG_CACHE_HOME is ignored in favor of ~/.cache, as the XDG base directory
// rules require.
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
    // QImageReader::text() cuts a key at its first colon: the keys are read from the
    // image, which has them whole. A thumbnail is small.
    QImage image(path, "png");
    // The time must be equal, not merely newer, so a file replaced by an older one also gets a new
    // thumbnail. A missing thumbnail is a null image and fails here too.
    if (image.isNull() || image.text(QStringLiteral("Thumb::URI")) != uri ||
        image.text(QStringLiteral("Thumb::MTime")) != mtime)
        return QImage();
    return image;
}

// The checksum PNG chunks carry, computed bit by bit.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG `png` with uncompressed text chunks (tEXt, as file managers write the thumbnail keys;
// Qt would compress the longer ones) put right after its header chunk.
QByteArray WithTextChunks(const QByteArray& png, const QList<QPair<QByteArray, QByteArray>>& texts) {
    // 8 + 4 + 4 + 13 + 4 = 33 bytes; the header chunk must stay first in a PNG, so the text goes
    // in after it.
    constexpr int kHeaderEnd = 8 + 4 + 4 + 13 + 4; // signature and IHDR
    if (png.size() < kHeaderEnd)
        return png;
    QByteArray chunks;
    for (const auto& [key, value] : texts) {
        // The length leaves out the four type bytes but the checksum includes them. "Software"
        // with "Larkspan" has 8 + 1 + 8 = 17 bytes of data, so the body is 21 bytes and the length
        // 17. Both numbers are written with the highest byte first.
        const QByteArray body = QByteArray("tEXt") + key + '\0' + value;
        const quint32 length = quint32(body.size() - 4);
        const quint32 crc = Crc32(body);
        for (int shift = 24; shift >= 0; shift -= 8)
            chunks += char((length >> shift) & 0xff);
        chunks += body;
        for (int shift = 24; shift >= 0; shift -= 8)
            chunks += char((crc >> shift) & 0xff);
    }
    return png.left(kHeaderEnd) + chunks + png.mid(kHeaderEnd);
}

// Failures are only logged: the caller already has the image, and without the stored copy it is
// just made again another time.
void WriteThumbnail(const QString& path, const QImage& image, const QString& uri,
                    const QString& mtime, const QFileInfo& file) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        qWarning("history: a thumbnail cannot be made: %s", qPrintable(writer.errorString()));
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning("history: the folder %s cannot be made", qPrintable(folder));
        return;
    }
    // The cache is the user's own.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
    bytes = WithTextChunks(bytes, {{"Thumb::URI", uri.toUtf8()},
                                   {"Thumb::MTime", mtime.toUtf8()},
                                   {"Thumb::Size", QByteArray::number(file.size())},
                                   {"Software", "Larkspan"}});
    QString error;
    if (SaveFileAtomically(path, bytes, error))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    else
        qWarning("history: the thumbnail %s cannot be written: %s", qPrintable(path),
                 qPrintable(error));
}

} // namespace

// Expects an absolute path, since the name is the MD5 of the file's address and a relative path
// would give another name.
QString ThumbnailPath(const QString& file, ThumbnailSize size) {
    const QByteArray md5 =
        QCryptographicHash::hash(FileUri(file).toUtf8(), QCryptographicHash::Md5).toHex();
    return CacheRoot() + FolderName(size) + QLatin1Char('/') + QString::fromLatin1(md5) +
           QStringLiteral(".png");
}

// Runs on a pool thread, so it uses no member of HistoryThumbnails. Returns a null image for a
// missing or unreadable file.
QImage LoadThumbnail(const QString& file, ThumbnailSize size) {
    const QFileInfo info(file);
    if (!info.isFile())
        return QImage();
    const QString uri = FileUri(info.absoluteFilePath());
    // Taken before the file is decoded: if the file changes meanwhile, the thumbnail carries the
    // old time and is rejected at the next look.
    const QString mtime = QString::number(info.lastModified().toSecsSinceEpoch());
    const QString path = ThumbnailPath(info.absoluteFilePath(), size);
    QImage image = ValidThumbnail(path, uri, mtime);
    if (!image.isNull())
        return image;
    QImageReader reader(file);
    // A 4000 x 3000 picture at 128 pixels is read as 128 x 96, while one of 100 x 50 keeps its
    // size. If the size cannot be told in advance, the picture is read unscaled.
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
    clock_.start();
}

// Tasks not yet started are discarded and running ones are waited for, because they use this
// object to deliver their image.
HistoryThumbnails::~HistoryThumbnails() {
    pool_.clear();
    pool_.waitForDone();
}

QImage HistoryThumbnails::Thumbnail(const QString& file, ThumbnailSize size) {
    const Made* made = Ask(file, size);
    return made ? made->image : QImage();
}

QIcon HistoryThumbnails::Icon(const QString& file) {
    const Made* made = Ask(file, ThumbnailSize::Normal);
    return made ? made->icon : QIcon();
}

// The pointer belongs to the cache and may be deleted by a later insert, so callers copy what they
// need at once.
const HistoryThumbnails::Made* HistoryThumbnails::Ask(const QString& file, ThumbnailSize size) {
    const Key key{file, int(size)};
    if (const Made* made = made_.object(key))
        return made;
    // pending_ holds a key while it waits and while it is made, askedAt_ only while it waits; a
    // key in the first alone is therefore in work.
    if (file.isEmpty() || (pending_.contains(key) && !askedAt_.contains(key)))
        return nullptr; // being made
    // Asked again while waiting: still wanted, so it goes to the front of the line (its
    // earlier place is left behind as stale).
    pending_.insert(key);
    const qint64 now = clock_.elapsed();
    askedAt_.insert(key, now);
    waiting_.push_back({key, now});
    StartWaiting();
    return nullptr;
}

// A request asked at 100 ms and again at 250 ms has two places in the line, but askedAt_ says 250,
// so the first is stale. A key no longer waiting gives -1, which matches no place.
bool HistoryThumbnails::IsStale(const Waiting& waiting) const {
    return askedAt_.value(waiting.key, -1) != waiting.askedMs;
}

void HistoryThumbnails::StartWaiting() {
    DropStale();
    while (running_ < pool_.maxThreadCount() && !waiting_.empty()) {
        // The newest request is the likeliest to be on the screen.
        const Waiting next = waiting_.back();
        waiting_.pop_back();
        if (IsStale(next))
            continue;
        // From here on the key counts as being made, and Ask will not queue it again.
        askedAt_.remove(next.key);
        ++running_;
        pool_.start([this, key = next.key] {
            LowerThisThreadPriority();
            QImage image = LoadThumbnail(key.first, ThumbnailSize(key.second));
            // In the format a pixmap keeps, so that showing it needs no conversion.
            const QImage::Format shown = image.hasAlphaChannel()
                                             ? QImage::Format_ARGB32_Premultiplied
                                             : QImage::Format_RGB32;
            if (!image.isNull())
                image = std::move(image).convertToFormat(shown);
            // The destructor waits for this task, so `this` is still there.
            QMetaObject::invokeMethod(
                this, [this, key, image] { Arrived(key, image); }, Qt::QueuedConnection);
        });
    }
}

// Places are added in order of time, so the oldest is at the front and the search can stop at the
// first recent one.
void HistoryThumbnails::DropStale() {
    const qint64 oldest = clock_.elapsed() - waitLimitMs_;
    QStringList files;
    while (!waiting_.empty() && waiting_.front().askedMs < oldest) {
        const Waiting front = waiting_.front();
        waiting_.pop_front();
        if (IsStale(front))
            continue;
        // Both marks are removed, so the next Ask queues the file anew.
        askedAt_.remove(front.key);
        pending_.remove(front.key);
        files << front.key.first;
    }
    // Sent through the event loop because this can run inside Ask, while a view is painting, and
    // the receiver may well ask again.
    if (!files.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, files] { emit dropped(files); }, Qt::QueuedConnection);
}

// Runs on the object's thread, where a pixmap may be made. The slot is freed before StartWaiting
// looks for one, and the image is stored before ready is emitted, so receivers find it.
void HistoryThumbnails::Arrived(const Key& key, const QImage& image) {
    --running_;
    pending_.remove(key);
    auto* made = new Made{image, QIcon()};
    // A 128 x 128 image takes 65536 bytes, doubled to 131072 for its pixmap, so 384 of them fill
    // the 48 MiB.
    qsizetype cost = image.sizeInBytes();
    if (ThumbnailSize(key.second) == ThumbnailSize::Normal && !image.isNull()) {
        made->icon = QIcon(QPixmap::fromImage(image));
        cost *= 2;
    }
    // The cache takes ownership and may delete the entry immediately, so it is not used after
    // this. A failed image is kept too, at cost 1, so the file is not decoded again at each paint.
    made_.insert(key, made, std::max<qsizetype>(1, cost));
    StartWaiting();
    emit ready(key.first, ThumbnailSize(key.second));
}

} // namespace larkspan
