#include "log/daily_log_writer.h"

#include "log/log_file.h"
#include "log/log_view.h"
#include "platform/error.h"
#include "platform/text_decoding.h"

#include <QDir>
#include <QFile>

#include <QCoreApplication>
#include <QEventLoop>

#include <climits>
#include <filesystem>

namespace larkspan {

std::optional<FileStamp> DailyLogFileStamp(const QString& path) {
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

namespace {

// A position of the view after `length` bytes were inserted (or removed) at `at`.
long Shifted(long position, long at, long length, bool inserted) {
    if (at >= position)
        return position;
    return inserted ? position + length : position - std::min(length, position - at);
}

// What goes before this run's text in a kept file: a line break, as between the
// loaded lines and the first entry; after a lone CR, the LF that completes it first.
QByteArray SeparatorFor(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return QByteArray();
    char last = 0;
    if (!file.seek(file.size() - 1) || !file.getChar(&last))
        return QByteArrayLiteral("\r\n");
    return last == '\r' ? QByteArrayLiteral("\n\r\n") : QByteArrayLiteral("\r\n");
}

QString Cleaned(const QString& path) {
    return QDir::cleanPath(path);
}

} // namespace

TDailyLogWriter::TDailyLogWriter(TLogView& view, QObject* parent) : QObject(parent), view_(view) {
    worker_ = std::make_unique<DailyLogWorker>(
        WriteDailyLogJob, [this](const DailyLogJob& job, const QString& error, bool replaced) {
            // The stamp is taken here, on the worker, right after the write.
            std::optional<FileStamp> stamp;
            if (!replaced && error.isEmpty())
                stamp = DailyLogFileStamp(job.path);
            // Without its bytes: the snapshot's buffer is free again once the write is.
            const DailyLogJob done{job.number, job.kind, job.path, QByteArray()};
            QMetaObject::invokeMethod(
                this,
                [this, done, error, replaced, stamp] {
                    if (replaced) {
                        --running_;
                        if (kept_ && kept_->job == done.number)
                            KeptFinished(false);
                    } else
                        Finished(done, error, stamp);
                    if (running_ == 0)
                        emit WritesFinished();
                },
                Qt::QueuedConnection);
        });
    connect(&view_, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int modificationType, const char*, int length, int, int, int, int,
                   int, int) { TrackModification(position, modificationType, length); });
}

TDailyLogWriter::~TDailyLogWriter() {
    // Joins the worker after its last write; what it posts back is dropped with this object.
    worker_.reset();
}

// Entries that the view appends at its end may come without a notice (see
// TLogView::AppendQuietly): they change nothing before the end, so a write after them
// can still append.
void TDailyLogWriter::TrackModification(int position, int modificationType, int length) {
    const bool inserted = modificationType & QsciScintillaBase::SC_MOD_INSERTTEXT;
    if (!inserted && !(modificationType & QsciScintillaBase::SC_MOD_DELETETEXT))
        return;
    firstChange_ = std::min(firstChange_, static_cast<long>(position));
    viewChanged_ = true;
    // The text a kept file holds moves with what is inserted or removed before its end.
    if (kept_) {
        kept_->covered = Shifted(kept_->covered, position, length, inserted);
        if (kept_->writing >= 0)
            kept_->writing = Shifted(kept_->writing, position, length, inserted);
    }
}

bool TDailyLogWriter::CanAppend(const QString& path, long viewLength) const {
    // Only on top of a finished, successful write of this very file, with every
    // change since then after the text it covers, and the file as that write left it.
    return running_ == 0 && basis_ && basis_->stamp && basis_->path == path &&
           firstChange_ >= basis_->viewLength && viewLength >= basis_->viewLength &&
           DailyLogFileStamp(path) == basis_->stamp;
}

bool TDailyLogWriter::IsKept(const QString& path) const {
    return kept_ && kept_->path == Cleaned(path);
}

void TDailyLogWriter::FileHoldsView(const QString& path, const FileStamp& stamp) {
    WaitUntilIdle();
    basis_ = Basis{path, view_.length(), stamp};
    firstChange_ = LONG_MAX;
}

void TDailyLogWriter::KeepFile(const QString& path) {
    kept_ = KeptFile{Cleaned(path)};
}

void TDailyLogWriter::StartKeptAppend(DailyLogJob& job) {
    // One write at a time: each begins where the one before ended.
    WaitUntilIdle();
    const long from = kept_->covered;
    const long viewLength = view_.length();
    QByteArray added = view_.Utf8Bytes(from, viewLength);
    if (!added.isValidUtf8())
        added = Utf8Content(added).toUtf8();
    const bool afterCr =
        from > 0 && view_.SendScintilla(QsciScintillaBase::SCI_GETCHARAT,
                                        static_cast<unsigned long>(from - 1)) == '\r';
    job.kind = WriteKind::Append;
    job.bytes = DailyLogBytesOfAppendedText(added, afterCr);
    kept_->separatedBefore = kept_->separated;
    if (!kept_->separated && !job.bytes.isEmpty()) {
        job.bytes.prepend(SeparatorFor(job.path));
        kept_->separated = true;
    }
    kept_->writing = from;
    kept_->covered = viewLength;
    kept_->job = job.number;
}

void TDailyLogWriter::KeptFinished(bool written) {
    if (!written) {
        kept_->covered = kept_->writing;
        kept_->separated = kept_->separatedBefore;
    }
    kept_->writing = -1;
    kept_->job = 0;
}

// A copy of a large log at once would hold the window's thread for tens of milliseconds:
// the window's events (not the user's input) run between slices. A change of the view
// in the meantime starts the copy again.
void TDailyLogWriter::CopyViewInSlices(long& viewLength) {
    constexpr long kSliceBytes = 4l << 20;
    for (;;) {
        viewChanged_ = false;
        viewLength = view_.length();
        snapshot_.resize(viewLength);
        for (long from = 0; from < viewLength && !viewChanged_; from += kSliceBytes) {
            const long to = std::min(viewLength, from + kSliceBytes);
            // The editor puts a NUL after the range: into the next slice's first byte, or
            // into the room QByteArray keeps after its end.
            view_.SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, from, to,
                                snapshot_.data() + from);
            if (to < viewLength)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (!viewChanged_ && view_.length() == viewLength)
            return;
    }
}

void TDailyLogWriter::Start(const QString& folder, const QDate& date) {
    StartWrite(folder, date, false);
}

void TDailyLogWriter::StartWrite(const QString& folder, const QDate& date, bool copyInSlices) {
    DailyLogJob job;
    job.number = ++lastStarted_;
    job.path = DailyLogPath(folder, date);
    // A kept file that went away is written as any other.
    if (IsKept(job.path) && !DailyLogFileStamp(job.path))
        kept_.reset();
    if (IsKept(job.path)) {
        StartKeptAppend(job);
        ++running_;
        worker_->Queue(std::move(job));
        return;
    }
    long viewLength = view_.length();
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
        if (copyInSlices)
            CopyViewInSlices(viewLength);
        else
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
    if (kept_ && kept_->job == job.number) {
        KeptFinished(error.isEmpty());
        if (error.isEmpty())
            failure_.reset();
        else
            failure_ = error;
        return;
    }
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

void TDailyLogWriter::WaitUntilIdle() {
    if (running_ == 0)
        return;
    QEventLoop loop;
    connect(this, &TDailyLogWriter::WritesFinished, &loop, &QEventLoop::quit);
    // The window keeps painting; the user's clicks and keys wait for the write.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TDailyLogWriter::WaitForWrites() {
    WaitUntilIdle();
    if (failure_) {
        const QString message = *failure_;
        failure_.reset();
        throw Error(message);
    }
}

void TDailyLogWriter::Save(const QString& folder, const QDate& date) {
    StartWrite(folder, date, true);
    WaitForWrites();
}

} // namespace larkspan
