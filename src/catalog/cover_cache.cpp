/*
 * Decides where a cover is kept and whether its address may be fetched, and builds the bounded
 * request for it; nothing is sent or written here.
 */
#include "catalog/cover_cache.h"

#include "platform/web_address.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace larkspan {

QString CoverCacheFolder() {
    QString root = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored like an empty one, since it would make the folder
    // depend on the working directory.
    if (root.isEmpty() || !QDir::isAbsolutePath(root))
        root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir::cleanPath(root) + QStringLiteral("/ZORVANE/Larkspan/covers/");
}

QString CoverCachePath(const QString& url) {
    // The same address gives the same name each time, 64 hex digits, so a kept cover is found
    // again without an index.
    const QByteArray hash =
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return CoverCacheFolder() + QString::fromLatin1(hash) + QStringLiteral(".png");
}

QString CoverAddressProblem(const QString& url, const QString& apiBase) {
    if (!IsWebAddress(url))
        return QStringLiteral("The cover \"%1\" is no web address.").arg(url);
    // Plain http needs both addresses on this computer; a remote API base cannot point the window
    // at a local http server.
    if (IsHttpsAddress(url) || (IsLoopbackAddress(url) && IsLoopbackAddress(apiBase)))
        return QString();
    return QStringLiteral("The cover \"%1\" is not an https address.").arg(url);
}

HttpRequest CoverRequest(const QString& url, const std::atomic<bool>* abort) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.httpOnly = true;
    request.maxRedirects = 5;
    request.responseTimeoutMs = kCoverSilenceMs;
    request.maxBodyBytes = kMaxCoverBytes;
    request.abort = abort;
    return request;
}

} // namespace larkspan
