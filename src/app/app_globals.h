#pragma once

#include <QString>

namespace larkspan {

// Process-wide values. The main window sets them once while it is created; every
// other part of the program only reads them.
struct AppGlobals {
    QString CompanyName; // of the program file's version record
    QString ProductName; // of the program file's version record
    QString AppTitle;    // CompanyName + " - " + ProductName: the main window's caption
    QString AppVersion;  // "major.minor" of the file version, e.g. "1.7"
    QString DataFolder;  // settings.ini and the result files; ends with a separator
};

const AppGlobals& Globals();
void SetGlobals(const AppGlobals& values);

inline QString CompanyName() {
    return Globals().CompanyName;
}
inline QString ProductName() {
    return Globals().ProductName;
}
inline QString AppTitle() {
    return Globals().AppTitle;
}
inline QString AppVersion() {
    return Globals().AppVersion;
}
inline QString DataFolder() {
    return Globals().DataFolder;
}

// "Larkspan" -> "larkspan", "Big Tool" -> "big-tool": ASCII letters lower-cased and
// every blank replaced by "-". Used in the address of the online help page.
QString HelpSlug(const QString& productName);

} // namespace larkspan
