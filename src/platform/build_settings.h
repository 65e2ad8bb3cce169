#pragma once

#include <QString>
#include <QStringList>

// Settings of the build that name the outside endpoints. Each is compiled in from a
// CMake cache variable and can be replaced at run time by an environment variable,
// so tests and the demo can point the program at a local stand-in service.
namespace larkspan {

QString ReplicateApiBase(); // LARKSPAN_API_BASE, e.g. "https://api.replicate.com"
QString ReplicateWebBase(); // LARKSPAN_WEB_BASE, e.g. "https://replicate.com"
QString HelpBaseAddress();  // LARKSPAN_HELP_BASE
QString MakerHost();        // LARKSPAN_MAKER_HOST, a host name (optionally host:port)

// The domains under which a host may get the API token with an answer stream, besides
// the API base's own host (CMake cache variable StreamTokenDomains, comma-separated;
// by default the service's two domains). Compiled in only: no environment override.
QStringList StreamTokenDomains();

// The service's web domain name, derived from ReplicateWebBase ("replicate.com"),
// used in captions and messages.
QString ServiceDomainName();

// LARKSPAN_CA_FILE: an extra CA bundle that TLS trusts besides the system CAs.
// Empty when not set.
QString ExtraCaFile();

// LARKSPAN_DATA_DIR: replaces the data folder choice when set. Empty when not set.
QString DataDirOverride();

// LARKSPAN_TOKEN_ENTRY: name of the token's entry in the secret store.
QString TokenEntryName();

} // namespace larkspan
