#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Replacing a day's log file atomically, and clearing up after a copy of the program
// that was ended in the middle of it.
//
// The new bytes go to a file the name of which only this program gives, beside the day's
// file: its name, ".larkspan-save-" and six random letters or digits. Where the system
// offers it, the bytes are written into a file without a name first, which a kill takes
// away with the process; the file gets its temporary name only once every byte is on
// the disk, just before it is renamed over the day's file. The temporary file is locked
// (flock) from before it has a name until it is renamed or removed, so a running copy's
// file is never taken for a stale one.

namespace larkspan {

// The marker in the name of the temporary file of a day's log save.
inline constexpr char kDailyLogSaveMarker[] = ".larkspan-save-";

// Replaces the file at `path` with `bytes` (written in full and synced to the disk
// before the rename). On failure the old file stays as it was, no temporary file is
// left, false is returned and `error` receives the system's words.
bool SaveDailyLogFileAtomically(const QString& path, const QByteArray& bytes, QString& error);

// The file's bytes in pieces: calls `write` with each piece in order and returns false as
// soon as a call does. It may be asked to do so more than once.
using DailyLogPieces = std::function<bool(const std::function<bool(QByteArrayView piece)>& write)>;

// The same for bytes made piece by piece, so that a large file is never held whole.
bool SaveDailyLogFileAtomically(const QString& path, const DailyLogPieces& pieces, QString& error);

// True for the name of a temporary file that SaveDailyLogFileAtomically gives: a day's
// file name ("yyyy-MM-dd.txt"), the marker, and six letters or digits.
bool IsDailyLogSaveName(const QString& fileName);

// Removes from `folder` the temporary files of day's log saves that no running copy of
// the program holds: regular files of this user with such a name, not locked. Anything
// else is left alone. Returns how many files were removed.
int RemoveStaleDailyLogSaves(const QString& folder);

} // namespace larkspan
