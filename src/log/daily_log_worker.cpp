/*
 * Hands file writes to one worker thread through a single slot guarded by a mutex. Queue fills the
 * slot and wakes Run, which empties it, writes with the lock released and reports through the
 * callback.
 */
#include "log/daily_log_worker.h"

#include "log/log_file.h"
#include "platform/error.h"

namespace larkspan {

QString WriteDailyLogJob(const DailyLogJob& job) {
    try {
        if (job.kind == DailyLogJob::Kind::Append)
            AppendToTextFile(job.path, job.bytes);
        else
            ReplaceDailyLogFileWithViewText(job.path, job.bytes);
    } catch (const Error& e) {
        // Returned as text, because an exception leaving the worker's thread function would end
        // the program.
        return e.Message();
    }
    return QString();
}

// thread_ is declared last, so the mutex and the slot exist before Run uses them.
DailyLogWorker::DailyLogWorker(Write write, Done done)
    : write_(std::move(write)), done_(std::move(done)), thread_([this] { Run(); }) {}

DailyLogWorker::~DailyLogWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DailyLogWorker::Queue(DailyLogJob job) {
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

void DailyLogWorker::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return next_ || stopping_; });
        // Stopping still carries out the write that waits: closing keeps the last entry.
        if (!next_)
            return;
        DailyLogJob job = std::move(*next_);
        // A moved-from optional still counts as full; without the reset the loop would run an
        // emptied job.
        next_.reset();
        lock.unlock();
        const QString error = write_(job);
        done_(job, error, false);
        lock.lock();
    }
}

} // namespace larkspan
