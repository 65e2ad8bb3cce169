#include "log/log_file.h"

#include "platform/error.h"
#include "platform/regular_file.h"
#include "platform/save_file.h"
#include "platform/text_decoding.h"

#include <QDir>

#include <cerrno>

namespace larkspan {

namespace {

constexpr char16_t kLineSeparator = u'\u2028';
constexpr char16_t kByteOrderMark = u'\uFEFF';

QString FileError(const char* what, const QString& path, const QString& reason) {
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(path), reason);
}

} // namespace

QString DailyLogFileName(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

QString DailyLogPath(const QString& folder, const QDate& date) {
    return folder + QDir::separator() + DailyLogFileName(date);
}

QString JoinLogLines(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n"));
}

QStringList SplitLogLines(const QString& text, LineBreaks breaks) {
    const bool atLineSeparator = breaks == LineBreaks::WithLineSeparator;
    QStringList lines;
    if (text.isEmpty())
        return lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n' || (atLineSeparator && c == kLineSeparator)) {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QString WithCrLfLineBreaks(const QString& text) {
    return JoinLogLines(SplitLogLines(text));
}

QByteArray TextFileBytes(const QString& text) {
    // Reading takes a leading EF BB BF for the byte-order mark that editors write. A
    // text that itself begins with U+FEFF therefore gets the mark in front of it, so
    // that the character is read back as text, save after save.
    QByteArray bytes = text.toUtf8();
    if (text.startsWith(QChar(kByteOrderMark)))
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

void SaveTextFile(const QString& path, const QString& text) {
    SaveFileBytes(path, TextFileBytes(text));
}

void SaveFileBytes(const QString& path, const QByteArray& bytes) {
    // A buffered QSaveFile can miss a failed last flush and rename a cut-off file
    // into place; the platform helper writes unbuffered and checks every byte.
    QString error;
    if (!SaveFileAtomically(path, bytes, error))
        throw Error(FileError("Cannot write file", path, error));
}

void SaveDailyLogFile(const QString& path, const QStringList& lines) {
    SaveTextFile(path, JoinLogLines(lines));
}

QByteArray DailyLogBytesOfAppendedText(const QByteArray& utf8, bool textSoFarEndsWithCr) {
    QByteArray bytes;
    bytes.reserve(utf8.size() + utf8.size() / 16);
    const qsizetype n = utf8.size();
    qsizetype i = textSoFarEndsWithCr && n > 0 && utf8[0] == '\n' ? 1 : 0;
    for (; i < n; ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            bytes.append("\r\n", 2);
            if (c == '\r' && i + 1 < n && utf8[i + 1] == '\n')
                ++i;
        } else {
            bytes.append(c);
        }
    }
    return bytes;
}

QByteArray DailyLogFileBytes(const QByteArray& viewUtf8) {
    // The view's text is its bytes decoded as UTF-8; encoded again, bytes that were not
    // UTF-8 become U+FFFD as in the view's lines. Line breaks are single ASCII bytes,
    // so turning them into CR LF works on the bytes as it does on the characters.
    QByteArray bytes = DailyLogBytesOfAppendedText(Utf8Content(viewUtf8).toUtf8(), false);
    // As in TextFileBytes: a leading U+FEFF is text, kept behind a mark of its own.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

void AppendToTextFile(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!AppendToFileDurably(path, bytes, error))
        throw Error(FileError("Cannot write file", path, error));
}

QString ReadTextFile(const QString& path) {
    const RegularFileRead file = ReadRegularFile(path);
    if (file.result == RegularFileRead::Result::Missing)
        throw Error(FileError("Cannot open file", path, qt_error_string(ENOENT)));
    if (file.result == RegularFileRead::Result::CannotRead)
        throw Error(FileError("Cannot read file", path, file.error));
    if (!file.Ok())
        throw Error(FileError("Cannot open file", path, file.error));
    return LogTextFromBytes(file.bytes);
}

QString LogTextFromBytes(const QByteArray& bytes) {
    return DecodeText(bytes);
}

QStringList LoadLogText(const QString& path) {
    return SplitLogLines(ReadTextFile(path));
}

} // namespace larkspan
