/*
 * Turns an answer into what the client receives, bent by the fault set for its route. A handler
 * takes one fault with TakeFault, then hands it to Deliver or a wrapper together with the status
 * and body. Deliver either sets the whole body at once or registers a callback that the HTTP
 * library runs after the handler has returned. The mutex guards the fault table and the stopping
 * flag and isn't recursive, so callers release it before they call Pause, Stopping, TakeFault or
 * Deliver.
 */
#include "standin_impl.h"

#include <algorithm>

namespace larkspan::standin {

// Waits `ms` milliseconds; false when the server began to stop meanwhile.
bool StandinServer::Impl::Pause(int ms) {
    std::unique_lock lock(mutex);
    // The wait gives up the mutex, so other requests go on meanwhile. A negative time counts as 0,
    // which just checks the flag.
    return !wake.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                          [this] { return stopping; });
}

bool StandinServer::Impl::Stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
}

// The route's own fault wins over the one for Route::Any, and an entry of kind None doesn't block
// that fallback. A positive count is used up: with count 2, two calls get the fault, the second
// erases it, and the third gets a default Fault. A count of 0 or less keeps the fault in place.
Fault StandinServer::Impl::TakeFault(Route route) {
    std::lock_guard lock(mutex);
    for (Route r : {route, Route::Any}) {
        auto it = faults.find(r);
        if (it == faults.end() || it->second.kind == FaultKind::None) {
            continue;
        }
        // Copied first, because the erase below destroys the entry.
        Fault f = it->second;
        if (it->second.count > 0 && --it->second.count == 0) {
            faults.erase(it);
        }
        return f;
    }
    return Fault{};
}

// Sends an answer through the fault that applies to it.
void StandinServer::Impl::Deliver(httplib::Response& res, int status,
                                  const std::string& contentType, Payload payload,
                                  const Fault& fault) {
    qint64 limit = payload.size; // bytes sent before the body ends early
    qint64 chunk = kChunkBytes;
    int pauseMs = 0; // between pieces
    int stallMs = 0; // after `limit` bytes, before closing
    // Only the streamed branch looks at `limit`, `chunk` and the pauses, so the faults that depend
    // on them turn it on even for small bodies.
    bool streamed = payload.size > 4 * 1024 * 1024;

    switch (fault.kind) {
    case FaultKind::None:
        break;
    case FaultKind::Delay:
        // This waits inside the handler, so not even the status goes out before the delay ends.
        if (!Pause(fault.delayMs)) {
            res.status = 503;
            return;
        }
        break;
    case FaultKind::ResetMidBody:
        // The declared length stays payload.size: for 1000 bytes the client is promised 1000 and
        // gets 500.
        limit = payload.size / 2;
        streamed = true;
        break;
    case FaultKind::Stall:
        limit = payload.size / 2;
        stallMs = fault.delayMs;
        streamed = true;
        break;
    case FaultKind::Trickle:
        limit = std::min(payload.size, std::max<qint64>(fault.bytes, 0));
        // A chunk of 0 would never move the offset forward.
        chunk = std::max<qint64>(fault.chunkBytes, 1);
        pauseMs = fault.delayMs;
        streamed = true;
        break;
    case FaultKind::WrongStatus:
        status = fault.status;
        break;
    case FaultKind::InvalidJson: {
        // Unlike ResetMidBody, this declares the halved length, so the transfer itself completes
        // and only the text is broken.
        QByteArray whole(static_cast<qsizetype>(payload.size), '\0');
        payload.fill(0, whole.data(), payload.size);
        payload = Payload::FromBytes(whole.left(whole.size() / 2));
        limit = payload.size;
        streamed = false;
        break;
    }
    case FaultKind::DeepJson: {
        // Depth 3 gives [[[]]], 6 bytes of valid JSON.
        const qsizetype depth = std::max(fault.depth, 1);
        payload = Payload::FromBytes(QByteArray(depth, '[') + QByteArray(depth, ']'));
        limit = payload.size;
        streamed = false;
        break;
    }
    case FaultKind::HugeBody:
        payload = HugeJsonPayload(fault.bytes);
        // `limit` still holds the size of the replaced payload and would end the new body there.
        limit = payload.size;
        streamed = true;
        break;
    case FaultKind::ErrorAnswer:
        DeliverErrorAnswer(res, fault);
        return;
    case FaultKind::Redirect:
        res.status = fault.status >= 300 && fault.status <= 399 ? fault.status : 302;
        res.set_header("Location", fault.location.isEmpty() ? std::string("/moved")
                                                            : fault.location.toStdString());
        return;
    }

    res.status = status;
    if (!streamed) {
        QByteArray whole(static_cast<qsizetype>(payload.size), '\0');
        if (payload.size > 0) {
            payload.fill(0, whole.data(), payload.size);
        }
        res.set_content(whole.constData(), static_cast<size_t>(whole.size()), contentType);
        return;
    }
    // The callback outlives this call, so it holds copies of the locals, and the Impl must live
    // until the body is sent.
    res.set_content_provider(
        static_cast<size_t>(payload.size), contentType,
        [this, payload, limit, chunk, pauseMs, stallMs](size_t offset, size_t length,
                                                        httplib::DataSink& sink) {
            const auto at = static_cast<qint64>(offset);
            if (at >= limit) {
                // The body ends early: optionally stay silent, then close.
                if (stallMs > 0) {
                    Pause(stallMs);
                }
                return false;
            }
            if (Stopping()) {
                return false;
            }
            // With limit 10 and chunk 4 the pieces are 4, 4 and 2 bytes, with a pause after the
            // first two only.
            const qint64 n = std::min({static_cast<qint64>(length), chunk, limit - at});
            thread_local std::vector<char> buffer;
            buffer.resize(static_cast<size_t>(n));
            payload.fill(at, buffer.data(), n);
            if (!sink.write(buffer.data(), static_cast<size_t>(n))) {
                return false;
            }
            if (pauseMs > 0 && at + n < limit) {
                return Pause(pauseMs);
            }
            return true;
        });
}

void StandinServer::Impl::DeliverBytes(httplib::Response& res, int status,
                                       const std::string& contentType, const QByteArray& body,
                                       const Fault& fault) {
    Deliver(res, status, contentType, Payload::FromBytes(body), fault);
}

void StandinServer::Impl::DeliverErrorAnswer(httplib::Response& res, const Fault& fault) {
    res.status = fault.status;
    if (!fault.retryAfter.isEmpty())
        res.set_header("Retry-After", fault.retryAfter.toStdString());
    const QByteArray body = Problem(fault.status);
    res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/problem+json");
}

// The body is built for `status` before the fault applies, so WrongStatus changes the status sent
// but not this body.
void StandinServer::Impl::DeliverProblem(httplib::Response& res, int status, const Fault& fault) {
    DeliverBytes(res, status, "application/problem+json", Problem(status), fault);
}

} // namespace larkspan::standin
