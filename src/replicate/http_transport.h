#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>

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
    // Redirects followed (0: none). Redirects are followed to http and https only, and
    // from an https address only to https: a redirect to plain http fails the request.
    int maxRedirects = 0;
    // When true, only http:// and https:// addresses are fetched at all.
    bool httpOnly = false;
    // A bound on the response body (0: none), kept in memory or streamed into
    // `sinkPath`. A longer body ends the transfer at once, and so does an announced
    // length above it: the response is not completed and has `bodyTooLarge` set.
    qint64 maxBodyBytes = 0;
    // When set, the transfer ends soon after the flag turns true (it is looked at
    // several times a second, also while the line is silent): the response is not
    // completed, has `aborted` set, and says "Canceled by the user.". The flag may be
    // set from any thread and must outlive the call.
    const std::atomic<bool>* abort = nullptr;
    // When set, called on the thread that runs the transfer each time more of the
    // response body has arrived: the bytes received so far and the length the server
    // announced (0 when it announced none). It may be called very often; a caller that
    // shows it thins the calls out.
    std::function<void(qint64 received, qint64 total)> progress;
    // The same for the request body going out: the bytes sent so far and the body's
    // whole length.
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
    // When set, the body of a final 2xx response is handed to it piece by piece as it
    // arrives, on the thread that runs the transfer, instead of being kept in `body`
    // (the body of any other response is kept as usual). Returning false ends the
    // transfer at once, as the abort flag does. `maxBodyBytes` still bounds it.
    std::function<bool(const char* data, qsizetype size)> bodyReceived;
};

struct HttpResponse {
    bool completed = false; // false: no HTTP answer (see errorMessage)
    int status = 0;
    QByteArray body;           // empty when streamed to a sink
    QByteArray charset;        // the charset the response declares, lower-cased; empty if none
    QString errorMessage;      // set when !completed, in the transport's own words
    bool aborted = false;      // ended by the request's abort flag
    bool bodyTooLarge = false; // ended because the body passed maxBodyBytes
    bool silent = false;       // ended because nothing arrived for responseTimeoutMs
    // The Retry-After header of the final response, as sent; empty when there is none.
    QByteArray retryAfter;
};

// The message of a request ended by its abort flag.
inline const QString kCanceledByUser = QStringLiteral("Canceled by the user.");

// Sends one request and blocks until it has ended. Each call is independent: an
// implementation keeps no connection state between calls.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse Send(const HttpRequest& request) = 0;
};

} // namespace larkspan
