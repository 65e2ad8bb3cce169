#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

class QIODevice;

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

// The same for whatever `source` (an open file or buffer) has left to read, copied in
// pieces, so that a large file is never held in memory whole. A failed read of the
// source fails the save in the same way.
bool SaveStreamAtomically(const QString& path, QIODevice& source, QString& error);

// Appends `bytes` to the existing file at `path` and waits until they are on the disk
// (a data sync). The file is not created when it is missing. When not every byte can
// be written or synced, the file is cut back to its size before, false is returned
// and `error` receives the system's words.
bool AppendToFileDurably(const QString& path, const QByteArray& bytes, QString& error);

// Why a write to `file` fell short: the file's own error when it has one, else the
// system's words for `code` (errno after the write), else a general text. A short
// write (a full disk, a file size limit) sets no error of the file's own.
QString FileWriteError(const QFileDevice& file, int code);

// Call once at start. Past a file size limit (ulimit -f) the system would end the
// process with SIGXFSZ in the middle of a write; ignored, the write fails with "File
// too large" instead, and the program shows that like any other write error.
void IgnoreFileSizeLimitSignal();

} // namespace larkspan
