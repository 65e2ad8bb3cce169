#include "modes/window_transport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

namespace larkspan {
namespace {

// How often a request's own abort flag is looked at during a wait.
constexpr int kRelayIntervalMs = 50;

} // namespace

WindowTransport::WindowTransport(HttpTransport& inner) : inner_(inner) {}

HttpResponse WindowTransport::Send(const HttpRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return inner_.Send(request);
    if (closed_) {
        HttpResponse canceled;
        canceled.aborted = true;
        canceled.errorMessage = kCanceledByUser;
        return canceled;
    }

    std::atomic<bool> abort{false};
    waiting_.append(&abort);
    // Only the outermost wait opens and closes the gate.
    InputGate* gate = inFlight_ == 0 ? gate_ : nullptr;
    ++inFlight_;
    if (gate)
        gate->WaitBegins();
    const auto done = qScopeGuard([this, gate, &abort] {
        --inFlight_;
        waiting_.removeOne(&abort);
        if (gate)
            gate->WaitEnds();
    });
    return Wait(request, abort);
}

HttpResponse WindowTransport::Wait(const HttpRequest& request, std::atomic<bool>& abort) {
    HttpRequest sent = request;
    sent.abort = &abort;
    HttpResponse response;
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([this, &sent, &response, &failure] {
        try {
            response = inner_.Send(sent);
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
    // The transfer looks at one flag only: the caller's own flag is carried over to it.
    QTimer relay;
    if (request.abort) {
        relay.setInterval(kRelayIntervalMs);
        QObject::connect(&relay, &QTimer::timeout, [&request, &abort] {
            if (request.abort->load())
                abort.store(true);
        });
        relay.start();
    }
    worker->start();
    // With a gate the user's input reaches the gate, which holds back what has to wait.
    loop.exec(gate_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    worker->wait();

    if (failure)
        std::rethrow_exception(failure);
    return response;
}

bool WindowTransport::Abort() {
    for (std::atomic<bool>* flag : waiting_)
        flag->store(true);
    return !waiting_.isEmpty();
}

void WindowTransport::Close() {
    closed_ = true;
    Abort();
}

} // namespace larkspan
