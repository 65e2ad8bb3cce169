/*
 * Settles on the data folder by taking the first place that applies, with the per-user folder as
 * the last resort. Paths are joined as plain text, so WithSeparator runs between levels as well as
 * on each returned value.
 */
#include "data_folder.h"

#include "platform/build_settings.h"

#include <QDir>

namespace larkspan {
namespace {

QString WithSeparator(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString PerUserDataFolder() {
#ifdef _WIN32
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return QDir::fromNativeSeparators(appData);
    return QDir::homePath() + QStringLiteral("/AppData/Roaming");
#else
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome))
        return QDir::cleanPath(dataHome);
    return QDir::homePath() + QStringLiteral("/.local/share");
#endif
}

QString ChooseDataFolder(const QString& programFolder, const QString& companyName,
                         const QString& productName) {
    const QString override = DataDirOverride();
    if (!override.isEmpty()) {
        QDir().mkpath(override);
        return WithSeparator(override);
    }
    if (IsFolderWritable(programFolder))
        return WithSeparator(programFolder);

    // Each level is made on its own; one that exists or cannot be made is passed over.
    QString folder = PerUserDataFolder();
    // mkdir makes a single level and fails when its parent is missing, so the base is made with
    // mkpath first. From "/home/u/.local/share" with names "A" and "B" the loop reaches
    // "/home/u/.local/share/A/B".
    QDir().mkpath(folder);
    for (const QString& level : {companyName, productName}) {
        folder = WithSeparator(folder) + level;
        QDir().mkdir(folder);
    }
    return WithSeparator(folder);
}

} // namespace larkspan
