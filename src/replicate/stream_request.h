#pragma once

#include "replicate/http_transport.h"

#include <QString>
#include <QStringList>

#include <atomic>

namespace larkspan {

// The request that opens a prediction's answer stream (its "urls.stream"): a GET with
// "Accept: text/event-stream". It is no API call: no bound on the whole exchange and
// none of the answer size bound of the service's answers, but its own bounds, on
// silence and on size.
inline constexpr int kStreamSilenceMs = 30000;
inline constexpr qint64 kMaxStreamBytes = 32 * 1024 * 1024;

// Why the stream at `url` is not opened (empty when it may be): it must be an https
// address, or an http one on this computer when the API base is on this computer too
// (a local stand-in).
QString StreamAddressProblem(const QString& url, const QString& apiBase);

// Whether the API token goes with the stream request to `url`: only when its host is
// the host of `apiBase`, a subdomain of it, or a host at or under one of `domains`
// ("replicate.net" takes "a.b.replicate.net", never "evilreplicate.net"). Hosts are
// compared in their encoded, lower-case form, without a trailing dot.
bool StreamMayCarryToken(const QString& url, const QString& apiBase, const QStringList& domains);

// The request for the stream at `url`. The token goes with it only as
// StreamMayCarryToken says; `lastEventId`, when not empty, is sent as Last-Event-ID
// (a reconnection). `abort` ends it soon after it turns true.
HttpRequest NewStreamRequest(const QString& url, const QString& token, const QString& lastEventId,
                             const QString& apiBase, const QStringList& domains,
                             const std::atomic<bool>* abort);

} // namespace larkspan
