#pragma once

#include "replicate/http_transport.h"

#include <QList>

#include <atomic>
#include <memory>

namespace larkspan {

class KeptWorkers;

// A transport for code that runs on the window's event thread and expects each call to
// block until its request has ended.
//
// Send runs the inner transport's Send on a worker thread (kept for the next request,
// not made and joined per request) and meanwhile waits in a local event loop: the
// window keeps repainting and its timers keep firing, while the user's input waits
// until the call has returned. Handlers that may run during such a wait (a
// timer's tick) ask InFlight() and skip their work while a request is under way.
//
// Every wait can be left: Abort() ends the waiting request soon, and Send returns it as
// a failed request that says kCanceledByUser. Without an input gate the loop leaves out
// all user input of the window system; a gate (SetInputGate) sees the events of the
// wait instead and lets through what leaves it (Escape, a Cancel button).
//
// Called on any thread other than the application's main thread, or before the
// application object exists, Send simply calls the inner transport.
class WindowTransport : public HttpTransport {
public:
    // Told when the outermost wait begins and when it has ended. While the wait lasts
    // the transport runs its loop with all events, so the gate must hold back (and give
    // back afterwards) the input that has to wait, e.g. as an application event filter.
    class InputGate {
    public:
        virtual ~InputGate() = default;
        virtual void WaitBegins() = 0;
        virtual void WaitEnds() = 0;
    };

    explicit WindowTransport(HttpTransport& inner);
    ~WindowTransport() override;

    HttpResponse Send(const HttpRequest& request) override;

    // True while a request sent through this transport has not returned yet.
    bool InFlight() const { return inFlight_ > 0; }

    // Ends every request that waits now; true when there was one. A request's own abort
    // flag keeps working beside this.
    bool Abort();
    // Abort(), and every later request ends at once the same way, without being sent
    // (the window is closing).
    void Close();

    // Null: no gate (all user input waits). The gate must outlive the transport's use.
    void SetInputGate(InputGate* gate) { gate_ = gate; }

private:
    struct Call;

    HttpResponse Wait(const HttpRequest& request, std::atomic<bool>& abort);

    HttpTransport& inner_;
    // The worker threads the requests run on; they stay for the next request.
    std::unique_ptr<KeptWorkers> workers_;
    InputGate* gate_ = nullptr;
    int inFlight_ = 0; // read and written on the main thread only
    bool closed_ = false;
    // The abort flags of the requests that wait, innermost last; each lives on the
    // stack of its Send.
    QList<std::atomic<bool>*> waiting_;
};

} // namespace larkspan
