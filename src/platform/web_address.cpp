#include "platform/web_address.h"

#include <QStringList>
#include <QUrl>

namespace larkspan {

bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // QUrl keeps the scheme in lower case, however it was written.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool IsHttpsAddress(const QString& address) {
    return QUrl(address).scheme() == u"https";
}

bool IsLoopbackAddress(const QString& address) {
    // QUrl writes an IPv6 host in its shortest form and lower-cases names.
    const QString host = QUrl(address, QUrl::StrictMode).host();
    if (host == u"localhost" || host == u"::1")
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts.first() != u"127")
        return false;
    for (const QString& part : parts) {
        bool number = false;
        if (part.isEmpty() || part.size() > 3 || part.toUInt(&number, 10) > 255 || !number)
            return false;
    }
    return true;
}

} // namespace larkspan
