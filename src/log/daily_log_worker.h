#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace larkspan {

// One write of the day's log file.
struct DailyLogJob {
    enum class Kind { Append, Rewrite };

    quint64 number = 0;
    Kind kind = Kind::Rewrite;
    QString path;
    // Append: the bytes to add to the file. Rewrite: the log view's whole text as the
    // editor holds it (UTF-8), turned into the file's layout by the write.
    QByteArray bytes;
};

// Carries out a job on the file: appends durably, or replaces the file atomically
// with DailyLogFileBytes of the text. Returns the error's text, empty on success.
QString WriteDailyLogJob(const DailyLogJob& job);

// One thread that carries out the writes in the order they come. While a write runs,
// the next one waits in a single place, and a later write takes that place (each
// rewrite covers everything before it; appends are only queued onto an idle worker).
// Destroying the worker waits for the write that runs and the one that waits.
class DailyLogWorker {
public:
    using Write = std::function<QString(const DailyLogJob&)>;
    // Called on the worker's thread after a write (with its error, empty on success),
    // or on the queueing thread for a job that a later one replaced before it ran.
    using Done = std::function<void(const DailyLogJob&, const QString& error, bool replaced)>;

    DailyLogWorker(Write write, Done done);
    ~DailyLogWorker();
    DailyLogWorker(const DailyLogWorker&) = delete;
    DailyLogWorker& operator=(const DailyLogWorker&) = delete;

    void Queue(DailyLogJob job);

private:
    void Run();

    Write write_;
    Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<DailyLogJob> next_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace larkspan
