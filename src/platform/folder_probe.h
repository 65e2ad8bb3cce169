#pragma once

#include <QString>

namespace larkspan {

// True when a file can be created in `folder` (with or without a trailing separator).
// Creates "chk.tmp" there exclusively and removes it at once; a "chk.tmp" that already
// exists, a missing folder, a path that is a file or an empty path give false.
bool IsFolderWritable(const QString& folder);

} // namespace larkspan
