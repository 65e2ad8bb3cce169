#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

// The conversation log's text layout and the files it is kept in: one file per
// day, named after the local date, holding the log's lines separated by CR LF.
// Text files are written as UTF-8 without a byte-order mark and replaced
// atomically; they are read as UTF-8 first and, when that fails, with the
// default decoding (byte-order mark, else the system's code page).

namespace larkspan {

// "yyyy-MM-dd.txt" for the given date.
QString DailyLogFileName(const QDate& date);

// The folder, the path separator and DailyLogFileName(date). A trailing
// separator of the folder is kept as it is.
QString DailyLogPath(const QString& folder, const QDate& date);

// The lines separated by CR LF, with nothing after the last line.
QString JoinLogLines(const QStringList& lines);

// Splits a text into lines at CR LF, LF, CR and U+2028. A text that ends with a
// line break gets a last, empty line; an empty text gives no lines.
QStringList SplitLogLines(const QString& text);

// The text with every line break (CR LF, LF, CR, U+2028) turned into CR LF.
QString WithCrLfLineBreaks(const QString& text);

// Writes the text as UTF-8 without a byte-order mark, replacing the file
// atomically: on failure the previous file, if any, is left as it was.
// Throws larkspan::Error when the file cannot be written.
void SaveTextFile(const QString& path, const QString& text);

// Writes the log lines in the daily file layout (JoinLogLines) with SaveTextFile.
void SaveDailyLogFile(const QString& path, const QStringList& lines);

// True when the bytes are valid UTF-8 (a leading byte-order mark is allowed).
bool IsValidUtf8(const QByteArray& bytes);

// The default decoding: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE;
// otherwise the bytes are in the system's code page. No byte is dropped: a byte
// that the code page does not define becomes the character of the same number.
QString DecodeDefault(const QByteArray& bytes);

// Decodes the bytes as UTF-8 (skipping a byte-order mark) when they are valid
// UTF-8, otherwise with DecodeDefault.
QString DecodeText(const QByteArray& bytes);

// Decodes bytes in the named code page (an ICU converter name) without losing
// any byte; an unknown name decodes as Windows-1252.
QString DecodeCodePage(const QByteArray& bytes, const QByteArray& codePage);

// The code page used for text that is not UTF-8 and carries no byte-order mark:
// on Windows the ANSI code page; elsewhere the locale's character set, unless
// that is UTF-8 or plain ASCII, in which case Windows-1252.
QByteArray SystemCodePage();

// The code page chosen for a locale character set name (as nl_langinfo gives it).
QByteArray CodePageForLocaleCharset(const QByteArray& charset);

// Reads a whole text file and decodes it with DecodeText.
// Throws larkspan::Error when the file cannot be read.
QString ReadTextFile(const QString& path);

// Reads a log file and splits it into lines (ReadTextFile, SplitLogLines).
QStringList LoadLogText(const QString& path);

} // namespace larkspan
