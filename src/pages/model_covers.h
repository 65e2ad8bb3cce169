#pragma once

#include "replicate/http_transport.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QThreadPool>

#include <atomic>

namespace larkspan {

// The side of the square a cover is shown in, and (twice that, for dense screens) the
// most a kept cover has.
inline constexpr int kCoverShownPixels = 48;
inline constexpr int kCoverKeptPixels = 2 * kCoverShownPixels;

// The cover at `url`, at most kCoverKeptPixels on a side: the kept one when there is
// one, else downloaded through `transport` (when CoverAddressProblem allows it), read
// scaled down (QImageReader::setScaledSize) and kept as PNG, written atomically. A null
// image when it cannot be had. Blocks on the network and the disk: call it off the
// window's thread.
QImage LoadCover(HttpTransport& transport, const QString& url, const QString& apiBase,
                 const std::atomic<bool>* abort);

// The covers of the search results, fetched on threads of their own as the results list
// asks for them (only for the rows it paints); the latest ones are kept in memory, and
// one that could not be had is not asked for again. A cover is made ready to paint on its
// thread (scaled to the size shown, in the pixel format of a pixmap), and the covers that
// arrive together are taken in by the window in one turn of its event loop.
class ModelCovers : public QObject {
    Q_OBJECT
public:
    // `transport` must be usable from any thread; none: no covers.
    ModelCovers(HttpTransport* transport, const QString& apiBase, QObject* parent = nullptr);
    // Ends the downloads and waits for them.
    ~ModelCovers() override;

    // The cover of `url` when it is ready; a null pixmap until then.
    QPixmap Cover(const QString& url) const;
    // Starts getting the cover of `url` unless it is ready, on its way or failed.
    void Request(const QString& url);

signals:
    // The cover of `url` is ready (or could not be had).
    void ready(const QString& url);

private:
    struct Arrival {
        QString url;
        QImage image; // null: the cover could not be had
    };
    // Called on a cover's thread: queues it, and the first of a batch asks the window's
    // thread to take them in.
    void Arrive(Arrival arrival);
    void TakeArrivals();

    HttpTransport* transport_;
    QString apiBase_;
    QCache<QString, QPixmap> covers_;
    QSet<QString> pending_;
    QSet<QString> failed_;
    std::atomic<bool> ending_{false};
    QMutex arrivalsMutex_;
    QList<Arrival> arrivals_; // under arrivalsMutex_
    QThreadPool pool_;
};

// Paints each entry of a list with its cover (the address in `role`) beside the text,
// asking `covers` for the covers of the entries painted, and repaints the entries of the
// covers that arrived, once per turn of the event loop.
class CoverDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CoverDelegate(ModelCovers& covers, int role, QAbstractItemView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    void RepaintArrived();

    ModelCovers& covers_;
    int role_;
    QAbstractItemView* view_;
    QSet<QString> arrived_; // covers whose entries are to be painted again
    QPixmap blank_; // holds a cover's place until it arrives
};

} // namespace larkspan
