#pragma once

#include "platform/message_display.h"
#include "replicate/http_transport.h"

#include <QString>

namespace larkspan {

// What starting a prediction gave: the trimmed response body, the lower-cased status
// (empty when nothing was started) and the prediction's id.
struct TReplicateResponse {
    QString FResponse;
    QString FStatus;
    QString FID;
};

// The program's conversation with the prediction service. Every call blocks its caller
// until the request has ended, uses a fresh HTTP client and keeps no state between calls.
// Failures of CreatePrediction and FetchPrediction are shown through the message display
// (captions "WARNING" and "ERROR"); DownloadToFile throws larkspan::Error instead.
class PredictionClient {
public:
    static constexpr int kConnectTimeoutMs = 20000;
    static constexpr int kResponseTimeoutMs = 600000; // ten minutes without a byte

    PredictionClient(HttpTransport& transport, MessageDisplay& messages,
                     int connectTimeoutMs = kConnectTimeoutMs,
                     int responseTimeoutMs = kResponseTimeoutMs);

    // POSTs `body` (a complete JSON document, sent as UTF-8) to `endpoint` with
    // "Authorization: Token <token>".
    TReplicateResponse CreatePrediction(const QString& endpoint, const QString& token,
                                        const QString& body);

    // GETs the prediction's current JSON, whatever the HTTP status; "!!!ERROR!!!" when
    // the request itself failed. The id is sent as one path segment.
    QString FetchPrediction(const QString& token, const QString& id);

    // Downloads an http or https address into the file at `path`, following up to five
    // redirects, without the token. On success the file holds exactly the response body;
    // on any failure there is no file at `path` afterwards and larkspan::Error is thrown.
    void DownloadToFile(const QString& url, const QString& path);

    static inline const QString kFetchErrorMarker = QStringLiteral("!!!ERROR!!!");
    static constexpr int kMaxDownloadRedirects = 5;

private:
    HttpRequest NewRequest(const QByteArray& method, const QString& url) const;

    HttpTransport& transport_;
    MessageDisplay& messages_;
    int connectTimeoutMs_;
    int responseTimeoutMs_;
};

// The body of a response as text: UTF-8 unless the response declares another charset
// that Qt can decode.
QString DecodeResponseBody(const HttpResponse& response);

} // namespace larkspan
