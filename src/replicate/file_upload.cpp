/*
 * Sends a local file to the service's file store and returns the web address the service gives for
 * it. UploadFile reads the whole file into memory, MultipartFileBody wraps it as a one-part form,
 * SendApiRequest sends it with the token, and UploadAddress picks the address out of the answer. A
 * failure gives nullopt; those found here are shown to the user first, while a failed transfer is
 * left to SendApiRequest to report.
 */
#include "replicate/file_upload.h"

#include "platform/build_settings.h"
#include "platform/regular_file.h"
#include "platform/web_address.h"
#include "replicate/prediction_client.h"
#include "replicate/progress_reports.h"
#include "replicate/text_tools.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>

#include <cerrno>
#include <memory>

namespace larkspan {
namespace {

const QString kErrorCaption = QStringLiteral("ERROR");

// Sixteen random bytes become 32 hex digits, so a boundary is 41 characters long.
QByteArray NewBoundary() {
    QByteArray random(16, '\0');
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return "larkspan-" + random.toHex();
}

// A file name as a quoted form-data parameter: the quote and line breaks are
// percent-encoded, as browsers send them; everything else is sent as UTF-8.
QByteArray QuotedFileName(const QString& name) {
    // The name must not break out of its quotes or its header line: a"b.png is sent as
    // "a%22b.png".
    QByteArray bytes = name.toUtf8();
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

QString UploadAddress(const HttpResponse& response) {
    rapidjson::Document document;
    const rapidjson::Value* urls = nullptr;
    QString address;
    // The address is read from "get" inside "urls". Each test needs the one before it, and an
    // answer that fails any of them gives an empty string.
    if (ParseJsonDocument(DecodeResponseBody(response), document) &&
        JsonTryGetObject(document, QStringLiteral("urls"), urls) &&
        JsonTryGetText(*urls, QStringLiteral("get"), address) && IsWebAddress(address))
        return address;
    return QString();
}

} // namespace

MultipartBody MultipartFileBody(const QString& fileName, const QByteArray& contentType,
                                const QByteArray& content) {
    QByteArray boundary = NewBoundary();
    // A boundary inside the content would end the part early, so new ones are drawn until one does
    // not occur there.
    while (content.contains(boundary))
        boundary = NewBoundary();
    MultipartBody body;
    body.contentType = "multipart/form-data; boundary=" + boundary;
    // The 512 extra bytes make room for the form's own lines, so the content is normally appended
    // without moving the buffer; a very long file name just makes it grow.
    body.bytes.reserve(content.size() + 512);
    body.bytes += "--" + boundary + "\r\n";
    body.bytes +=
        "Content-Disposition: form-data; name=\"content\"; filename=" + QuotedFileName(fileName) +
        "\r\n";
    body.bytes += "Content-Type: " + contentType + "\r\n\r\n";
    body.bytes += content;
    // The CR LF before the boundary belongs to the delimiter, not to the file; the final "--"
    // closes the form.
    body.bytes += "\r\n--" + boundary + "--\r\n";
    return body;
}

std::optional<QString> PredictionClient::UploadFile(const QString& token, const QString& path,
                                                    int* answeredStatus) {
    // Set first, so that 0 tells the caller no HTTP answer came, whichever early return is taken.
    if (answeredStatus)
        *answeredStatus = 0;
    // Only a regular file: a FIFO or a device chosen by mistake would never end.
    const RegularFileRead file = ReadRegularFile(path);
    if (!file.Ok()) {
        const QString reason =
            file.result == RegularFileRead::Result::Missing ? qt_error_string(ENOENT) : file.error;
        messages_.ShowMessage(QStringLiteral("Cannot read file \"%1\": %2").arg(path, reason),
                              kErrorCaption, MessageDisplay::Icon::Error);
        return std::nullopt;
    }
    const QByteArray& content = file.bytes;
    // Judged by the extension alone, without looking at the content; an unknown extension gives
    // application/octet-stream.
    const QByteArray contentType =
        QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    const MultipartBody body = MultipartFileBody(QFileInfo(path).fileName(), contentType, content);

    HttpRequest request =
        NewApiRequest("POST", ReplicateApiBase() + QStringLiteral("/v1/files"), token);
    request.headers.append(qMakePair(QByteArray("Content-Type"), body.contentType));
    request.body = body.bytes;
    // A large file on a slow line takes long in all while its bytes keep flowing: only
    // silence ends it, as for a download.
    request.totalTimeoutMs = 0;
    // Shared with the transfer's thread, which reports while this one waits in Send.
    std::shared_ptr<ProgressReports> reports;
    if (uploadProgress_) {
        reports = std::make_shared<ProgressReports>(uploadProgress_);
        request.uploadProgress = [reports](qint64 sent, qint64 total) {
            reports->Arrived(sent, total);
        };
    }
    const std::optional<HttpResponse> response = SendApiRequest(request);
    if (!response)
        return std::nullopt;
    if (answeredStatus)
        *answeredStatus = response->status;
    if (reports) {
        // Both sizes are those of the whole form, which is a little larger than the file.
        reports->total = request.body.size();
        reports->Complete(request.body.size());
    }
    if (response->status < 200 || response->status > 299) {
        messages_.ShowDetailedMessage(
            QStringLiteral("The file \"%1\" could not be uploaded.\r\rHTTP "
                           "response code: %2")
                .arg(path)
                .arg(response->status),
            ProblemDetail(*response), QStringLiteral("WARNING"), MessageDisplay::Icon::Warning);
        return std::nullopt;
    }
    const QString address = UploadAddress(*response);
    if (address.isEmpty()) {
        messages_.ShowMessage(
            QStringLiteral("The service took the file \"%1\" but gave no web address for it.")
                .arg(path),
            kErrorCaption, MessageDisplay::Icon::Error);
        return std::nullopt;
    }
    return address;
}

} // namespace larkspan
