#include "log/daily_log_writer.h"

#include "log/log_file.h"
#include "log/log_view.h"
#include "platform/error.h"

#include <QEventLoop>

#include <climits>
#include <filesystem>

namespace larkspan {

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

} // namespace

TDailyLogWriter::TDailyLogWriter(TLogView& view, QObject* parent) : QObject(parent), view_(view) {
    worker_ = std::make_unique<DailyLogWorker>(
        WriteDailyLogJob, [this](const DailyLogJob& job, const QString& error, bool replaced) {
            // The stamp is taken here, on the worker, right after the write.
            std::optional<FileStamp> stamp;
            if (!replaced && error.isEmpty())
                stamp = StampOf(job.path);
            // Without its bytes: the snapshot's buffer is free again once the write is.
            const DailyLogJob done{job.number, job.kind, job.path, QByteArray()};
            QMetaObject::invokeMethod(
                this,
                [this, done, error, replaced, stamp] {
                    if (replaced)
                        --running_;
                    else
                        Finished(done, error, stamp);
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
        const QByteArray added = view_.Utf8Bytes(from, viewLength);
        // Only valid UTF-8, which the file takes as it is: other bytes decode together
        // with what comes before them. And a text that begins with U+FEFF gets a mark
        // in front of it, which only a rewrite puts there.
        const bool startsText = from == 0 && added.startsWith("\xEF\xBB\xBF");
        if (added.isValidUtf8() && !startsText) {
            const bool afterCr =
                from > 0 && view_.SendScintilla(QsciScintillaBase::SCI_GETCHARAT,
                                                static_cast<unsigned long>(from - 1)) == '\r';
            job.kind = WriteKind::Append;
            job.bytes = DailyLogBytesOfAppendedText(added, afterCr);
        }
    }
    if (job.kind == WriteKind::Rewrite) {
        // Into the buffer of the last rewrite, which its job has let go of by now:
        // copying a large log into fresh memory costs far more than the copy itself.
        view_.CopyUtf8Bytes(0, viewLength, snapshot_);
        job.bytes = snapshot_;
    }
    basis_ = Basis{job.path, viewLength, std::nullopt};
    firstChange_ = LONG_MAX;
    ++running_;
    worker_->Queue(std::move(job));
}

void TDailyLogWriter::Finished(const DailyLogJob& job, const QString& error,
                               std::optional<FileStamp> stamp) {
    --running_;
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
