#include "platform/web_address.h"

#include <QUrl>

namespace larkspan {

bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // QUrl keeps the scheme in lower case, however it was written.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace larkspan
