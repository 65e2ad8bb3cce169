#pragma once

#include "log/daily_log_worker.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace larkspan {

class TLogView;

// A file's size and modification time (in nanoseconds), to tell whether anyone
// changed the file since it was written.
struct FileStamp {
    qint64 size = 0;
    qint64 modified = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`; none when there is no file.
std::optional<FileStamp> DailyLogFileStamp(const QString& path);

// Keeps the day's log file in step with the conversation log view, in proportion to
// what is new. The file always holds the view's lines in the daily file layout
// (JoinLogLines of TLogView::Lines, as UTF-8), exactly as a whole-file write gives
// them. When everything that changed in the view since the last write lies after the
// text that write covered, and the file is still the one it wrote (same path, same
// size and modification time), only the new bytes are appended, followed by a data
// sync. Any other edit, another day's (or folder's) file, a file changed or removed
// by someone else, or a failed write before makes the next write replace the whole
// file atomically.
//
// One file can be kept instead (KeepFile): it is never replaced, and every write to it
// appends what came into the view after the text written before.
//
// The file is written on a worker thread: the view's text is copied (a plain copy of
// its bytes) and everything else, the conversion included, happens there. A write
// that is queued while another one runs is replaced by any later write. Destroying
// the writer waits for the last write.
class TDailyLogWriter : public QObject {
    Q_OBJECT

public:
    using WriteKind = DailyLogJob::Kind;

    explicit TDailyLogWriter(TLogView& view, QObject* parent = nullptr);
    ~TDailyLogWriter() override;

    // The one call of the window, after an answer entry was appended: writes the
    // view's content to DailyLogPath(folder, date) and returns when the file is
    // written. Meanwhile the window's events run in a local event loop that holds
    // back user input (the window repaints; clicks and keys wait), so the window
    // never freezes, even for a rewrite of a large log, whose text is copied in slices
    // with those events between them. Throws larkspan::Error,
    // with the text SaveTextFile gives, when the file cannot be written; the view
    // keeps its content either way.
    void Save(const QString& folder, const QDate& date);

    // Starts a write of the view's content and returns at once.
    void Start(const QString& folder, const QDate& date);
    // Returns when no write is queued or running. Throws larkspan::Error when the
    // last write that ran failed (and forgets that error).
    void WaitForWrites();

    // The view's content was just loaded from the file at `path`, which held exactly
    // its daily file layout and had this stamp: the next write may append to it.
    void FileHoldsView(const QString& path, const FileStamp& stamp);

    // The file at `path`, which the view does not show, is never replaced: a write to it
    // appends what the view gained since the last write to it, the first one the whole
    // view after a line break. It then holds what it would hold had it been loaded
    // before this run's entries, save for edits of text already written to it. Only
    // while the file exists: once it is gone, it is written as any other.
    void KeepFile(const QString& path);

    // How the last write that ran wrote the file (none yet: empty).
    std::optional<WriteKind> LastWriteKind() const { return lastKind_; }

signals:
    // No write is queued or running any more.
    void WritesFinished();

private:
    // What a file holds according to the writes started so far: the path, how many
    // bytes of the view's text it covers, and the file's size and modification time
    // after the write (empty until the write has run).
    struct Basis {
        QString path;
        long viewLength = 0;
        std::optional<FileStamp> stamp;
    };

    // The file that KeepFile names: how much of the view's text it holds.
    struct KeptFile {
        QString path; // cleaned, for comparison
        long covered = 0;
        // Where the write that runs began, to go back to when it fails; -1 when none runs.
        long writing = -1;
        bool separated = false; // the line break before this run's text is in the file
        bool separatedBefore = false;
        quint64 job = 0;
    };

    void TrackModification(int position, int modificationType, int length);
    bool CanAppend(const QString& path, long viewLength) const;
    bool IsKept(const QString& path) const;
    void StartWrite(const QString& folder, const QDate& date, bool copyInSlices);
    void StartKeptAppend(DailyLogJob& job);
    void CopyViewInSlices(long& viewLength);
    void WaitUntilIdle();
    void Finished(const DailyLogJob& job, const QString& error, std::optional<FileStamp> stamp);
    void KeptFinished(bool written);

    TLogView& view_;
    std::unique_ptr<DailyLogWorker> worker_;
    std::optional<Basis> basis_;
    // The view's text as the last rewrite took it; kept for the next one.
    QByteArray snapshot_;
    // The lowest position of the view changed since the last write was started.
    long firstChange_ = 0;
    // Set by every change of the view (while a copy in slices runs).
    bool viewChanged_ = false;
    // Writes started and not yet finished or replaced by a later one.
    int running_ = 0;
    quint64 lastStarted_ = 0;
    std::optional<QString> failure_;
    std::optional<WriteKind> lastKind_;
    std::optional<KeptFile> kept_;
};

} // namespace larkspan
