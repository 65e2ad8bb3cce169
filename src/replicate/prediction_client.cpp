/*
 * Talks to the prediction service and downloads files from web addresses. Calls that carry the
 * token are built by NewApiRequest and go through SendApiRequest, which checks the address, sends,
 * and shows a failed transfer to the user; its callers deal with the HTTP status themselves.
 * DownloadToFile goes another way: it sends no token, allows redirects and throws Error instead of
 * showing messages. Its body lands in a claimed part file that is renamed at the end, and
 * RemoveStaleDownloads is there for part files left behind.
 */
#include "replicate/prediction_client.h"

#include "platform/build_settings.h"
#include "platform/error.h"
#include "platform/file_claim.h"
#include "platform/web_address.h"
#include "replicate/progress_reports.h"
#include "replicate/retry_after.h"
#include "replicate/text_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>

#include <memory>

namespace larkspan {
namespace {

const QString kWarningCaption = QStringLiteral("WARNING");
// The name of a download in progress: the target's name, QTemporaryFile's six random
// letters or digits, ".part".
const QString kPartialSuffix = QStringLiteral(".XXXXXX.part");
const QString kPartialFolderName = QStringLiteral(".larkspan-downloads");
// Has to match the names kPartialSuffix leads to, such as "out.png.a1B2c3.part"; if the two drift
// apart, clean-up no longer recognizes leftover files.
const QRegularExpression kPartialName(QStringLiteral("^.+\\.[A-Za-z0-9]{6}\\.part$"));
const QString kErrorCaption = QStringLiteral("ERROR");

QString StatusMessage(int status) {
    return QStringLiteral("HTTP response code: ") + QString::number(status);
}

// The address of the prediction `id`. The id comes from the service: it must stay one
// path segment, so "/", "?", "#" and even dots (which would make "." or ".." segments)
// are percent-encoded.
QString PredictionUrl(const QString& id) {
    // An id of "a/b.c" becomes "a%2Fb%2Ec". The dot is asked for by name because percent-encoding
    // leaves it alone by default.
    return ReplicateApiBase() + QStringLiteral("/v1/predictions/") +
           QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArray(), "."));
}

QByteArray AuthorizationValue(const QString& token) {
    return "Token " + token.toUtf8();
}

// Creates the part file of a download to `path` and claims it. Another copy's clean-up
// may clear the file away between its creation and the claim: a new one is made then.
std::unique_ptr<QTemporaryFile> CreatePartialFile(const QString& path, FileClaim& claim) {
    // Made inside the target's folder, never the target's folder itself.
    const QDir targetFolder = QFileInfo(path).absoluteDir();
    const QString folder = PartialDownloadsFolder(targetFolder.path());
    // mkdir makes a single level, so a missing target folder is not created but reported as
    // ENOENT. When the target is there and the folder inside it cannot be made, the message is
    // that of EACCES.
    if (!targetFolder.exists() ||
        (!QFileInfo(folder).isDir() && !targetFolder.mkdir(kPartialFolderName)))
        throw Error(QStringLiteral("Cannot create file \"%1\": %2")
                        .arg(path, qt_error_string(targetFolder.exists() ? EACCES : ENOENT)));
    const QString pattern = QDir(folder).filePath(QFileInfo(path).fileName() + kPartialSuffix);
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto partial = std::make_unique<QTemporaryFile>(pattern);
        if (!partial->open())
            throw Error(
                QStringLiteral("Cannot create file \"%1\": %2").arg(path, partial->errorString()));
        // QTemporaryFile creates files for the owner alone, and the later rename keeps the
        // permissions, so they are widened here for the finished download.
        partial->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ReadGroup | QFileDevice::ReadOther);
        partial->close();
        // When the claim fails, `partial` goes out of scope and the next round makes a file with a
        // new random name; three failures in a row end in the error below.
        if (claim.Take(partial->fileName()))
            return partial;
    }
    throw Error(
        QStringLiteral("Cannot create file \"%1\": its part file was taken away").arg(path));
}

// Removes whatever file sits at `path`, so that a failed download cannot leave an
// earlier result there to be taken for this one.
void RemoveExistingFile(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which still occupies the name.
    // remove() takes away the link itself, not what it points to.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw Error(QStringLiteral("Cannot replace file \"%1\": %2").arg(path, file.errorString()));
}

} // namespace

PredictionClient::PredictionClient(HttpTransport& transport, MessageDisplay& messages,
                                   int connectTimeoutMs, int responseTimeoutMs)
    : transport_(transport), messages_(messages), connectTimeoutMs_(connectTimeoutMs),
      responseTimeoutMs_(responseTimeoutMs) {}

HttpRequest PredictionClient::NewRequest(const QByteArray& method, const QString& url) const {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.connectTimeoutMs = connectTimeoutMs_;
    request.responseTimeoutMs = responseTimeoutMs_;
    request.httpOnly = true;
    request.abort = abort_;
    return request;
}

