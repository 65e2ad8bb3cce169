/*
 * Decides whether an answer stream's address may be opened and whether the API token may go to it,
 * then fills in the GET request. The decisions depend on their arguments alone, with no shared
 * state. NewStreamRequest asks StreamMayCarryToken itself but not StreamAddressProblem, so the
 * address has to be checked before the request is built.
 */
#include "replicate/stream_request.h"

#include "platform/web_address.h"

#include <QUrl>

namespace larkspan {
namespace {

// An address that QUrl's strict mode rejects gives an empty host, which IsAtOrUnder matches with
// nothing.
QString HostOf(const QString& address) {
    QString host = QUrl(address, QUrl::StrictMode).host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// An IPv4 or IPv6 address has no names under it.
bool IsIpAddress(const QString& host) {
    if (host.contains(QLatin1Char(':')))
        return true;
    for (const QChar c : host)
        if (c != QLatin1Char('.') && !c.isDigit())
            return false;
    return true;
}

// True when `host` is `domain` or a name under it.
bool IsAtOrUnder(const QString& host, const QString& domain) {
    // Two unreadable addresses both give an empty host; without this test they would compare equal
    // and the token would be sent.
    if (host.isEmpty() || domain.isEmpty())
        return false;
    if (host == domain)
        return true;
    return !IsIpAddress(domain) && host.endsWith(QLatin1Char('.') + domain);
}

} // namespace

QString StreamAddressProblem(const QString& url, const QString& apiBase) {
    if (!IsWebAddress(url))
        return QStringLiteral("The answer stream \"%1\" is no web address.").arg(url);
    if (IsHttpsAddress(url) || (IsLoopbackAddress(url) && IsLoopbackAddress(apiBase)))
        return QString();
    return QStringLiteral("The answer stream \"%1\" is not an https address.").arg(url);
}

bool StreamMayCarryToken(const QString& url, const QString& apiBase, const QStringList& domains) {
    const QString host = HostOf(url);
    if (IsAtOrUnder(host, HostOf(apiBase)))
        return true;
    for (QString domain : domains) {
        // Entries are bare host names rather than addresses, so they are normalised here instead
        // of through HostOf. One that ends up empty matches nothing.
        domain = domain.trimmed().toLower();
        if (domain.endsWith(QLatin1Char('.')))
            domain.chop(1);
        if (IsAtOrUnder(host, domain))
            return true;
    }
    return false;
}

HttpRequest NewStreamRequest(const QString& url, const QString& token, const QString& lastEventId,
                             const QString& apiBase, const QStringList& domains,
                             const std::atomic<bool>* abort) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.httpOnly = true;
    request.responseTimeoutMs = kStreamSilenceMs;
    request.maxBodyBytes = kMaxStreamBytes;
    request.abort = abort;
    using Header = QPair<QByteArray, QByteArray>;
    request.headers.append(Header("Accept", "text/event-stream"));
    request.headers.append(Header("Cache-Control", "no-store"));
    if (!token.isEmpty() && StreamMayCarryToken(url, apiBase, domains))
        request.headers.append(Header("Authorization", "Token " + token.toUtf8()));
    if (!lastEventId.isEmpty())
        request.headers.append(Header("Last-Event-ID", lastEventId.toUtf8()));
    return request;
}

} // namespace larkspan
