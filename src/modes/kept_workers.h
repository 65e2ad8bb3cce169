#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace larkspan {

// Worker threads that stay for the next piece of work instead of being made and joined
// for each: starting work on one costs a wake-up, and the owner never waits for a
// thread to end, except when the workers go.
//
// The owner (one thread) hands out work with Start and says when the work it started is
// over for it with Release; until then that worker takes no other work, so that work
// started while other work runs (a request sent during another's wait) gets a worker of
// its own. Released work that is still running holds up only the next work on the same
// worker, never the owner.
class KeptWorkers {
public:
    // `name`: the workers' thread name, as a debugger shows it (at most 15 characters).
    explicit KeptWorkers(const char* name) : name_(name) {}
    // Waits until every worker has finished its work, then ends them.
    ~KeptWorkers();
    KeptWorkers(const KeptWorkers&) = delete;
    KeptWorkers& operator=(const KeptWorkers&) = delete;

    // Runs `work` on a worker that has no work of the owner's: one kept from earlier work,
    // or a new one. Returns the worker's number, for Release.
    int Start(std::function<void()> work);
    // The work started on `worker` is over for the owner: the worker may take other work.
    void Release(int worker);

    // How many workers there are (kept or busy).
    int Count() const { return int(workers_.size()); }

private:
    struct Worker {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool quit = false;
        bool held = false; // the owner has started work on it and not released it yet
        std::thread thread;
        void Run();
    };
    const char* name_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace larkspan
