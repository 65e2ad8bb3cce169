#include "replicate/curl_transport.h"

#include "replicate/curl_library.h"

#include "platform/build_settings.h"
#include "platform/save_file.h"
#include "platform/web_address.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

namespace larkspan {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl reads 16 KiB at a time unless told otherwise; a large download then costs
// many more reads and write calls than the file needs. With 512 KiB a loopback
// download keeps up with the curl command; the buffer's pages are only touched as
// far as a read fills them, so a small answer costs no more memory than before.
constexpr long kReceiveBufferBytes = 512 * 1024;
// libcurl hands the body over in pieces of 16 KiB at most; a download goes to its file
// in writes of this size instead, one system call where there would be 8. (Larger
// writes made plain HTTP faster still but HTTPS slower, on loopback.)
constexpr qsizetype kFileWriteBytes = 128 * 1024;

struct EasyDeleter {
    void operator()(CURL* curl) const { Curl().easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
};

// What the callbacks of one transfer share.
struct Transfer {
    CURL* curl = nullptr;
    QByteArray body;
    qint64 maxBodyBytes = 0;
    bool bodyTooLarge = false;
    QFile* sink = nullptr;
    QByteArray sinkPending; // received, not yet written to the sink
    bool sinkFailed = false;
    QString sinkError;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;
    int silenceMs = 0;
    bool silenceExpired = false;
    const std::atomic<bool>* abort = nullptr;
    bool aborted = false;
    const std::function<void(qint64, qint64)>* progress = nullptr;
    curl_off_t reported = 0; // body bytes last passed to `progress`
    const std::function<void(qint64, qint64)>* uploadProgress = nullptr;
    curl_off_t reportedSent = 0; // request bytes last passed to `uploadProgress`
    const std::function<bool(const char*, qsizetype)>* bodyReceived = nullptr;
    qint64 received = 0;         // response body bytes of the final response so far
    // Headers of the latest response (a redirect starts a new one).
    QByteArray retryAfter;
    QByteArray location;
};

// Writes what the sink has pending; false (and sinkFailed) when not all of it went.
bool WritePending(Transfer& transfer) {
    const qint64 pending = transfer.sinkPending.size();
    errno = 0;
    if (pending > 0 && transfer.sink->write(transfer.sinkPending) != pending) {
        transfer.sinkFailed = true;
        transfer.sinkError = FileWriteError(*transfer.sink, errno);
    }
    transfer.sinkPending.resize(0); // keeps its capacity for the next pieces
    return !transfer.sinkFailed;
}

bool AbortRequested(Transfer& transfer) {
    if (transfer.abort && transfer.abort->load(std::memory_order_relaxed))
        transfer.aborted = true;
    return transfer.aborted;
}

// True once the response whose body arrives is a 2xx one (redirects are never 2xx).
bool IsFinalSuccess(CURL* curl) {
    long status = 0;
    Curl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->lastActivity = Clock::now();
    // Any count other than `bytes` makes libcurl stop with a write error.
    if (AbortRequested(*transfer))
        return 0;
    if (transfer->maxBodyBytes > 0 && transfer->received + qint64(bytes) > transfer->maxBodyBytes) {
        transfer->bodyTooLarge = true;
        return 0;
    }
    transfer->received += qint64(bytes);
    if (transfer->bodyReceived && IsFinalSuccess(transfer->curl)) {
        if (!(*transfer->bodyReceived)(data, static_cast<qsizetype>(bytes))) {
            transfer->aborted = true;
            return 0;
        }
    } else if (transfer->sink) {
        transfer->sinkPending.append(data, static_cast<qsizetype>(bytes));
        if (transfer->sinkPending.size() >= kFileWriteBytes && !WritePending(*transfer))
            return 0; // any other count makes libcurl stop with a write error
    } else {
        transfer->body.append(data, static_cast<qsizetype>(bytes));
    }
    return bytes;
}

// The value of a header line when it is the header `name` (lower-case), else nothing.
std::optional<QByteArray> HeaderValue(const QByteArray& line, const char* name) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).trimmed().toLower() != name)
        return std::nullopt;
    return line.mid(colon + 1).trimmed();
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->lastActivity = Clock::now();
    if (AbortRequested(*transfer))
        return 0;
    const QByteArray line(data, static_cast<qsizetype>(bytes));
    if (line.startsWith("HTTP/")) {
        transfer->retryAfter.clear();
        transfer->location.clear();
    } else if (const auto value = HeaderValue(line, "retry-after")) {
        transfer->retryAfter = *value;
    } else if (const auto where = HeaderValue(line, "location")) {
        transfer->location = *where;
    }
    return bytes;
}

