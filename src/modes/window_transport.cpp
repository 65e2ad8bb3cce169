#include "modes/window_transport.h"

#include "modes/kept_workers.h"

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

WindowTransport::WindowTransport(HttpTransport& inner)
    : inner_(inner), workers_(std::make_unique<KeptWorkers>("WindowTransport")) {}

WindowTransport::~WindowTransport() = default;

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

// One request on a worker thread: shared by the waiting Send and the worker, so that
// neither has to wait for the other to let go of it.
struct WindowTransport::Call {
    HttpRequest request;
    HttpResponse response;
    std::exception_ptr failure;
    // Set by the worker after it has posted its answer: nothing of the wait is touched
    // any more.
    std::atomic<bool> done{false};
    // The waiting loop while it waits; read and written on the window's thread only.
    QEventLoop* loop = nullptr;
    bool answered = false; // the worker's answer has reached the window's thread
};

HttpResponse WindowTransport::Wait(const HttpRequest& request, std::atomic<bool>& abort) {
    auto call = std::make_shared<Call>();
    call->request = request;
    call->request.abort = &abort;
    QEventLoop loop;
    call->loop = &loop;
    const auto forget = qScopeGuard([&call] { call->loop = nullptr; });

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
    HttpTransport& inner = inner_;
    const int worker = workers_->Start([call, &inner] {
        try {
            call->response = inner.Send(call->request);
        } catch (...) {
            call->failure = std::current_exception();
        }
        // Queued: it reaches the loop also when the answer comes before the loop runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [call] {
                call->answered = true;
                if (call->loop)
                    call->loop->quit();
            },
            Qt::QueuedConnection);
        call->done.store(true);
        call->done.notify_all();
    });
    // With a gate the user's input reaches the gate, which holds back what has to wait.
    loop.exec(gate_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    // The loop can also end without the answer (the application quits): the request
    // still has to end before what it uses goes.
    if (!call->answered)
        call->done.wait(false);
    // A request sent during this wait has a worker of its own: this one is free again.
    workers_->Release(worker);

    if (call->failure)
        std::rethrow_exception(call->failure);
    return std::move(call->response);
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
