#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

namespace larkspan {

// The sizes of the freedesktop thumbnail cache: "normal" (128 pixels) and "large" (256).
enum class ThumbnailSize { Normal, Large };

// Where the shared desktop thumbnail cache keeps the thumbnail of the file at the
// absolute path `file`: $XDG_CACHE_HOME/thumbnails/<normal|large>/<md5 of its URI>.png
// ($XDG_CACHE_HOME: ~/.cache when unset).
QString ThumbnailPath(const QString& file, ThumbnailSize size);

// The thumbnail of `file`: the cached one when it is valid (its Thumb::URI is the
// file's URI and its Thumb::MTime the file's modification time), else one made now by
// reading the picture scaled down (QImageReader::setScaledSize), and written into the
// cache atomically for other programs to use. A null image when the file is no picture.
// Reads and writes files: call it off the window's thread.
QImage LoadThumbnail(const QString& file, ThumbnailSize size);

// The thumbnails of the gallery, made on a pool of threads of its own as the gallery
// asks for them (only the entries it paints); the latest ones are kept in memory.
class HistoryThumbnails : public QObject {
    Q_OBJECT
public:
    explicit HistoryThumbnails(QObject* parent = nullptr);
    // Waits for the thumbnails being made.
    ~HistoryThumbnails() override;

    // The thumbnail of `file` when it is ready; a null image until then (`ready` tells).
    QImage Thumbnail(const QString& file, ThumbnailSize size);

signals:
    void ready(const QString& file, larkspan::ThumbnailSize size);

private:
    using Key = QPair<QString, int>;
    QCache<Key, QImage> made_;
    QSet<Key> pending_;
    QThreadPool pool_;
};

} // namespace larkspan
