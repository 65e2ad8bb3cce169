#include "log/daily_log_writer.h"

#include "log/log_file.h"
#include "log/log_view.h"
#include "platform/error.h"

#include <QEventLoop>

#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace larkspan {

struct DailyLogJob {
    quint64 number = 0;
    TDailyLogWriter::WriteKind kind = TDailyLogWriter::WriteKind::Rewrite;
    QString path;
    // Append: the bytes to add to the file. Rewrite: the view's whole text as UTF-8,
    // converted to the file layout by the worker.
    QByteArray bytes;
};

namespace {

std::optional<FileStamp> StampOf(const QString& path) {
    const std::filesystem::path file(path.toStdU16String());
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
    return FileStamp{static_cast<qint64>(size), static_cast<qint64>(ns.count())};
}

// Carries out one write; returns the error text, empty on success.
QString Write(const DailyLogJob& job) {
    try {
        if (job.kind == TDailyLogWriter::WriteKind::Append) {
            AppendToTextFile(job.path, job.bytes);
        } else {
            SaveFileBytes(job.path, DailyLogFileBytes(job.bytes));
        }
    } catch (const Error& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

// One thread that carries out the writes in order. While a write runs, the next one
// waits in a single place, and a later write takes that place: each rewrite covers
// everything before it. (Appends are only started when nothing is queued.)
class DailyLogWorker {
public:
    using Done = std::function<void(const DailyLogJob&, const QString& error, bool replaced)>;

    explicit DailyLogWorker(Done done) : done_(std::move(done)), thread_([this] { Run(); }) {}

    ~DailyLogWorker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void Queue(DailyLogJob job) {
        std::optional<DailyLogJob> replaced;
        {
            std::lock_guard lock(mutex_);
            if (next_)
                replaced = std::move(next_);
            next_ = std::move(job);
        }
        wake_.notify_one();
        if (replaced)
            done_(*replaced, QString(), true);
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return next_ || stopping_; });
            // Stopping still carries out the write that waits: closing keeps the last entry.
            if (!next_)
                return;
            DailyLogJob job = std::move(*next_);
            next_.reset();
            lock.unlock();
            const QString error = Write(job);
            done_(job, error, false);
            lock.lock();
        }
    }

    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<DailyLogJob> next_;
    bool stopping_ = false;
    std::thread thread_;
};

TDailyLogWriter::TDailyLogWriter(TLogView& view, QObject* parent) : QObject(parent), view_(view) {
    worker_ = std::make_unique<DailyLogWorker>(
        [this](const DailyLogJob& job, const QString& error, bool replaced) {
            // The stamp is taken here, on the worker, right after the write.
            std::optional<FileStamp> stamp;
            if (!replaced && error.isEmpty())
                stamp = StampOf(job.path);
            QMetaObject::invokeMethod(
                this,
                [this, job, error, replaced, stamp] {
                    if (replaced)
                        --running_;
                    else
                        Finished(job, error, stamp);
                    if (running_ == 0)
                        emit WritesFinished();
                },
                Qt::QueuedConnection);
        });
    connect(&view_, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int modificationType, const char*, int, int, int, int, int, int,
                   int) { TrackModification(position, modificationType); });
}

TDailyLogWriter::~TDailyLogWriter() {
    // Joins the worker after its last write; what it posts back is dropped with this object.
    worker_.reset();
}

// Entries that the view appends at its end may come without a notice (see
// TLogView::AppendQuietly): they change nothing before the end, so a write after them
// can still append.
void TDailyLogWriter::TrackModification(int position, int modificationType) {
    if (modificationType &
        (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
        firstChange_ = std::min(firstChange_, static_cast<long>(position));
}

QByteArray TDailyLogWriter::ViewBytes(long from, long to) const {
    if (to <= from)
        return QByteArray();
    QByteArray bytes(to - from, Qt::Uninitialized);
    // The editor writes a terminating NUL after the range; QByteArray keeps room for it.
    view_.SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, from, to, bytes.data());
    return bytes;
}

bool TDailyLogWriter::CanAppend(const QString& path, long viewLength) const {
    // Only on top of a finished, successful write of this very file, with every
    // change since then after the text it covers, and the file as that write left it.
    return running_ == 0 && basis_ && basis_->stamp && basis_->path == path &&
           firstChange_ >= basis_->viewLength && viewLength >= basis_->viewLength &&
           StampOf(path) == basis_->stamp;
}

void TDailyLogWriter::Start(const QString& folder, const QDate& date) {
    DailyLogJob job;
    job.number = ++lastStarted_;
    job.path = DailyLogPath(folder, date);
    const long viewLength = view_.length();
    if (CanAppend(job.path, viewLength)) {
        const long from = basis_->viewLength;
        const QByteArray added = ViewBytes(from, viewLength);
        // Only whole characters: the file was written from the view's text decoded as
        // UTF-8, so bytes that do not decode on their own need the whole text.
        if (QString::fromUtf8(added).toUtf8() == added) {
            const bool afterCr =
                from > 0 && view_.SendScintilla(QsciScintillaBase::SCI_GETCHARAT,
                                                static_cast<unsigned long>(from - 1)) == '\r';
            job.kind = WriteKind::Append;
            job.bytes = DailyLogBytesOfAppendedText(added, afterCr);
        }
    }
    if (job.kind == WriteKind::Rewrite)
        job.bytes = ViewBytes(0, viewLength);
    basis_ = Basis{job.path, viewLength, std::nullopt};
    firstChange_ = LONG_MAX;
    ++running_;
    worker_->Queue(std::move(job));
}

void TDailyLogWriter::Finished(const DailyLogJob& job, const QString& error,
                               std::optional<FileStamp> stamp) {
    --running_;
    ++carriedOut_;
    lastKind_ = job.kind;
    // Only the latest write tells what the file holds; an earlier one is followed by
    // a rewrite of everything.
    if (job.number != lastStarted_)
        return;
    if (error.isEmpty()) {
        // Without a stamp (the file went away at once) the next write is a rewrite.
        basis_->stamp = stamp;
        failure_.reset();
    } else {
        basis_.reset();
        failure_ = error;
    }
}

void TDailyLogWriter::WaitForWrites() {
    if (running_ > 0) {
        QEventLoop loop;
        connect(this, &TDailyLogWriter::WritesFinished, &loop, &QEventLoop::quit);
        // The window keeps painting; the user's clicks and keys wait for the write.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (failure_) {
        const QString message = *failure_;
        failure_.reset();
        throw Error(message);
    }
}

void TDailyLogWriter::Save(const QString& folder, const QDate& date) {
    Start(folder, date);
    WaitForWrites();
}

} // namespace larkspan