HttpRequest PredictionClient::NewApiRequest(const QByteArray& method, const QString& url,
                                            const QString& token) const {
    HttpRequest request = NewRequest(method, url);
    // maxRedirects stays at 0, so the token is not carried on to an address named by a redirect; a
    // 3xx answer comes back as it is.
    request.headers = {{"Authorization", AuthorizationValue(token)}};
    // A service that trickles a byte now and then never falls silent: the whole
    // exchange is bounded too.
    request.totalTimeoutMs = responseTimeoutMs_;
    request.maxBodyBytes = kMaxAnswerBytes;
    return request;
}

std::optional<HttpResponse> PredictionClient::SendApiRequest(const HttpRequest& request) {
    const QString problem = ApiAddressProblem(request.url);
    if (!problem.isEmpty()) {
        messages_.ShowMessage(problem, kErrorCaption, MessageDisplay::Icon::Error);
        return std::nullopt;
    }
    HttpResponse response = transport_.Send(request);
    if (!response.completed) {
        // Staying quiet takes all three: the silent notice is chosen, the transport reports an
        // abort, and the flag is still set. A time-out or a lost connection is therefore shown
        // even in silent mode.
        const bool endedOnPurpose = abortNotice_ == AbortNotice::Silent && response.aborted &&
                                    abort_ && abort_->load();
        if (!endedOnPurpose)
            messages_.ShowMessage(response.errorMessage, kErrorCaption,
                                  MessageDisplay::Icon::Error);
        return std::nullopt;
    }
    // Any HTTP status counts as an answer here, 404 and 500 included.
    return response;
}

TReplicateResponse PredictionClient::CreatePrediction(const QString& endpoint, const QString& token,
                                                      const QString& body) {
    TReplicateResponse result;
    HttpRequest request = NewApiRequest("POST", endpoint, token);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = body.toUtf8();

    const std::optional<HttpResponse> answered = SendApiRequest(request);
    if (!answered)
        return result;
    const HttpResponse& response = *answered;
    result.httpStatus = response.status;

    // Only 201 counts as created; even a 200 goes to the warning in the last branch.
    if (response.status == 201) {
        result.FResponse = DecodeResponseBody(response);
        // A body that is not a JSON object starts nothing; that is not worth a message.
        rapidjson::Document document;
        if (ParseJsonDocument(result.FResponse, document) && document.IsObject()) {
            QString text;
            if (JsonTryGetText(document, QStringLiteral("status"), text))
                result.FStatus = AsciiLower(text);
            if (JsonTryGetText(document, QStringLiteral("id"), text))
                result.FID = text;
        }
    } else if (response.status == 402) {
        messages_.ShowDetailedMessage(StatusMessage(402) + QStringLiteral("\r\rPayment Required!"),
                                      ProblemDetail(response), kWarningCaption,
                                      MessageDisplay::Icon::Warning);
    } else {
        messages_.ShowDetailedMessage(StatusMessage(response.status), ProblemDetail(response),
                                      kWarningCaption, MessageDisplay::Icon::Warning);
        result.FResponse = DecodeResponseBody(response);
    }
    result.FResponse = TrimText(result.FResponse);
    return result;
}

PredictionClient::Fetched PredictionClient::FetchPredictionAndStatus(const QString& token,
                                                                     const QString& id) {
    return FetchApiAddress(token, PredictionUrl(id));
}

PredictionClient::Fetched PredictionClient::FetchApiAddress(const QString& token,
                                                            const QString& address) {
    const std::optional<HttpResponse> response =
        SendApiRequest(NewApiRequest("GET", address, token));
    Fetched fetched;
    if (!response) {
        // The marker takes the place of the answer's text, and the status keeps its default.
        // SendApiRequest has already told the user, unless the abort was meant to be silent.
        fetched.text = kFetchErrorMarker;
        return fetched;
    }
    // Both captures are references to locals, so heavyWork_ must have finished the decoding before
    // it returns.
    const auto decode = [&fetched, &response] {
        fetched.text = TrimText(DecodeResponseBody(*response));
    };
    if (heavyWork_ && response->body.size() >= kLargeAnswerBytes)
        heavyWork_(decode);
    else
        decode();
    // The status is passed on without being judged: an error answer's text goes back to the
    // caller, and no message is shown for it.
    fetched.status = response->status;
    fetched.retryAfterMs = RetryAfterMs(response->retryAfter, QDateTime::currentDateTimeUtc());
    return fetched;
}

QString PredictionClient::FetchPrediction(const QString& token, const QString& id) {
    return FetchPredictionAndStatus(token, id).text;
}

