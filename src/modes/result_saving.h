#pragma once

#include <QString>

namespace larkspan {

// Copies a result file (the speech or the clip) to `target`, replacing a file that is
// there (the save dialog has asked before). The copy is written beside the target and
// renamed over it once complete, so a failed copy leaves the old file as it was.
// Throws larkspan::Error with the reason when the copy fails.
void CopyResultFile(const QString& source, const QString& target);

} // namespace larkspan
