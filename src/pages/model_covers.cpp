/*
 * Fetches cover pictures on a small thread pool, keeps them in memory as pixmaps and paints them
 * as the icons of a list. Painting an entry calls Request; a worker loads and scales the picture,
 * Arrive hands it over, and TakeArrivals stores it on the object's thread and emits ready, on
 * which the delegate repaints the entries concerned. Workers and that thread share arrivals_ under
 * arrivalsMutex_. The sets of pending and failed addresses and the pixmap cache have no lock, so
 * Request and Cover belong on the object's thread.
 */
#include "pages/model_covers.h"

#include "catalog/cover_cache.h"
#include "platform/background_thread.h"
#include "platform/save_file.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMutexLocker>
#include <QRegion>
#include <QThread>

#include <algorithm>
#include <utility>

namespace larkspan {
namespace {

// What the covers kept in memory may take.
constexpr qsizetype kMemoryBytes = 16 * 1024 * 1024;

// The picture in `device`, read no larger than kCoverKeptPixels on a side.
QImage ReadScaled(QIODevice* device) {
    QImageReader reader(device);
    const QSize full = reader.size();
    // When the size is not known before decoding, the picture is read at its full size. Otherwise
    // the longer side becomes kCoverKeptPixels: a picture twice as wide as high ends up half that
    // high.
    if (full.isValid() && (full.width() > kCoverKeptPixels || full.height() > kCoverKeptPixels))
        reader.setScaledSize(full.scaled(kCoverKeptPixels, kCoverKeptPixels, Qt::KeepAspectRatio));
    return reader.read();
}

// Encodes in memory first, so a picture that cannot be encoded never touches the file. A failure
// is only logged, since the caller already has its picture.
void KeepCover(const QString& path, const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    QString error;
    if (!writer.write(image))
        error = writer.errorString();
    else if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        error = QStringLiteral("its folder cannot be made");
    else
        SaveFileAtomically(path, png, error);
    if (!error.isEmpty())
        qWarning("models: a cover cannot be kept in %s: %s", qPrintable(path), qPrintable(error));
}

// `cover` as the list paints it: at the size shown on screens of `pixelRatio`, in the
// format a pixmap keeps, so that making the pixmap neither scales nor converts it.
QImage ReadyToPaint(const QImage& cover, qreal pixelRatio) {
    // A null image passes through unchanged, because TakeArrivals knows a failed load by it.
    if (cover.isNull())
        return cover;
    // The side in device pixels: at a ratio of 1.5 it is one and a half times kCoverShownPixels. A
    // smaller cover is not enlarged.
    const int side = qRound(kCoverShownPixels * pixelRatio);
    QImage shown = cover.width() > side || cover.height() > side
                       ? cover.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : cover;
    shown = shown.convertToFormat(shown.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    shown.setDevicePixelRatio(pixelRatio);
    return shown;
}

} // namespace

// Tries the kept file first, then the network. A kept file that cannot be decoded counts as
// missing, so the cover is fetched again and saved over it. The result is null when the address is
// refused, the answer is incomplete or not 200, or its body is no picture.
QImage LoadCover(HttpTransport& transport, const QString& url, const QString& apiBase,
                 const std::atomic<bool>* abort) {
    const QString path = CoverCachePath(url);
    QFile kept(path);
    if (kept.open(QIODevice::ReadOnly)) {
        const QImage image = ReadScaled(&kept);
        if (!image.isNull())
            return image;
    }
    if (!CoverAddressProblem(url, apiBase).isEmpty())
        return QImage();
    HttpResponse response = transport.Send(CoverRequest(url, abort));
    if (!response.completed || response.status != 200)
        return QImage();
    QBuffer body(&response.body);
    body.open(QIODevice::ReadOnly);
    const QImage image = ReadScaled(&body);
    if (!image.isNull())
        KeepCover(path, image);
    return image;
}

// With one processor the count is 0, raised to 1; with eight it is 7, cut to 2.
ModelCovers::ModelCovers(HttpTransport* transport, const QString& apiBase, QObject* parent)
    : QObject(parent), transport_(transport), apiBase_(apiBase) {
    // Two at most, and one processor left to the window's thread.
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 2));
    covers_.setMaxCost(kMemoryBytes);
}

// The order matters: ending_ is the abort flag of requests under way, clear drops the tasks not
// yet started, and the wait keeps the members alive until the running tasks, which use them, are
// done.
ModelCovers::~ModelCovers() {
    ending_ = true;
    pool_.clear();
    pool_.waitForDone();
}