bool PredictionClient::CancelPrediction(const QString& token, const QString& id) {
    const QString url = PredictionUrl(id) + QStringLiteral("/cancel");
    const std::optional<HttpResponse> response = SendApiRequest(NewApiRequest("POST", url, token));
    if (!response)
        return false;
    // Any 2xx will do and its body is not read, so true means the service accepted the request,
    // not that the prediction has already stopped.
    if (response->status < 200 || response->status > 299) {
        messages_.ShowDetailedMessage(StatusMessage(response->status), ProblemDetail(*response),
                                      kWarningCaption, MessageDisplay::Icon::Warning);
        return false;
    }
    return true;
}

void PredictionClient::DownloadToFile(const QString& url, const QString& path, qint64 maxBytes,
                                      const QString& what) {
    // Comes before the address check, so that even a refused address leaves no earlier result in
    // place.
    RemoveExistingFile(path);
    if (!IsWebAddress(url))
        throw Error(QStringLiteral("Only http and https addresses can be downloaded: %1").arg(url));

    // The body goes into a part file and takes the target's name only when the whole
    // download has succeeded; otherwise the part file is removed when `partial` goes out
    // of scope, before the claim is let go.
    FileClaim claim;
    const std::unique_ptr<QTemporaryFile> partial = CreatePartialFile(path, claim);
    const QString partialPath = partial->fileName();

    // NewRequest adds no Authorization header, so neither the file's host nor a redirect target
    // receives the token.
    HttpRequest request = NewRequest("GET", url);
    request.sinkPath = partialPath;
    request.maxRedirects = kMaxDownloadRedirects;
    request.maxBodyBytes = maxBytes;
    // Shared with the transfer's thread, which reports while this one waits in Send.
    std::shared_ptr<ProgressReports> reports;
    if (progress_) {
        reports = std::make_shared<ProgressReports>(progress_);
        request.progress = [reports](qint64 received, qint64 total) {
            reports->Arrived(received, total);
        };
    }

    const HttpResponse response = transport_.Send(request);
    // Tested before `completed`, which is false in this case too, so that the user reads the limit
    // and not the transport's wording. A maxBytes of 52428800 is shown as 50 MiB.
    if (response.bodyTooLarge)
        throw Error(QStringLiteral("The %1 was not kept: it is larger than %2 MiB, the most the "
                                   "program takes for one.")
                        .arg(what)
                        .arg(maxBytes / (1024 * 1024)));
    if (!response.completed)
        throw Error(response.errorMessage);
    // The body of an error answer has already gone into the part file; throwing here keeps it from
    // taking the target's name.
    if (response.status < 200 || response.status > 299)
        throw Error(StatusMessage(response.status));
    if (reports)
        reports->Complete(QFileInfo(partialPath).size());

    // QFile::rename does not overwrite, so whatever appeared at the path during the download has
    // to go first.
    RemoveExistingFile(path);
    // The static rename leaves `partial` holding the old name, so its automatic removal at the end
    // of the scope does not touch the finished file.
    if (!QFile::rename(partialPath, path))
        throw Error(QStringLiteral("Cannot create file \"%1\"").arg(path));
}

QString PartialDownloadsFolder(const QString& targetFolder) {
    return QDir(targetFolder).filePath(kPartialFolderName);
}

int RemoveStaleDownloads(const QString& targetFolder) {
    return RemoveUnclaimedFiles(PartialDownloadsFolder(targetFolder), kPartialName);
}

QString ApiAddressProblem(const QString& address) {
    // An empty result means the address may be used; SendApiRequest shows any other text and sends
    // nothing.
    if (IsHttpsAddress(address) || IsLoopbackAddress(address))
        return QString();
    return QStringLiteral("The request to \"%1\" was not sent: the token is sent over https "
                          "only (or to this computer). Please use an https address for the "
                          "service.")
        .arg(address);
}

QString ProblemDetail(const HttpResponse& response) {
    rapidjson::Document document;
    if (!ParseJsonDocument(DecodeResponseBody(response), document) || !document.IsObject())
        return QString();
    QString text;
    // A blank detail counts as missing: with a detail of " " and a title of "Not found", the
    // result is "Not found".
    if (!JsonTryGetText(document, QStringLiteral("detail"), text) || text.trimmed().isEmpty())
        JsonTryGetText(document, QStringLiteral("title"), text);
    text = text.trimmed();
    // The ellipsis counts toward the limit: if that were 10, a text of 12 characters would keep
    // its first 9 and end in the ellipsis.
    if (text.size() > kMaxProblemDetailSize)
        text = text.left(kMaxProblemDetailSize - 1) + QChar(0x2026);
    return text;
}

QString DecodeResponseBody(const HttpResponse& response) {
    // UTF-8 needs no lookup by name. A charset QStringDecoder does not know gives an invalid
    // decoder, and the body is then read as UTF-8, just like one with no declared charset.
    if (!response.charset.isEmpty() && response.charset != "utf-8" && response.charset != "utf8") {
        QStringDecoder decoder(response.charset.constData());
        if (decoder.isValid())
            return decoder.decode(response.body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(response.body);
}

} // namespace larkspan
