#pragma once

#include "replicate/http_transport.h"

namespace larkspan {

// The real transport, on libcurl: a fresh easy handle for every request, TLS always
// verified (the system CAs plus the bundle named by LARKSPAN_CA_FILE, when set),
// proxies taken from the environment the way libcurl reads them.
//
// The response time-out counts silence: the request fails when no byte has moved for
// that long, so a large download that keeps flowing is never cut off. Errors are
// reported in libcurl's own words, which the user gets to see.
class CurlTransport : public HttpTransport {
public:
    CurlTransport();
    HttpResponse Send(const HttpRequest& request) override;
};

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when
// there is none. "application/json; charset=UTF-8" gives "utf-8".
QByteArray CharsetFromContentType(const QByteArray& contentType);

} // namespace larkspan
