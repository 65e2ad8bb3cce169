#include "log/log_file.h"

#include "log/daily_log_save.h"

#include "platform/error.h"
#include "platform/regular_file.h"
#include "platform/save_file.h"
#include "platform/text_decoding.h"

#include <QDir>
#include <QLocale>

#include <cerrno>

namespace larkspan {

namespace {

constexpr char16_t kLineSeparator = u'\u2028';
constexpr char16_t kByteOrderMark = u'\uFEFF';
// The pieces a day's log is written in when it is rewritten.
constexpr qsizetype kPieceBytes = 1 << 20;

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
    SaveFileBytes(path, TextFileBytes(text));
}

void SaveFileBytes(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!SaveFileAtomically(path, bytes, error))
        throw Error(FileError("Cannot write file", path, error));
}

void SaveDailyLogFile(const QString& path, const QStringList& lines) {
    SaveTextFile(path, JoinLogLines(lines));
}

QByteArray DailyLogBytesOfAppendedText(const QByteArray& utf8, bool textSoFarEndsWithCr) {
    QByteArray bytes;
    bytes.reserve(utf8.size() + utf8.size() / 8);
    const char* next = utf8.constData();
    const char* const end = next + utf8.size();
    if (textSoFarEndsWithCr && next < end && *next == '\n')
        ++next;
    // The text between line breaks is copied as it is, a run at a time.
    while (next < end) {
        const char* lineEnd = next;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        bytes.append(next, lineEnd - next);
        if (lineEnd == end)
            break;
        bytes.append("\r\n", 2);
        const bool crLf = *lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n';
        next = lineEnd + (crLf ? 2 : 1);
    }
    return bytes;
}

QByteArray DailyLogFileBytes(const QByteArray& viewUtf8) {
    // The view's text is its bytes decoded as UTF-8; encoded again, bytes that were not
    // UTF-8 become U+FFFD as in the view's lines. Line breaks are single ASCII bytes,
    // so turning them into CR LF works on the bytes as it does on the characters.
    // Valid UTF-8 comes out of that as it went in, so it is not decoded at all.
    const QByteArray text = viewUtf8.isValidUtf8() ? viewUtf8 : Utf8Content(viewUtf8).toUtf8();
    QByteArray bytes = DailyLogBytesOfAppendedText(text, false);
    // As in SaveTextFile: a leading U+FEFF is text, kept behind a mark of its own.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

void ReplaceDailyLogFile(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!SaveDailyLogFileAtomically(path, bytes, error))
        throw Error(FileError("Cannot write file", path, error));
}

void ReplaceDailyLogFileWithViewText(const QString& path, const QByteArray& viewUtf8) {
    if (!viewUtf8.isValidUtf8()) {
        ReplaceDailyLogFile(path, DailyLogFileBytes(viewUtf8));
        return;
    }
    const DailyLogPieces pieces = [&viewUtf8](const auto& write) {
        // As in DailyLogFileBytes: a leading U+FEFF is text, kept behind a mark of its own.
        if (viewUtf8.startsWith("\xEF\xBB\xBF") && !write(QByteArrayView("\xEF\xBB\xBF")))
            return false;
        // Line breaks are single bytes: the text can be cut anywhere.
        bool afterCr = false;
        for (qsizetype from = 0; from < viewUtf8.size(); from += kPieceBytes) {
            const QByteArray piece = QByteArray::fromRawData(
                viewUtf8.constData() + from, std::min(kPieceBytes, viewUtf8.size() - from));
            if (!write(DailyLogBytesOfAppendedText(piece, afterCr)))
                return false;
            afterCr = piece.endsWith('\r');
        }
        return true;
    };
    QString error;
    if (!SaveDailyLogFileAtomically(path, pieces, error))
        throw Error(FileError("Cannot write file", path, error));
}

void AppendToTextFile(const QString& path, const QByteArray& bytes) {
    QString error;
    if (!AppendToFileDurably(path, bytes, error))
        throw Error(FileError("Cannot write file", path, error));
}

QString FileReadErrorText(const QString& path, const RegularFileRead& read) {
    if (read.result == RegularFileRead::Result::Missing)
        return FileError("Cannot open file", path, qt_error_string(ENOENT));
    if (read.result == RegularFileRead::Result::CannotRead)
        return FileError("Cannot read file", path, read.error);
    return FileError("Cannot open file", path, read.error);
}

QString ReadTextFile(const QString& path) {
    const RegularFileRead file = ReadRegularFile(path);
    if (!file.Ok())
        throw Error(FileReadErrorText(path, file));
    return LogTextFromBytes(file.bytes);
}

QString LogTextFromBytes(const QByteArray& bytes) {
    return DecodeText(bytes);
}

QStringList LoadLogText(const QString& path) {
    return SplitLogLines(ReadTextFile(path));
}

QString LargeDailyLogQuestion(const QString& path, qint64 bytes) {
    const QString size =
        QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    return QStringLiteral("The log file \"%1\" is %2 large; loading it may take a long "
                          "time.\r\rLoad it now? If not, the log is not saved in this "
                          "session, so that the file stays as it is.")
        .arg(QDir::toNativeSeparators(path), size);
}

} // namespace larkspan
