#pragma once

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <deque>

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

// The thumbnails of the gallery, made on a pool of threads of its own (below the
// window's priority) as the gallery asks for them: only the entries it paints, the
// newest request first, and a request that has waited kWaitLimitMs without a thread is
// dropped, so that what was scrolled past is not made. The latest thumbnails are
// kept in memory, the gallery's as ready-made icons.
class HistoryThumbnails : public QObject {
    Q_OBJECT
public:
    // How long a request may wait for a thread before it is dropped.
    static constexpr int kWaitLimitMs = 500;

    explicit HistoryThumbnails(QObject* parent = nullptr);
    // Waits for the thumbnails being made.
    ~HistoryThumbnails() override;

    // The thumbnail of `file` when it is ready; a null image until then (`ready` tells).
    QImage Thumbnail(const QString& file, ThumbnailSize size);
    // The normal thumbnail of `file` as an icon when it is ready; a null icon until then.
    QIcon Icon(const QString& file);
    // How long a request may wait from now on (kWaitLimitMs unless changed).
    void SetWaitLimit(int ms) { waitLimitMs_ = ms; }

signals:
    void ready(const QString& file, larkspan::ThumbnailSize size);
    // Requests of these files waited too long and were dropped; those still shown are to
    // be asked for again.
    void dropped(const QStringList& files);

private:
    using Key = QPair<QString, int>;
    struct Made {
        QImage image;
        QIcon icon; // of the normal size, built once
    };
    struct Waiting {
        Key key;
        qint64 askedMs = 0;
    };
    const Made* Ask(const QString& file, ThumbnailSize size);
    // A place in the line that a later request of the same key has taken over.
    bool IsStale(const Waiting& waiting) const;
    void StartWaiting();
    // Drops the requests that waited longer than the limit (the oldest come first).
    void DropStale();
    void Arrived(const Key& key, const QImage& image);

    QCache<Key, Made> made_;
    QSet<Key> pending_;             // waiting or being made
    std::deque<Waiting> waiting_;   // oldest first
    QHash<Key, qint64> askedAt_;    // the latest request of each key that waits
    int running_ = 0;
    int waitLimitMs_ = kWaitLimitMs;
    QElapsedTimer clock_;
    QThreadPool pool_;
};

} // namespace larkspan
