// The conversation log's lines that are too long to show: hidden, marked and noted.

#include "log/log_view.h"

#include <QMap>
#include <QScopeGuard>
#include <Qsci/qscistyle.h>

namespace larkspan {

namespace {

// The invisible marker that the hidden long lines carry; it moves with its line as the
// text around it changes.
constexpr int kLongLineMarker = 1;
constexpr unsigned long kLongLineMask = 1UL << kLongLineMarker;
// The style of the notes (the log's text has style 0 only).
constexpr int kNoteStyle = 1;
// How much of a hidden line its note shows.
constexpr long kNoteStartBytes = 120;

} // namespace

QString TLogView::LongLineNote(long line, long bytes, const QString& start) {
    return QStringLiteral("Line %1 (%2 bytes) is too long to show here; the log keeps it whole. "
                          "It begins: %3\u2026")
        .arg(line + 1)
        .arg(bytes)
        .arg(start);
}

bool TLogView::IsLineShown(long line) const {
    return SendScintilla(SCI_GETLINEVISIBLE, static_cast<unsigned long>(line)) != 0;
}

void TLogView::ApplyNoteStyle() {
    markerDefine(Invisible, kLongLineMarker);
    QFont font = this->font();
    font.setItalic(true);
    const QsciStyle note(kNoteStyle, QStringLiteral("Long line note"),
                         palette().color(QPalette::PlaceholderText),
                         palette().color(QPalette::Base), font);
    note.apply(this);
}

QString TLogView::LongLineStart(long line) const {
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    QByteArray bytes = Utf8Bytes(start, start + kNoteStartBytes);
    // Cut before a character whose bytes run past the end.
    qsizetype end = bytes.size();
    while (end > 0 && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0x80)
        --end;
    if (end > 0 && static_cast<unsigned char>(bytes[end - 1]) >= 0xC0)
        --end;
    return QString::fromUtf8(bytes.left(end));
}

void TLogView::HideLongLines(long from, long to) {
    const auto lineOf = [this](long position) {
        return SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    };
    const long last = lineOf(std::max(from, to));
    bool marked = false;
    // A line is too long when it reaches past the position kLongestShownLine bytes after
    // its start; the lines that end before that position are not. Every step goes past
    // a line or that many bytes, so a large text costs few steps.
    for (long line = std::max(1L, lineOf(from)); line <= last;) {
        const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        if (start + kLongestShownLine >= length())
            break;
        const long lineThere = lineOf(start + kLongestShownLine + 1);
        if (lineThere > line) {
            line = lineThere;
            continue;
        }
        const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
        if (end - start > kLongestShownLine &&
            !(SendScintilla(SCI_MARKERGET, static_cast<unsigned long>(line)) & kLongLineMask)) {
            SendScintilla(SCI_MARKERADD, static_cast<unsigned long>(line), long(kLongLineMarker));
            marked = true;
        }
        ++line;
    }
    if (marked)
        UpdateLongLineNotes();
}

void TLogView::UpdateLongLineNotes() {
    long line = SendScintilla(SCI_MARKERNEXT, 0UL, static_cast<long>(kLongLineMask));
    if (updatingNotes_ || (line < 0 && !longLineNotes_))
        return;
    updatingNotes_ = true;
    const auto done = qScopeGuard([this] { updatingNotes_ = false; });
    // The notes by the line they are shown under: the nearest line above that is shown.
    QMap<long, QStringList> notes;
    long noteLine = -1;
    long previous = -1;
    for (; line >= 0; line = SendScintilla(SCI_MARKERNEXT, static_cast<unsigned long>(line + 1),
                                           static_cast<long>(kLongLineMask))) {
        const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        const long bytes =
            SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)) - start;
        if (line == 0 || bytes <= kLongestShownLine) {
            SendScintilla(SCI_MARKERDELETE, static_cast<unsigned long>(line), long(kLongLineMarker));
            SendScintilla(SCI_SHOWLINES, static_cast<unsigned long>(line), line);
            continue;
        }
        SendScintilla(SCI_HIDELINES, static_cast<unsigned long>(line), line);
        if (line != previous + 1)
            noteLine = line - 1;
        previous = line;
        notes[noteLine] << LongLineNote(line, bytes, LongLineStart(line));
    }
    clearAnnotations();
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        annotate(int(it.key()), it.value().join(u'\n'), kNoteStyle);
    longLineNotes_ = !notes.isEmpty();
}

} // namespace larkspan