// Called by libcurl many times a second while bytes move and about once a second while
// the line is quiet. Ends the transfer once nothing has moved for the silence time-out,
// or once the abort flag is set. The silence clock only runs once the connection
// stands: connecting has its own time-out.
int WatchSilence(void* user, curl_off_t total, curl_off_t downloaded, curl_off_t uploadTotal,
                 curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (AbortRequested(*transfer))
        return 1;
    // A length announced above the bound is refused before its bytes arrive.
    if (transfer->maxBodyBytes > 0 && total > transfer->maxBodyBytes) {
        transfer->bodyTooLarge = true;
        return 1;
    }
    if (transfer->progress && downloaded != transfer->reported) {
        transfer->reported = downloaded;
        (*transfer->progress)(downloaded, total);
    }
    if (transfer->uploadProgress && uploaded != transfer->reportedSent) {
        transfer->reportedSent = uploaded;
        (*transfer->uploadProgress)(uploaded, uploadTotal);
    }
    const Clock::time_point now = Clock::now();
    curl_off_t pretransfer = 0;
    Curl().easy_getinfo(transfer->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer == 0 || uploaded != transfer->uploaded || downloaded != transfer->downloaded) {
        transfer->uploaded = uploaded;
        transfer->downloaded = downloaded;
        transfer->lastActivity = now;
        return 0;
    }
    const auto quiet =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->lastActivity);
    if (quiet.count() >= transfer->silenceMs) {
        transfer->silenceExpired = true;
        return 1;
    }
    return 0;
}

// Runs the transfer to its end, looking at the abort flag every kAbortCheckMs also while
// the line is silent (libcurl's own loop calls the progress callback only about once a
// second then).
constexpr int kAbortCheckMs = 100;

struct MultiDeleter {
    void operator()(CURLM* multi) const { Curl().multi_cleanup(multi); }
};

CURLcode Perform(CURL* curl, Transfer& transfer) {
    std::unique_ptr<CURLM, MultiDeleter> multi(Curl().multi_init());
    if (!multi || Curl().multi_add_handle(multi.get(), curl) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (Curl().multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = Curl().multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            }
            break;
        }
        if (AbortRequested(transfer)) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        Curl().multi_poll(multi.get(), nullptr, 0, kAbortCheckMs, nullptr);
    }
    Curl().multi_remove_handle(multi.get(), curl);
    return result;
}

// Why a transfer failed, in the words the user gets to see: ours where we ended it,
// libcurl's otherwise.
QString FailureMessage(const HttpRequest& request, const Transfer& transfer, CURLcode code,
                       const char* errorBuffer) {
    if (transfer.bodyTooLarge)
        return QStringLiteral("The answer is larger than %1 MiB and was not read.")
            .arg(request.maxBodyBytes / (1024 * 1024));
    if (code == CURLE_UNSUPPORTED_PROTOCOL && IsHttpsAddress(request.url) &&
        !transfer.location.isEmpty())
        return QStringLiteral("A redirect from https to \"%1\" was refused: what starts over "
                              "https goes on over https only.")
            .arg(QString::fromUtf8(transfer.location));
    if (transfer.silenceExpired)
        return QStringLiteral("Operation timed out after %1 milliseconds with no data received")
            .arg(request.responseTimeoutMs);
    if (errorBuffer[0] != '\0')
        return QString::fromLocal8Bit(errorBuffer);
    return QString::fromLatin1(Curl().easy_strerror(code));
}

bool IsSafeHeaderText(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// The system's CA bundle (the one libcurl uses by default) followed by the extra bundle.
// libcurl takes either a file or a blob, so both are joined into one blob.
bool LoadCaBundle(CURL* curl, const QString& extraFile, QByteArray& bundle, QString& error) {
    char* systemFile = nullptr;
    if (Curl().easy_getinfo(curl, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile) {
        QFile system(QFile::decodeName(systemFile));
        if (system.open(QIODevice::ReadOnly))
            bundle = system.readAll();
    }
    QFile extra(extraFile);
    if (!extra.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read the CA bundle \"%1\": %2")
                    .arg(extraFile, extra.errorString());
        return false;
    }
    bundle.append('\n');
    bundle.append(extra.readAll());
    return true;
}

} // namespace

// libcurl is opened by the first request, not here: making the transport costs nothing.
CurlTransport::CurlTransport() = default;

