/*
 * Keeps one AppGlobals in a function-local static, built on first use; SetGlobals overwrites it
 * whole, and references from Globals then show the new values.
 */
#include "app_globals.h"

#include "replicate/text_tools.h"

namespace larkspan {
namespace {

AppGlobals& Storage() {
    static AppGlobals values;
    return values;
}

} // namespace

const AppGlobals& Globals() {
    return Storage();
}

void SetGlobals(const AppGlobals& values) {
    Storage() = values;
}

QString HelpSlug(const QString& productName) {
    return AsciiLower(productName).replace(QLatin1Char(' '), QLatin1Char('-'));
}

} // namespace larkspan
