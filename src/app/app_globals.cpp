#include "app_globals.h"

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
    QString slug = productName;
    for (QChar& c : slug) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
        else if (c == QLatin1Char(' '))
            c = QLatin1Char('-');
    }
    return slug;
}

} // namespace larkspan
