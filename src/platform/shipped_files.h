#pragma once

#include <QString>

namespace larkspan {

// Files that ship with the program ("Languages", "license.txt") sit beside the
// executable in a build folder or an unpacked copy, and in "../share/larkspan/"
// relative to the executable's folder when the program is installed into a prefix
// (bin/ and share/larkspan/).
//
// Returns the path of `name` beside the executable when something exists there;
// otherwise the path in the installed data folder when something exists there;
// otherwise the path beside the executable, so that a missing file is looked for,
// and reported, where it always was.
QString ShippedFilePath(const QString& programFolder, const QString& name);

// The same for the running program's own folder (QCoreApplication::applicationDirPath).
QString ShippedFilePath(const QString& name);

} // namespace larkspan
