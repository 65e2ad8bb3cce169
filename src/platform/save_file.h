#pragma once

#include <QByteArray>
#include <QString>

namespace larkspan {

// Replaces the file at `path` with `bytes` atomically: the bytes go to a temporary file
// beside it, which is renamed over the target only once every byte is written. On
// failure the old file is left as it was, no temporary file stays behind, false is
// returned and `error` receives the system's words.
//
// Use this instead of a plain buffered QSaveFile: QSaveFile does not notice that the
// last flush of its own buffer failed (a full disk, a file size limit) and renames the
// cut-off file into place.
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error);

// Call once at start. Past a file size limit (ulimit -f) the system would end the
// process with SIGXFSZ in the middle of a write; ignored, the write fails with "File
// too large" instead, and the program shows that like any other write error.
void IgnoreFileSizeLimitSignal();

} // namespace larkspan
