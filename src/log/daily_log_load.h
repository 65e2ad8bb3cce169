#pragma once

#include "log/daily_log_writer.h"

#include <QString>

#include <optional>

namespace larkspan {

class TLogView;

// What loading a day's log file into the log view found.
struct DailyLogLoad {
    // The file's bytes are exactly the daily file layout of the view's new text
    // (DailyLogFileBytes), and `stamp` is the file's as it was read: the next answer
    // may be appended to the file.
    bool holdsViewText = false;
    std::optional<FileStamp> stamp;
};

// The size of the pieces a day's log file is read in.
inline constexpr qint64 kDailyLogLoadPieceBytes = 1 << 20;

// Loads the day's log file at `path` into the view, replacing its content, with the
// text that view.SetLines(LoadLogText(path)) gives (every line break, U+2028 included,
// becomes the editor's own). Valid UTF-8 is read and handed to the view in pieces,
// so that a large log is never held whole besides the editor's copy; other bytes are
// decoded as a whole as LoadLogText does. Throws larkspan::Error with ReadTextFile's
// texts when the file cannot be read: the view keeps its content when the file cannot
// be opened, and is left empty when reading fails on the way.
DailyLogLoad LoadDailyLogFile(const QString& path, TLogView& view);

} // namespace larkspan
