/*
 * Keeps uploaded files in memory and serves them back by id. An upload passes the token check, is
 * read from the multipart form, and gets its id and address under the mutex before it joins the
 * shared list and is described to the client as JSON. A later fetch looks the id up in that list.
 * Both handlers take their fault first and send their answer only after releasing the mutex.
 */
#include "standin_impl.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace larkspan::standin {
namespace {

// Needs `id` and `address` filled in already, since both go into the JSON. The checksums are
// computed from the stored bytes, the etag repeats the MD5 in hex, and the expiry is one day after
// the call.
QByteArray FileObject(const UploadedFile& file) {
    const QByteArray md5 = QCryptographicHash::hash(file.content, QCryptographicHash::Md5).toHex();
    const QByteArray sha256 =
        QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex();
    const QString expires = QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODateWithMs);
    QByteArray out = "{";
    out += "\"id\":" + JsonString(file.id);
    out += ",\"name\":" + JsonString(file.fileName);
    out += ",\"content_type\":" + JsonString(QString::fromUtf8(file.contentType));
    out += ",\"size\":" + QByteArray::number(file.content.size());
    out += ",\"etag\":" + JsonString(QString::fromLatin1(md5));
    out += ",\"checksums\":{\"sha256\":" + JsonString(QString::fromLatin1(sha256));
    out += ",\"md5\":" + JsonString(QString::fromLatin1(md5)) + "}";
    out += ",\"metadata\":{}";
    out += ",\"created_at\":" + JsonString(NowText());
    out += ",\"expires_at\":" + JsonString(expires);
    out += ",\"urls\":{\"get\":" + JsonString(file.address) + "}";
    out += "}";
    return out;
}

} // namespace

// The file store takes one file per request, in the multipart part "content".
void StandinServer::Impl::HandleUpload(const httplib::Request& req, httplib::Response& res) {
    // Taken before the token check, so a refused request also uses up one count of the fault.
    const Fault fault = TakeFault(Route::Upload);
    if (const int refused = CheckAuth(req, false); refused != 0) {
        DeliverProblem(res, refused, fault);
        return;
    }
    // The check for an empty form also makes the begin() below valid.
    if (!req.is_multipart_form_data() || req.files.empty()) {
        DeliverBytes(
            res, 400, "application/problem+json",
            R"({"title":"Bad request","detail":"Expected a multipart form with a file","status":400})",
            fault);
        return;
    }
    // The first part, whatever its name: a client that names it wrongly shows in partName.
    const auto named = req.files.find("content");
    const httplib::MultipartFormData& part =
        named != req.files.end() ? named->second : req.files.begin()->second;
    UploadedFile file;
    file.requestContentType = QByteArray::fromStdString(req.get_header_value("Content-Type"));
    file.partName = QByteArray::fromStdString(part.name);
    file.fileName = QString::fromStdString(part.filename);
    file.contentType = QByteArray::fromStdString(part.content_type);
    file.content = QByteArray::fromStdString(part.content);
    QByteArray answer;
    {
        // The id, the address and the append share one lock, as the Locked helpers require. The
        // answer is built before the move empties `file`. The upload stays recorded even when the
        // fault then spoils the response.
        std::lock_guard lock(mutex);
        file.id = NewIdLocked();
        file.address = BaseUrlLocked() + QStringLiteral("/v1/files/") + file.id;
        answer = FileObject(file);
        uploads.append(std::move(file));
    }
    // Outside the lock, because Deliver may lock the same mutex in Pause or Stopping.
    DeliverBytes(res, 201, "application/json", answer, fault);
}

// The uploaded bytes, without a token: the models fetch their inputs from here.
void StandinServer::Impl::HandleUploaded(httplib::Response& res, const QString& id) {
    const Fault fault = TakeFault(Route::File);
    // A copy, so the bytes stay valid once the lock is gone and other requests change the list.
    std::optional<UploadedFile> found;
    {
        std::lock_guard lock(mutex);
        for (const UploadedFile& file : uploads) {
            if (file.id == id) {
                found = file;
            }
        }
    }
    if (!found) {
        DeliverProblem(res, 404, fault);
        return;
    }
    // An upload whose part named no content type is served as plain bytes.
    const std::string type = found->contentType.isEmpty() ? "application/octet-stream"
                                                          : found->contentType.toStdString();
    DeliverBytes(res, 200, type, found->content, fault);
}

} // namespace larkspan::standin
