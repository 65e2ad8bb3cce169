/*
 * Looks each setting up in the environment at the moment it is asked for and falls back to the
 * compiled-in text. Nothing is cached, so a changed variable shows in the next call. The address
 * getters also strip trailing slashes, and the domain name for captions is derived from the web
 * address, so it follows an override of that.
 */
#include "build_settings.h"

#include <QUrl>

namespace larkspan {
namespace {

// A variable set to an empty text counts as not set, so an override cannot blank a setting.
QString FromEnvironment(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// Base addresses are joined with paths that start with "/", so a trailing slash
// in a configured value would double it.
QString WithoutTrailingSlash(QString address) {
    // A loop, since there may be several: "host//" becomes "host".
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

QString ReplicateApiBase() {
    return WithoutTrailingSlash(
        FromEnvironment("LARKSPAN_API_BASE", QStringLiteral(LARKSPAN_REPLICATE_API_BASE)));
}

QString ReplicateWebBase() {
    return WithoutTrailingSlash(
        FromEnvironment("LARKSPAN_WEB_BASE", QStringLiteral(LARKSPAN_REPLICATE_WEB_BASE)));
}

QString HelpBaseAddress() {
    return WithoutTrailingSlash(
        FromEnvironment("LARKSPAN_HELP_BASE", QStringLiteral(LARKSPAN_HELP_BASE_ADDRESS)));
}

QString MakerHost() {
    return FromEnvironment("LARKSPAN_MAKER_HOST", QStringLiteral(LARKSPAN_MAKER_HOST));
}

QStringList StreamTokenDomains() {
    QStringList domains;
    // Lower case and trimmed for plain comparison: "A.example, b.example" gives "a.example" and
    // "b.example".
    for (const QString& domain :
         QStringLiteral(LARKSPAN_STREAM_TOKEN_DOMAINS).split(QLatin1Char(','), Qt::SkipEmptyParts))
        domains << domain.trimmed().toLower();
    return domains;
}

QString ServiceDomainName() {
    // An address without a scheme parses with no host; it is then returned whole.
    const QString host = QUrl(ReplicateWebBase()).host();
    return host.isEmpty() ? ReplicateWebBase() : host;
}

QString ExtraCaFile() {
    return qEnvironmentVariable("LARKSPAN_CA_FILE");
}

QString DataDirOverride() {
    return qEnvironmentVariable("LARKSPAN_DATA_DIR");
}

QString TokenEntryName() {
    return FromEnvironment("LARKSPAN_TOKEN_ENTRY", QStringLiteral("ApiToken"));
}

} // namespace larkspan
