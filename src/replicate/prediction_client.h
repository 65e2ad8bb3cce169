#pragma once

#include "platform/message_display.h"
#include "replicate/http_transport.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace larkspan {

// What starting a prediction gave: the trimmed response body, the lower-cased status
// (empty when nothing was started) and the prediction's id.
struct TReplicateResponse {
    QString FResponse;
    QString FStatus;
    QString FID;
    // The HTTP status of the answer (0 when there was none).
    int httpStatus = 0;
};

// The program's conversation with the prediction service. Every call blocks its caller
// until the request has ended, uses a fresh HTTP client and keeps no state between calls.
// Failures of CreatePrediction and FetchPrediction are shown through the message display
// (captions "WARNING" and "ERROR"); DownloadToFile throws larkspan::Error instead.
//
// Calls that carry the token (create, fetch) go only to https addresses or to this
// computer (ApiAddressProblem), end after the response time-out in all, even while
// bytes trickle in, and refuse an answer above kMaxAnswerBytes before it is parsed.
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

    // POSTs a request to end the prediction `id` (sent as one path segment) with the
    // same authorisation as the other calls. True when the service took it; otherwise
    // the failure has been shown like those of the other calls.
    bool CancelPrediction(const QString& token, const QString& id);

    // The same, with what the poll loop needs to say what happened and when to ask
    // again: the HTTP status and the wait a Retry-After header asked for.
    struct Fetched {
        QString text;                       // what FetchPrediction returns
        int status = 0;                     // 0 when no HTTP answer arrived
        std::optional<qint64> retryAfterMs; // RetryAfterMs (retry_after.h) of the answer
    };
    Fetched FetchPredictionAndStatus(const QString& token, const QString& id);
    // The same for any address of the service (a page of the account's list of
    // predictions): the caller has made sure that it is the service's own.
    Fetched FetchApiAddress(const QString& token, const QString& address);

    // Downloads an http or https address into the file at `path`, following up to five
    // redirects, without the token. On success the file holds exactly the response body;
    // on any failure there is no file at `path` afterwards and larkspan::Error is thrown.
    // A body above `maxBytes` (0: no bound) is refused as it arrives, or at once when
    // its announced length is above it; the error then names `what` ("picture") and
    // the bound.
    //
    // The bytes go first into a part file in PartialDownloadsFolder of the target's
    // folder, which this process claims (platform/file_claim.h) until it is renamed
    // into place or removed.
    void DownloadToFile(const QString& url, const QString& path, qint64 maxBytes = 0,
                        const QString& what = QStringLiteral("file"));

    // Uploads the file at `path` to the service's file store (POST /v1/files, the file in
    // the multipart part "content" with its name and content type) and gives back the
    // address the service keeps it at (the answer's "urls.get"), for a prediction's input.
    // Nothing when it failed; the reason has been shown, and `answeredStatus` (when
    // given) holds the HTTP status of the answer (0: none). The caller has checked that
    // the file exists and is not too large. Like a download, an upload ends only after
    // the response time-out of silence, however long it takes in all.
    std::optional<QString> UploadFile(const QString& token, const QString& path,
                                      int* answeredStatus = nullptr);

    // Every later request ends soon after `abort` turns true, as a failed request with
    // the message kCanceledByUser (http_transport.h). Null: requests cannot be ended.
    // With AbortNotice::Silent a request so ended fails without a message (the caller
    // ended it on purpose); any other failure is shown as usual.
    enum class AbortNotice { Shown, Silent };
    void SetAbortFlag(const std::atomic<bool>* abort, AbortNotice notice = AbortNotice::Shown) {
        abort_ = abort;
        abortNotice_ = notice;
    }

    // Told how far each later download has come: the bytes received and the length the
    // server announced (0: none). Called at most once per kProgressIntervalMs while the
    // bytes flow, on the thread that runs the transfer, and once more on the calling
    // thread when the download is complete, unless that count was the last one told.
    using DownloadProgress = std::function<void(qint64 received, qint64 total)>;
    void SetDownloadProgress(DownloadProgress progress) { progress_ = std::move(progress); }
    // The same for each later upload: the bytes of the request sent and its length.
    void SetUploadProgress(DownloadProgress progress) { uploadProgress_ = std::move(progress); }
    static constexpr int kProgressIntervalMs = 100;

    // Runs `work` and returns when it is done; the window's version runs it on another
    // thread while the window goes on drawing. Answers of at least kLargeAnswerBytes
    // that FetchPredictionAndStatus gets are decoded through it: turning megabytes into
    // text holds a thread for a good part of a second. Unset: decoded where they arrive.
    using HeavyWork = std::function<void(const std::function<void()>& work)>;
    void SetHeavyWork(HeavyWork heavyWork) { heavyWork_ = std::move(heavyWork); }
    static constexpr qsizetype kLargeAnswerBytes = 256 * 1024;

    static inline const QString kFetchErrorMarker = QStringLiteral("!!!ERROR!!!");
    static constexpr int kMaxDownloadRedirects = 5;
    // Answers of the service above this size are refused before they are parsed.
    static constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

private:
    HttpRequest NewRequest(const QByteArray& method, const QString& url) const;
    HttpRequest NewApiRequest(const QByteArray& method, const QString& url,
                              const QString& token) const;
    // Sends a request that carries the token; shows why when there is no answer.
    std::optional<HttpResponse> SendApiRequest(const HttpRequest& request);

    HttpTransport& transport_;
    MessageDisplay& messages_;
    int connectTimeoutMs_;
    int responseTimeoutMs_;
    const std::atomic<bool>* abort_ = nullptr;
    AbortNotice abortNotice_ = AbortNotice::Shown;
    DownloadProgress progress_;
    DownloadProgress uploadProgress_;
    HeavyWork heavyWork_;
};

// The folder of the part files of downloads into `targetFolder`: one of their own, so
// that clearing them away never touches anything else of the data folder (which can
// be the program's own folder).
QString PartialDownloadsFolder(const QString& targetFolder);

// A download in progress writes "<target>.XXXXXX.part" into PartialDownloadsFolder and
// renames it at the end; a crash or a kill leaves it behind. Removes such files in the
// part-file folder of `targetFolder` that no running copy of the program claims (a
// download keeps its part file claimed while it runs, however slowly its bytes come),
// and nothing else. Returns how many were removed.
int RemoveStaleDownloads(const QString& targetFolder);

// Why a request that carries the token may not go to `address`: it must be https,
// unless its host is this computer (a local stand-in). Empty when it may. The window
// checks the service's base address with it at start; the client refuses every such
// request to an address it names, without sending anything.
QString ApiAddressProblem(const QString& address);

// The body of a response as text: UTF-8 unless the response declares another charset
// that Qt can decode.
QString DecodeResponseBody(const HttpResponse& response);

// The service's own explanation of an error answer: the "detail" of its problem
// document (or its "title" when it has no detail), trimmed and at most
// kMaxProblemDetailSize characters. Empty when the body is no such document.
inline constexpr qsizetype kMaxProblemDetailSize = 1000;
QString ProblemDetail(const HttpResponse& response);

} // namespace larkspan
