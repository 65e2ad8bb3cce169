#include "modes/window_transport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>

#include <exception>
#include <memory>

namespace larkspan {

WindowTransport::WindowTransport(HttpTransport& inner) : inner_(inner) {}

HttpResponse WindowTransport::Send(const HttpRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return inner_.Send(request);

    ++inFlight_;
    const auto done = qScopeGuard([this] { --inFlight_; });

    HttpResponse response;
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([this, &request, &response, &failure] {
        try {
            response = inner_.Send(request);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    worker->setObjectName(QStringLiteral("WindowTransport"));

    QEventLoop loop;
    // `finished` is emitted on the worker thread; the queued call reaches the loop on
    // this thread, also when the worker ends before the loop has started to run.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();

    if (failure)
        std::rethrow_exception(failure);
    return response;
}

} // namespace larkspan
