/*
 * Moves work off the window's thread while the caller still sees an ordinary blocking call,
 * exceptions included: the worker stores what was thrown, and the caller rethrows it.
 */
#include "modes/run_aside.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>

namespace larkspan {

void RunAside(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    worker->setObjectName(QStringLiteral("RunAside"));
    QEventLoop loop;
    // Queued: it reaches the loop also when the worker ends before the loop runs.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop may end before the worker does, as when the application quits. The worker still
    // uses work and failure by reference, so it must finish before failure is read or this frame
    // goes.
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace larkspan