QPixmap ModelCovers::Cover(const QString& url) const {
    const QPixmap* cover = covers_.object(url);
    return cover ? *cover : QPixmap();
}

// An address that failed stays in failed_ and is not tried again, while a cover pushed out of
// memory is in none of the three and is loaded anew.
void ModelCovers::Request(const QString& url) {
    if (!transport_ || url.isEmpty() || covers_.contains(url) || pending_.contains(url) ||
        failed_.contains(url))
        return;
    pending_.insert(url);
    const qreal pixelRatio = qGuiApp->devicePixelRatio();
    pool_.start([this, url, pixelRatio] {
        LowerThisThreadPriority();
        const QImage cover = LoadCover(*transport_, url, apiBase_, &ending_);
        // The destructor waits for this task, so `this` is still there.
        Arrive({url, ReadyToPaint(cover, pixelRatio)});
    });
}

// Runs on a worker. Only the arrival that finds the list empty posts a call, so three covers
// finished before TakeArrivals runs cost one call.
void ModelCovers::Arrive(Arrival arrival) {
    bool first = false;
    {
        const QMutexLocker lock(&arrivalsMutex_);
        first = arrivals_.isEmpty();
        arrivals_.append(std::move(arrival));
    }
    if (first)
        QMetaObject::invokeMethod(this, [this] { TakeArrivals(); }, Qt::QueuedConnection);
}

void ModelCovers::TakeArrivals() {
    QList<Arrival> arrivals;
    {
        const QMutexLocker lock(&arrivalsMutex_);
        // Emptying the list under the lock makes the next arrival post a new call.
        arrivals.swap(arrivals_);
    }
    for (Arrival& arrival : arrivals) {
        pending_.remove(arrival.url);
        if (arrival.image.isNull()) {
            failed_.insert(arrival.url);
            continue;
        }
        // Pixmaps belong to the window's thread, hence the conversion here and not in the worker.
        // The cache owns the pixmap and counts 4 bytes a pixel: at 100 by 100 a cover costs 40000,
        // so 419 fit into kMemoryBytes.
        auto* cover = new QPixmap(QPixmap::fromImage(std::move(arrival.image)));
        covers_.insert(arrival.url, cover,
                       std::max<qsizetype>(1, qsizetype(cover->width()) * cover->height() * 4));
    }
    // Announced only once the whole batch is stored, failed addresses included.
    for (const Arrival& arrival : arrivals)
        emit ready(arrival.url);
}

CoverDelegate::CoverDelegate(ModelCovers& covers, int role, QAbstractItemView* view)
    : QStyledItemDelegate(view), covers_(covers), role_(role), view_(view),
      blank_(kCoverShownPixels, kCoverShownPixels) {
    blank_.fill(Qt::transparent);
    view->setIconSize(QSize(kCoverShownPixels, kCoverShownPixels));
    connect(&covers, &ModelCovers::ready, this, [this](const QString& url) {
        // The first address of a batch posts the repaint; those that follow before it runs just
        // join the set.
        if (arrived_.isEmpty())
            QMetaObject::invokeMethod(this, [this] { RepaintArrived(); }, Qt::QueuedConnection);
        arrived_.insert(url);
    });
}

// Only the entries of the covers that arrived are painted again, in one pass over the list.
void CoverDelegate::RepaintArrived() {
    const QSet<QString> arrived = std::exchange(arrived_, {});
    const QAbstractItemModel* model = view_->model();
    QRegion entries;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (arrived.contains(index.data(role_).toString()))
            entries += view_->visualRect(index);
    }
    view_->viewport()->update(entries);
}

// Asking again on each paint is cheap, as Request returns at once for a known address.
void CoverDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    covers_.Request(index.data(role_).toString());
    QStyledItemDelegate::paint(painter, option, index);
}

// The cover is only looked up here (this also runs to measure entries the list does not
// show); painting asks for it.
void CoverDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QString url = index.data(role_).toString();
    if (url.isEmpty())
        return;
    const QPixmap cover = covers_.Cover(url);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(kCoverShownPixels, kCoverShownPixels);
    // The blank pixmap holds the cover's place, so the text does not shift when the cover arrives.
    option->icon = QIcon(cover.isNull() ? blank_ : cover);
}

} // namespace larkspan
