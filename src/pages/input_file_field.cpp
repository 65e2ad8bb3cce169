#include "pages/input_file_field.h"

#include "modes/local_input.h"
#include "pages/page_context.h"
#include "platform/error.h"
#include "platform/regular_file.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFuture>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>

#include <memory>

namespace larkspan {
namespace {

constexpr QSize kThumbnailSize(48, 36);

const QString kPictureFilter =
    QStringLiteral("Pictures (*.png;*.jpg;*.jpeg;*.webp)|*.png;*.jpg;*.jpeg;*.webp");
const QString kRecordingFilter =
    QStringLiteral("Recordings (*.mp3;*.wav;*.ogg;*.flac;*.m4a)|*.mp3;*.wav;*.ogg;*.flac;*.m4a");

// The local file a drag carries: the first of its addresses, when that is a file.
QString DraggedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return QString();
    const QUrl& first = data->urls().first();
    return first.isLocalFile() ? first.toLocalFile() : QString();
}

// The thumbnail of the picture file at `path`, or nothing. Runs off the window's
// thread: only a regular file is opened (a FIFO would wait for a writer for ever), and
// a large picture is decoded at a small size where its format allows.
QImage DecodeThumbnail(const QString& path) {
    const std::unique_ptr<QFile> file = OpenRegularFile(path);
    if (!file)
        return QImage();
    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    // Twice the thumbnail's size each way, so that the last smooth scaling has enough
    // to work on whichever way an orientation tag turns the picture.
    const QSize decodeBound(2 * kThumbnailSize.width(), 2 * kThumbnailSize.width());
    const QSize size = reader.size();
    if (size.width() > decodeBound.width() || size.height() > decodeBound.height())
        reader.setScaledSize(size.scaled(decodeBound, Qt::KeepAspectRatio));
    const QImage picture = reader.read();
    if (picture.isNull())
        return QImage();
    return picture.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool IsPasteKey(QEvent* event) {
    return event->type() == QEvent::KeyPress &&
           static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste);
}

} // namespace

InputFileField::InputFileField(PageContext& context, Kind kind, const QString& text,
                               QWidget* parent)
    : QWidget(parent), context_(context), kind_(kind) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    field = new QLineEdit(text, this);
    field->setAccessibleName(kind_ == Kind::Picture ? QStringLiteral("Picture file or address")
                                                    : QStringLiteral("Recording file or address"));
    // However narrow the window, the field keeps room for a line edit's usual width of
    // text: a path or an address stays readable.
    field->setMinimumWidth(field->sizeHint().width());
    browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    row->addWidget(field, 1);
    row->addWidget(browseButton);
    if (kind_ == Kind::Picture) {
        thumbnail = new QLabel(this);
        thumbnail->setFixedSize(kThumbnailSize);
        thumbnail->setAlignment(Qt::AlignCenter);
        thumbnail->setVisible(false);
        row->addWidget(thumbnail);
        connect(field, &QLineEdit::textChanged, this, [this] { ShowThumbnail(); });
    }
    field->installEventFilter(this);
    context_.Handle(browseButton, &QPushButton::clicked, this, [this] { Browse(); });
}

void InputFileField::WatchPage(QWidget* page) {
    page->setAcceptDrops(true);
    page->installEventFilter(this);
}

void InputFileField::Browse() {
    const std::optional<QString> path = context_.ChooseOpenFile(
        QString(), kind_ == Kind::Picture ? kPictureFilter : kRecordingFilter);
    if (path)
        field->setText(*path);
}

bool InputFileField::PastePicture() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return false;
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    if (picture.isNull())
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    field->setText(context_.WriteInputFile(QStringLiteral("pasted"), QStringLiteral("png"), png));
    return true;
}

bool InputFileField::ClipboardTextFor(QObject* watched) const {
    if (watched != field)
        return false;
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    return clipboard && clipboard->hasText();
}

bool InputFileField::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (DraggedFile(drag->mimeData()).isEmpty())
            return QWidget::eventFilter(watched, event);
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DraggedFile(drop->mimeData());
        if (path.isEmpty())
            return QWidget::eventFilter(watched, event);
        field->setText(path);
        drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    // Text on the clipboard (an address, say) is pasted into the field as text. The
    // clipboard is only asked on a paste key: asking it goes to the display server
    // (and loads every image plugin, to list the formats it could offer).
    if (kind_ == Kind::Picture && IsPasteKey(event) && !ClipboardTextFor(watched)) {
        bool pasted = false;
        context_.Run([&] { pasted = PastePicture(); });
        if (pasted)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void InputFileField::ShowThumbnail() {
    const QString path = LocalInputPath(field->text());
    // Only the newest path's picture is shown; a decoding started before is let run out.
    const quint64 request = ++thumbnailRequest_;
    if (path.isEmpty()) {
        SetThumbnail(QImage());
        return;
    }
    auto decoding = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> decoded = decoding->future();
    decoding->start();
    QThreadPool::globalInstance()->start([decoding, path] {
        decoding->addResult(DecodeThumbnail(path));
        decoding->finish();
    });
    decoded.then(this, [this, request](const QImage& picture) {
        if (request == thumbnailRequest_)
            SetThumbnail(picture);
    });
}

void InputFileField::SetThumbnail(const QImage& picture) {
    if (picture.isNull()) {
        thumbnail->clear();
        thumbnail->setVisible(false);
        return;
    }
    thumbnail->setPixmap(QPixmap::fromImage(picture));
    thumbnail->setVisible(true);
}

} // namespace larkspan
