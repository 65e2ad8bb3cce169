#pragma once

// The stand-in service over HTTPS on loopback, signed by the test CA.

#include "standin/standin_server.h"

#include <QByteArray>
#include <QString>

namespace larkspan::test {

// Has the program trust the test CA, then starts `server` over HTTPS with the test
// certificate. On failure, `server.LastError()` says why.
inline bool StartOverHttps(standin::StandinServer& server) {
    qputenv("LARKSPAN_CA_FILE", QByteArray(LARKSPAN_TEST_CERT_DIR) + "/ca.pem");
    return server.Start(standin::Scheme::Https, QStringLiteral(LARKSPAN_TEST_CERT_DIR));
}

} // namespace larkspan::test