HttpResponse CurlTransport::Send(const HttpRequest& request) {
    HttpResponse response;
    if (!OpenCurl(response.errorMessage))
        return response;

    std::unique_ptr<CURL, EasyDeleter> easy(Curl().easy_init());
    if (!easy) {
        response.errorMessage = QStringLiteral("The HTTP client could not be created.");
        return response;
    }
    CURL* curl = easy.get();

    // A line break in a header value would start a header of its own.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        if (!IsSafeHeaderText(name) || !IsSafeHeaderText(value) || name.isEmpty()) {
            response.errorMessage =
                QStringLiteral("The request header \"%1\" contains a line break.")
                    .arg(QString::fromLatin1(name).simplified());
            return response;
        }
        if (name.compare("Expect", Qt::CaseInsensitive) == 0)
            hasExpect = true;
        // "Name;" is libcurl's way to send a header with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        headers.reset(Curl().slist_append(headers.release(), line.constData()));
    }
    // No "Expect: 100-continue" round trip before a POST body.
    if (request.method == "POST" && !hasExpect)
        headers.reset(Curl().slist_append(headers.release(), "Expect:"));

    QByteArray caBundle;
    const QString extraCaFile = ExtraCaFile();
    if (!extraCaFile.isEmpty() && !LoadCaBundle(curl, extraCaFile, caBundle, response.errorMessage))
        return response;

    QFile sink;
    Transfer transfer;
    transfer.curl = curl;
    transfer.silenceMs = request.responseTimeoutMs;
    transfer.abort = request.abort;
    transfer.maxBodyBytes = request.maxBodyBytes;
    if (request.progress)
        transfer.progress = &request.progress;
    if (request.uploadProgress)
        transfer.uploadProgress = &request.uploadProgress;
    if (request.bodyReceived)
        transfer.bodyReceived = &request.bodyReceived;
    if (!request.sinkPath.isEmpty()) {
        sink.setFileName(request.sinkPath);
        // Unbuffered: the transfer collects the pieces itself (WritePending).
        if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            response.errorMessage = QStringLiteral("Cannot create file \"%1\": %2")
                                        .arg(request.sinkPath, sink.errorString());
            return response;
        }
        transfer.sink = &sink;
        transfer.sinkPending.reserve(kFileWriteBytes + CURL_MAX_WRITE_SIZE);
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    Curl().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    Curl().easy_setopt(curl, CURLOPT_URL, url.constData());
    Curl().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty()) {
        curl_blob blob{caBundle.data(), static_cast<size_t>(caBundle.size()), CURL_BLOB_COPY};
        Curl().easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (request.httpOnly) {
        Curl().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        Curl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (request.maxRedirects > 0) {
        Curl().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        Curl().easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
        // What began over TLS never goes on in the clear.
        Curl().easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                           IsHttpsAddress(request.url) ? "https" : "http,https");
    }
    Curl().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(request.connectTimeoutMs));
    if (request.totalTimeoutMs > 0)
        Curl().easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
    Curl().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchSilence);
    Curl().easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    Curl().easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    Curl().easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    Curl().easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    Curl().easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (headers)
        Curl().easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        Curl().easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST")
            Curl().easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        Curl().easy_setopt(curl, CURLOPT_POST, 1L);
        Curl().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.body.size()));
        Curl().easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
    }

    const CURLcode code = Perform(curl, transfer);

    long status = 0;
    Curl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    char* contentType = nullptr;
    if (Curl().easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.charset = CharsetFromContentType(QByteArray(contentType));

    response.retryAfter = transfer.retryAfter;
    if (transfer.aborted) {
        if (transfer.sink)
            sink.close();
        response.aborted = true;
        response.errorMessage = kCanceledByUser;
        return response;
    }

    bool sinkOk = true;
    if (transfer.sink) {
        sinkOk = !transfer.sinkFailed && WritePending(transfer);
        sink.close();
        if (!sinkOk) {
            response.errorMessage = QStringLiteral("Cannot write to file \"%1\": %2")
                                        .arg(request.sinkPath, transfer.sinkError);
            return response;
        }
    }

    if (code != CURLE_OK) {
        response.bodyTooLarge = transfer.bodyTooLarge;
        response.silent = transfer.silenceExpired;
        response.errorMessage = FailureMessage(request, transfer, code, errorBuffer);
        return response;
    }

    response.completed = true;
    response.body = std::move(transfer.body);
    return response;
}

QByteArray CharsetFromContentType(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 ||
            parameter.left(equals).trimmed().compare("charset", Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

} // namespace larkspan
