#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// The conversation log's text layout and the files it is kept in: one file per
// day, named after the local date, holding the log's lines separated by CR LF.
// Text files are written as UTF-8 without a byte-order mark and replaced
// atomically; they are read as UTF-8 first and, when that fails, with the
// default decoding (byte-order mark, else the system's code page).

namespace larkspan {

struct RegularFileRead;

// "yyyy-MM-dd.txt" for the given date.
QString DailyLogFileName(const QDate& date);

// The folder, the path separator and DailyLogFileName(date). A trailing
// separator of the folder is kept as it is.
QString DailyLogPath(const QString& folder, const QDate& date);

// The lines separated by CR LF, with nothing after the last line.
QString JoinLogLines(const QStringList& lines);

// The characters that end a line: CR LF, LF and CR always, and the Unicode line
// separator U+2028 as well unless only the log view's editor breaks count (the
// editor itself breaks lines at CR LF, LF and CR alone).
enum class LineBreaks { WithLineSeparator, EditorOnly };

// Splits a text into lines at CR LF, LF, CR and, by default, U+2028. A text that
// ends with a line break gets a last, empty line; an empty text gives no lines.
QStringList SplitLogLines(const QString& text, LineBreaks breaks = LineBreaks::WithLineSeparator);

// The text with every line break (CR LF, LF, CR, U+2028) turned into CR LF.
QString WithCrLfLineBreaks(const QString& text);

// Writes the text as UTF-8 without a byte-order mark, replacing the file
// atomically: on failure the previous file, if any, is left as it was. A text that
// begins with U+FEFF is the one exception: it is written after a byte-order mark,
// which reading takes away again, so the character survives every save.
// Throws larkspan::Error when the file cannot be written.
void SaveTextFile(const QString& path, const QString& text);

// Writes bytes to a file, replacing it atomically, as SaveTextFile does.
void SaveFileBytes(const QString& path, const QByteArray& bytes);

// The bytes SaveTextFile writes for the text.
QByteArray TextFileBytes(const QString& text);

// Writes the log lines in the daily file layout (JoinLogLines) with SaveTextFile.
void SaveDailyLogFile(const QString& path, const QStringList& lines);

// Replaces a day's log file by bytes already in its layout, atomically
// (SaveDailyLogFileAtomically). Throws larkspan::Error, worded as SaveTextFile's, when
// that fails; the file then holds what it held before.
void ReplaceDailyLogFile(const QString& path, const QByteArray& bytes);

// Replaces a day's log file by DailyLogFileBytes of a log view's whole text, made and
// written a piece at a time (the text is valid UTF-8 nearly always), so that a large
// log is not held twice.
void ReplaceDailyLogFileWithViewText(const QString& path, const QByteArray& viewUtf8);

// The daily file's bytes for a log view's whole text, given as the editor holds it
// (UTF-8): the same bytes that SaveDailyLogFile of the view's lines puts on disk,
// without splitting the text into lines first.
QByteArray DailyLogFileBytes(const QByteArray& viewUtf8);

// The bytes the daily file layout adds when UTF-8 text is appended at the end of a
// log view's text (whose file was written before): every line break of the editor
// (CR LF, LF, CR) becomes CR LF. When the text so far ends with CR, an LF at the start
// of the new text completes that line break, which the file already ends with.
QByteArray DailyLogBytesOfAppendedText(const QByteArray& utf8, bool textSoFarEndsWithCr);

// Appends bytes to an existing file and syncs them to the disk (AppendToFileDurably).
// Throws larkspan::Error, worded as SaveTextFile's, when that fails; the file then
// holds what it held before.
void AppendToTextFile(const QString& path, const QByteArray& bytes);

// The error text of a file that cannot be read, as ReadTextFile gives it.
QString FileReadErrorText(const QString& path, const RegularFileRead& read);

// Reads a whole text file and decodes it with LogTextFromBytes. Only a regular file is
// read: a folder, a FIFO or a device gives an error at once. Throws larkspan::Error
// when the file cannot be read.
QString ReadTextFile(const QString& path);

// The text of a text file's bytes: DecodeText (platform/text_decoding.h), which takes
// one leading byte-order mark away.
QString LogTextFromBytes(const QByteArray& bytes);

// Reads a log file and splits it into lines (ReadTextFile, SplitLogLines).
QStringList LoadLogText(const QString& path);

// A day's log file larger than this is loaded only when the user agrees: reading and
// showing it takes long (about 30 s for 200 MB).
inline constexpr qint64 kLargeDailyLogBytes = 50ll * 1024 * 1024;

// The question asked before a day's log file of `bytes` bytes at `path` is loaded.
QString LargeDailyLogQuestion(const QString& path, qint64 bytes);

} // namespace larkspan
