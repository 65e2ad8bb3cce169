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
#include <QImageReader>
#include <QImageWriter>

namespace larkspan {
namespace {

// What the covers kept in memory may take.
constexpr qsizetype kMemoryBytes = 16 * 1024 * 1024;

// The picture in `device`, read no larger than kCoverKeptPixels on a side.
QImage ReadScaled(QIODevice* device) {
    QImageReader reader(device);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > kCoverKeptPixels || full.height() > kCoverKeptPixels))
        reader.setScaledSize(full.scaled(kCoverKeptPixels, kCoverKeptPixels, Qt::KeepAspectRatio));
    return reader.read();
}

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

} // namespace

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

ModelCovers::ModelCovers(HttpTransport* transport, const QString& apiBase, QObject* parent)
    : QObject(parent), transport_(transport), apiBase_(apiBase) {
    pool_.setMaxThreadCount(2);
    covers_.setMaxCost(kMemoryBytes);
}

ModelCovers::~ModelCovers() {
    ending_ = true;
    pool_.clear();
    pool_.waitForDone();
}

QPixmap ModelCovers::Cover(const QString& url) const {
    const QPixmap* cover = covers_.object(url);
    return cover ? *cover : QPixmap();
}

void ModelCovers::Request(const QString& url) {
    if (!transport_ || url.isEmpty() || covers_.contains(url) || pending_.contains(url) ||
        failed_.contains(url))
        return;
    pending_.insert(url);
    pool_.start([this, url] {
        LowerThisThreadPriority();
        const QImage image = LoadCover(*transport_, url, apiBase_, &ending_);
        // The destructor waits for this task, so `this` is still there.
        QMetaObject::invokeMethod(
            this, [this, url, image] { Arrived(url, image); }, Qt::QueuedConnection);
    });
}

void ModelCovers::Arrived(const QString& url, const QImage& image) {
    pending_.remove(url);
    if (image.isNull()) {
        failed_.insert(url);
    } else {
        const QPixmap cover = QPixmap::fromImage(image);
        covers_.insert(url, new QPixmap(cover),
                       std::max<qsizetype>(1, qsizetype(cover.width()) * cover.height() * 4));
    }
    emit ready(url);
}

CoverDelegate::CoverDelegate(ModelCovers& covers, int role, QAbstractItemView* view)
    : QStyledItemDelegate(view), covers_(covers), role_(role),
      blank_(kCoverShownPixels, kCoverShownPixels) {
    blank_.fill(Qt::transparent);
    view->setIconSize(QSize(kCoverShownPixels, kCoverShownPixels));
    // Only the entries of that cover are painted again.
    connect(&covers, &ModelCovers::ready, view, [view, role](const QString& url) {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; model && row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(role).toString() == url)
                view->update(index);
        }
    });
}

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
    option->icon = QIcon(cover.isNull() ? blank_ : cover);
}

} // namespace larkspan
