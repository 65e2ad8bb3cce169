#include "log/daily_log_load.h"

#include "log/log_file.h"
#include "log/log_view.h"
#include "platform/error.h"
#include "platform/regular_file.h"

#include <QByteArrayView>
#include <QFile>

namespace larkspan {

namespace {

// The length of `data` without an incomplete UTF-8 sequence at its end, which is
// completed by the next piece.
qsizetype CompleteLength(QByteArrayView data) {
    const qsizetype n = data.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, n); ++back) {
        const auto c = static_cast<unsigned char>(data[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: its lead byte is further back
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// Turns a file's bytes, piece by piece, into the log view's text: one byte-order mark
// at the start is dropped and every line break (CR LF, LF, CR, U+2028) becomes the
// view's own. It also tells whether the bytes are valid UTF-8, and whether they are
// exactly the daily file layout of that text (no mark, every line break CR LF).
class PieceConverter {
public:
    explicit PieceConverter(QByteArray lineBreak) : lineBreak_(std::move(lineBreak)) {}

    // The view's text of the next piece of the file into `out`; false when the bytes
    // are not valid UTF-8.
    bool Convert(QByteArrayView bytes, QByteArray& out) {
        QByteArray joined;
        if (!carry_.isEmpty()) {
            joined = carry_;
            joined.append(bytes);
            bytes = joined;
        }
        const qsizetype complete = CompleteLength(bytes);
        carry_ = bytes.sliced(complete).toByteArray();
        QByteArrayView text = bytes.first(complete);
        if (!text.isValidUtf8())
            return false;
        if (atStart_ && !text.isEmpty()) {
            atStart_ = false;
            if (text.startsWith("\xEF\xBB\xBF")) {
                text = text.sliced(3);
                inFileLayout_ = false;
            }
        }
        ConvertLineBreaks(text, out);
        return true;
    }

    // After the last piece: false when the file ends in the middle of a character.
    bool Finish() {
        if (afterCr_)
            inFileLayout_ = false; // a lone CR at the end
        return carry_.isEmpty();
    }

    bool InFileLayout() const { return inFileLayout_; }

private:
    void ConvertLineBreaks(QByteArrayView text, QByteArray& out) {
        out.clear();
        const char* next = text.data();
        const char* const end = next + text.size();
        if (afterCr_ && next < end) {
            afterCr_ = false;
            // The LF that completes the CR at the end of the last piece.
            if (*next == '\n')
                ++next;
            else
                inFileLayout_ = false;
        }
        const char* run = next;
        while (next < end) {
            const char c = *next;
            const bool lineSeparator =
                c == '\xE2' && end - next >= 3 && next[1] == '\x80' && next[2] == '\xA8';
            if (c != '\r' && c != '\n' && !lineSeparator) {
                ++next;
                continue;
            }
            out.append(run, next - run);
            out.append(lineBreak_);
            if (c == '\r' && next + 1 == end) {
                afterCr_ = true;
                ++next;
            } else if (c == '\r' && next[1] == '\n') {
                next += 2;
            } else {
                inFileLayout_ = false;
                next += lineSeparator ? 3 : 1;
            }
            run = next;
        }
        out.append(run, next - run);
    }

    QByteArray lineBreak_;
    QByteArray carry_;
    bool atStart_ = true;
    bool afterCr_ = false;
    bool inFileLayout_ = true;
};

} // namespace

DailyLogLoad LoadDailyLogFile(const QString& path, TLogView& view) {
    const std::optional<FileStamp> before = DailyLogFileStamp(path);
    QFile file;
    const RegularFileRead opened = OpenRegularFile(path, file);
    if (!opened.Ok())
        throw Error(FileReadErrorText(path, opened));

    PieceConverter converter(view.LineBreakBytes());
    bool utf8 = true;
    qint64 bytesRead = 0;
    QByteArray raw(kDailyLogLoadPieceBytes, Qt::Uninitialized);
    view.LoadPieces(file.size(), [&](QByteArray& piece) {
        const qint64 read = file.read(raw.data(), kDailyLogLoadPieceBytes);
        if (read < 0) {
            RegularFileRead failed;
            failed.result = RegularFileRead::Result::CannotRead;
            failed.error = file.errorString();
            throw Error(FileReadErrorText(path, failed));
        }
        bytesRead += read;
        if (read == 0)
            utf8 = converter.Finish();
        else
            utf8 = converter.Convert(QByteArrayView(raw.constData(), read), piece);
        return read > 0 && utf8;
    });
    if (!utf8) {
        // Not UTF-8: decoded as a whole with the default decoding.
        view.clear();
        file.close();
        view.SetLines(LoadLogText(path));
        return {};
    }
    DailyLogLoad load;
    const std::optional<FileStamp> after = DailyLogFileStamp(path);
    if (converter.InFileLayout() && before && before == after && after->size == bytesRead) {
        load.holdsViewText = true;
        load.stamp = after;
    }
    return load;
}

} // namespace larkspan
