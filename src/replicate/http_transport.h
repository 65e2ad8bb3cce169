#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace larkspan {

// One HTTP request as the program's network code describes it.
struct HttpRequest {
    QByteArray method = "GET"; // "GET" or "POST"
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers; // sent in this order; no CR or LF inside
    QByteArray body;                              // sent as is with POST
    int connectTimeoutMs = 20000;
    // A time-out on silence: the transfer fails when no byte arrives for this long,
    // however long the whole transfer takes.
    int responseTimeoutMs = 600000;
    // A bound on the whole exchange, connecting included (0: none). Downloads leave it
    // off so that a large file that keeps flowing is never cut off.
    int totalTimeoutMs = 0;
    // When set, the response body streams into this file instead of `body`: the file is
    // created (or emptied) when the request starts and gets whatever body arrives, whatever
    // the status; judging the status and cleaning up after a failure is the caller's part.
    QString sinkPath;
    // Redirects followed (0: none). Redirects are followed to http and https only.
    int maxRedirects = 0;
    // When true, only http:// and https:// addresses are fetched at all.
    bool httpOnly = false;
};

struct HttpResponse {
    bool completed = false; // false: no HTTP answer (see errorMessage)
    int status = 0;
    QByteArray body;      // empty when streamed to a sink
    QByteArray charset;   // the charset the response declares, lower-cased; empty if none
    QString errorMessage; // set when !completed, in the transport's own words
};

// Sends one request and blocks until it has ended. Each call is independent: an
// implementation keeps no connection state between calls.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse Send(const HttpRequest& request) = 0;
};

} // namespace larkspan
