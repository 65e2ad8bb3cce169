/*
 * Picks between two possible places for a shipped file by probing the disk on each call, so a
 * caller gets a path even when nothing exists there.
 */
#include "platform/shipped_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace larkspan {

QString ShippedFilePath(const QString& programFolder, const QString& name) {
    const QString beside = QDir(programFolder).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    // With "/usr/bin" and "license.txt", cleaning turns "/usr/bin/../share/larkspan/license.txt"
    // into "/usr/share/larkspan/license.txt".
    const QString installed =
        QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/larkspan/") + name));
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}

QString ShippedFilePath(const QString& name) {
    return ShippedFilePath(QCoreApplication::applicationDirPath(), name);
}

} // namespace larkspan
