#pragma once

#include "platform/folder_probe.h"

#include <QString>

namespace larkspan {

// The user's per-user application-data folder, without a trailing separator.
// Linux: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
// Windows: the roaming application-data folder (%APPDATA%).
QString PerUserDataFolder();

// Chooses the folder that holds "settings.ini" and the result files; the result always
// ends in "/".
// - LARKSPAN_DATA_DIR set: that folder (created when missing).
// - `programFolder` (the folder of the client's own file) when IsFolderWritable.
// - else PerUserDataFolder() / companyName / productName; each level is created when
//   missing, and a level that exists or cannot be created is passed over quietly.
QString ChooseDataFolder(const QString& programFolder, const QString& companyName,
                         const QString& productName);

} // namespace larkspan
