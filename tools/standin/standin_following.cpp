/*
 * Controls how far predictions may advance and how media files are sent. The setters change shared
 * state under the mutex, and the request code reads it there, so a new value counts from the next
 * read and not for a body already on its way.
 */
#include "standin_impl.h"

#include <algorithm>

namespace larkspan::standin {

void StandinServer::SetHoldProcessing(bool hold) {
    std::lock_guard lock(d->mutex);
    d->holdProcessing = hold;
}

void StandinServer::SetFileLengthSent(bool sent) {
    std::lock_guard lock(d->mutex);
    d->sendFileLengths = sent;
}

void StandinServer::SetFileBase(const QString& base) {
    std::lock_guard lock(d->mutex);
    d->fileBase = base;
}

// `count` must be at least 1, because 0 would wrap around. With 4 steps the last index is 3, or 2
// while held; a single step gives 0 either way.
size_t StandinServer::Impl::LastReachableStepLocked(size_t count) const {
    // Every prediction has a first and a final step; the hold keeps it before the final one.
    return holdProcessing && count >= 2 ? count - 2 : count - 1;
}

void StandinServer::Impl::DeliverFile(httplib::Response& res, const std::string& contentType,
                                      Payload payload, const Fault& fault) {
    bool lengths = true;
    {
        // The flag is copied so that the mutex is free again before Deliver, which may lock it.
        std::lock_guard lock(mutex);
        lengths = sendFileLengths;
    }
    // A fault goes through Deliver even when lengths are off, so that answer does carry a length.
    if (lengths || fault.kind != FaultKind::None) {
        Deliver(res, 200, contentType, std::move(payload), fault);
        return;
    }
    res.status = 200;
    res.set_chunked_content_provider(contentType,
                                     [this, payload](size_t offset, httplib::DataSink& sink) {
                                         const auto at = static_cast<qint64>(offset);
                                         // With no declared length, done() is what marks the end.
                                         // A body of 600 KiB goes out as 256, 256 and 88 KiB, then
                                         // one more call lands here; an empty body lands here at
                                         // once.
                                         if (at >= payload.size) {
                                             sink.done();
                                             return true;
                                         }
                                         if (Stopping())
                                             return false;
                                         const qint64 n = std::min(kChunkBytes, payload.size - at);
                                         thread_local std::vector<char> buffer;
                                         buffer.resize(static_cast<size_t>(n));
                                         payload.fill(at, buffer.data(), n);
                                         return sink.write(buffer.data(), static_cast<size_t>(n));
                                     });
}

} // namespace larkspan::standin
