/*
 * Runs work on threads that are kept for reuse, each with its own queue. Start picks the first
 * worker not held, or adds one, and returns its index for Release. Only the queue and the quit
 * flag are locked, so calls to Start and Release must not overlap.
 */
#include "modes/kept_workers.h"

#include <pthread.h>

namespace larkspan {

void KeptWorkers::Worker::Run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return quit || !queue.empty(); });
            // Quitting waits for an empty queue, so work already handed over still runs.
            if (queue.empty())
                return; // quit, and nothing left to do
            work = std::move(queue.front());
            queue.pop_front();
        }
        // Run unlocked, so Start can queue more meanwhile.
        work();
    }
}

KeptWorkers::~KeptWorkers() {
    for (const auto& worker : workers_) {
        {
            std::lock_guard lock(worker->mutex);
            worker->quit = true;
        }
        worker->wake.notify_one();
    }
    // All are told to quit before the first join, so they finish side by side.
    for (const auto& worker : workers_)
        worker->thread.join();
}

int KeptWorkers::Start(std::function<void()> work) {
    int n = 0;
    while (n < Count() && workers_[size_t(n)]->held)
        ++n;
    if (n == Count()) {
        auto worker = std::make_unique<Worker>();
        worker->thread = std::thread([raw = worker.get()] { raw->Run(); });
        pthread_setname_np(worker->thread.native_handle(), name_);
        workers_.push_back(std::move(worker));
    }
    Worker& worker = *workers_[size_t(n)];
    worker.held = true;
    {
        std::lock_guard lock(worker.mutex);
        worker.queue.push_back(std::move(work));
    }
    worker.wake.notify_one();
    return n;
}

void KeptWorkers::Release(int worker) {
    if (worker >= 0 && worker < Count())
        workers_[size_t(worker)]->held = false;
}

} // namespace larkspan
