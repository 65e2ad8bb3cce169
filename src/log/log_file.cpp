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
    // A buffered QSaveFile can miss a failed last flush and rename a cut-off file
    // into place; the platform helper writes unbuffered and checks every byte.
    QString error;
    if (!SaveFileAtomically(path, TextFileBytes(text), error))
        throw Error(FileError("Cannot write file", path, error));
}

void SaveDailyLogFile(const QString& path, const QStringList& lines) {
    SaveTextFile(path, JoinLogLines(lines));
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
