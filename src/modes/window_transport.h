#pragma once

#include "replicate/http_transport.h"

namespace larkspan {

// A transport for code that runs on the window's event thread and expects each call to
// block until its request has ended.
//
// Send runs the inner transport's Send on a worker thread and meanwhile waits in a local
// event loop that leaves out user input: the window keeps repainting and its timers keep
// firing, while the keyboard and mouse input of the window system waits until the call
// has returned. Handlers that may run during such a wait (a timer's tick) ask InFlight()
// and skip their work while a request is under way.
//
// Called on any thread other than the application's main thread, or before the
// application object exists, Send simply calls the inner transport.
class WindowTransport : public HttpTransport {
public:
    explicit WindowTransport(HttpTransport& inner);

    HttpResponse Send(const HttpRequest& request) override;

    // True while a request sent through this transport has not returned yet.
    bool InFlight() const { return inFlight_ > 0; }

private:
    HttpTransport& inner_;
    int inFlight_ = 0; // read and written on the main thread only
};

} // namespace larkspan
