#include "log/log_view.h"

#include "log/log_file.h"
#include "platform/text_decoding.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

namespace larkspan {

namespace {

const char kLogFontFamily[] = "Courier New";
constexpr int kTextPixels = 13;
constexpr int kGutterPixels = 11;
constexpr int kMinGutterDigits = 3;

// The line-number margin; the symbol and fold margins are hidden.
constexpr int kNumberMargin = 0;
constexpr int kSymbolMargin = 1;
constexpr int kFoldMargin = 2;

// "Courier New" when it is installed, else the system's monospaced font, at the
// given pixel height. The editor sizes its fonts in points, so the pixel height
// is converted with the widget's vertical resolution.
QFont LogFont(int pixels, int dpi) {
    QFont font;
    if (QFontDatabase::families().contains(QLatin1String(kLogFontFamily), Qt::CaseInsensitive)) {
        font = QFont(QLatin1String(kLogFontFamily));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 96));
    return font;
}

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

int DigitCount(int n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// A colour as Scintilla keeps it: 0xBBGGRR.
QColor ScintillaColour(long value) {
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

} // namespace

TLogView::TLogView(QWidget* parent) : QsciScintilla(parent) {
    setAccessibleName(QStringLiteral("Conversation Log"));
    UseUnstyledDocument();
    setUtf8(true);

    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setIndentationWidth(kIndentWidth);
    setTabWidth(kTabWidth);
    setTabIndents(true);
    setBackspaceUnindents(true);
    setFolding(NoFoldStyle);
    setEdgeMode(EdgeNone);
    setWrapMode(WrapNone);

    setMarginType(kNumberMargin, NumberMargin);
    setMarginLineNumbers(kNumberMargin, true);
    setMarginWidth(kSymbolMargin, 0);
    setMarginWidth(kFoldMargin, 0);
    ApplyFonts();
    lightMarginBack_ = ScintillaColour(
        SendScintilla(SCI_STYLEGETBACK, static_cast<unsigned long>(STYLE_LINENUMBER)));
    lightMarginFore_ = ScintillaColour(
        SendScintilla(SCI_STYLEGETFORE, static_cast<unsigned long>(STYLE_LINENUMBER)));
    ApplyMarginColours();
    ApplyNoteStyle();
    UpdateGutterWidth();
    connect(this, &QsciScintilla::linesChanged, this, &TLogView::UpdateGutterWidth);
    // Lines that came or went move the hidden lines; the notes follow once the change
    // is over (not while the editor reports it).
    connect(this, &QsciScintilla::linesChanged, this, [this] {
        if (longLineNotes_)
            QTimer::singleShot(0, this, &TLogView::UpdateLongLineNotes);
    });

    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, &TLogView::ShowScrollHint);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [] { QToolTip::hideText(); });

    CreatePopupMenu();
}

void TLogView::UseUnstyledDocument() {
    // The log is shown in one style, so the editor keeps no style byte beside each
    // character: a large log takes half the memory, and making room for a large entry
    // touches half as many fresh pages while the window waits. The settings the
    // document holds (code page, tabs, indentation) are made on it afterwards; its
    // line break mode is carried over.
    const long eolMode = SendScintilla(SCI_GETEOLMODE);
    const long unstyled = SendScintilla(SCI_CREATEDOCUMENT, 0UL,
                                        static_cast<long>(SC_DOCUMENTOPTION_STYLES_NONE));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, reinterpret_cast<void*>(unstyled));
    // The view holds the document now; the reference its creation gave goes.
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, reinterpret_cast<void*>(unstyled));
    SendScintilla(SCI_SETEOLMODE, static_cast<unsigned long>(eolMode));
}

void TLogView::ApplyFonts() {
    const int dpi = logicalDpiY();
    setFont(LogFont(kTextPixels, dpi));
    setMarginsFont(LogFont(kGutterPixels, dpi));
}

void TLogView::ApplyMarginColours() {
    const QPalette& colours = palette();
    const bool dark = colours.color(QPalette::Window).lightness() < 128;
    setMarginsBackgroundColor(dark ? colours.color(QPalette::Window) : lightMarginBack_);
    setMarginsForegroundColor(dark ? colours.color(QPalette::WindowText) : lightMarginFore_);
}

void TLogView::changeEvent(QEvent* e) {
    QsciScintilla::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) {
        ApplyMarginColours();
        ApplyNoteStyle();
    }
}

void TLogView::UpdateGutterWidth() {
    const int digits = std::max(kMinGutterDigits, DigitCount(lines()));
    if (digits == gutterDigits_)
        return;
    gutterDigits_ = digits;
    // One digit's width more than the numbers need, as padding.
    setMarginWidth(kNumberMargin, QString(digits + 1, u'9'));
}

void TLogView::CreatePopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto add = [this](QAction*& action, const char* name, const QString& caption,
                      void (TLogView::*handler)()) {
        action = PopupMenu1->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
    };
    add(Cut1, "Cut1", QStringLiteral("Cut"), &TLogView::Cut1Click);
    add(Copy1, "Copy1", QStringLiteral("Copy"), &TLogView::Copy1Click);
    add(Paste1, "Paste1", QStringLiteral("Paste"), &TLogView::Paste1Click);
    add(Delete1, "Delete1", QStringLiteral("Delete"), &TLogView::Delete1Click);
    PopupMenu1->addSeparator();
    add(SelectAll1, "SelectAll1", QStringLiteral("Select All"), &TLogView::SelectAll1Click);
}

void TLogView::Cut1Click() {
    cut();
}

void TLogView::Copy1Click() {
    copy();
}

void TLogView::Paste1Click() {
    paste();
}

void TLogView::Delete1Click() {
    removeSelectedText();
}

void TLogView::SelectAll1Click() {
    selectAll(true);
}

QStringList TLogView::Lines() const {
    // Decoded here rather than by the editor's text(), which drops a U+FEFF at the
    // start: in the log it is a character like any other.
    return SplitLogLines(Utf8Content(Utf8Bytes(0, length())), LineBreaks::EditorOnly);
}

QByteArray TLogView::Utf8Bytes(long from, long to) const {
    QByteArray bytes;
    CopyUtf8Bytes(from, to, bytes);
    return bytes;
}

void TLogView::CopyUtf8Bytes(long from, long to, QByteArray& into) const {
    into.resize(std::max(0L, to - from));
    if (into.isEmpty())
        return;
    // The editor writes a terminating NUL after the range; QByteArray keeps room for it.
    SendScintilla(SCI_GETTEXTRANGE, from, to, into.data());
}

QByteArray TLogView::LineBreakBytes() const {
    switch (eolMode()) {
    case EolWindows:
        return QByteArrayLiteral("\r\n");
    case EolMac:
        return QByteArrayLiteral("\r");
    default:
        return QByteArrayLiteral("\n");
    }
}

void TLogView::SetLines(const QStringList& lines) {
    setText(lines.join(QString::fromLatin1(LineBreakBytes())));
    HideLongLines(0, length());
}

void TLogView::LoadPieces(qint64 expectedBytes,
                          const std::function<bool(QByteArray& piece)>& nextPiece) {
    // Emptied with the editor's notices on, so that anyone who follows the changes
    // knows; the pieces then come at the end, quietly as in AppendQuietly.
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    SendScintilla(SCI_CLEARALL);
    const bool quiet = !QAccessible::isActive();
    const int linesBefore = lines();
    const long mask = SendScintilla(SCI_GETMODEVENTMASK);
    if (quiet)
        SendScintilla(SCI_SETMODEVENTMASK, 0UL);
    const auto restore = qScopeGuard([&] {
        SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
        SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
        SendScintilla(SCI_EMPTYUNDOBUFFER);
        if (quiet) {
            emit textChanged();
            if (lines() != linesBefore)
                emit linesChanged();
        }
    });
    // Room for the text and for the entries of the next hours: growing the editor's
    // buffer later holds the old and the new buffer at once.
    const qint64 room = expectedBytes + expectedBytes / 64 + 64 * 1024;
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(std::max<qint64>(room, 0)));
    try {
        QByteArray piece;
        while (nextPiece(piece))
            if (!piece.isEmpty())
                SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(piece.size()),
                              piece.constData());
        HideLongLines(0, length());
    } catch (...) {
        SendScintilla(SCI_CLEARALL);
        throw;
    }
}

namespace {

// The lines joined by `lineBreak` (after one more when `afterText`), as UTF-8.
QByteArray EntryBytes(const QStringList& lines, const QByteArray& lineBreak, bool afterText) {
    // An empty view has no lines yet: the first line is the view's only line.
    const QString separator = QString::fromLatin1(lineBreak);
    QString chunk = lines.join(separator);
    if (afterText)
        chunk.prepend(separator);
    return chunk.toUtf8();
}

// Where a slice of `bytes` that begins at `from` ends: after about `size` bytes, moved
// forward past the rest of a UTF-8 character and past the LF of a CR LF pair.
qsizetype SliceEnd(const QByteArray& bytes, qsizetype from, qsizetype size) {
    qsizetype end = std::min(bytes.size(), from + size);
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        ++end;
    if (end < bytes.size() && bytes[end - 1] == '\r' && bytes[end] == '\n')
        ++end;
    return end;
}

} // namespace

void TLogView::AppendLines(const QStringList& lines) {
    AppendEntryBytes(EntryBytes(lines, LineBreakBytes(), length() > 0));
}

QByteArray TLogView::AnswerEntryBytes(const QString& answer, const QByteArray& lineBreak,
                                      bool afterText) {
    QStringList entry = SplitLogLines(answer);
    if (entry.isEmpty())
        entry.append(QString());
    entry.prepend(QString());
    entry.append(QString());
    return EntryBytes(entry, lineBreak, afterText);
}

void TLogView::AppendEntryBytes(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    // Appended at the end without moving the caret, and undone in one step.
    beginUndoAction();
    const auto endUndo = qScopeGuard([this] { endUndoAction(); });
    if (bytes.size() <= kAppendSliceBytes) {
        const long start = length();
        AppendQuietly(bytes);
        HideLongLines(start, length());
        return;
    }
    // Room for the whole entry first: growing the buffer slice by slice would copy the
    // whole log again and again.
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(length() + bytes.size() + 1));
    // Making that room (fresh memory the editor clears) is the longest step: it has a
    // turn of the window's events to itself.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (qsizetype from = 0; from < bytes.size();) {
        const qsizetype end = SliceEnd(bytes, from, kAppendSliceBytes);
        const long start = length();
        AppendQuietly(QByteArray::fromRawData(bytes.constData() + from, end - from));
        // Hidden before the window's events run: painting it would hold them for long.
        HideLongLines(start, length());
        from = end;
        if (from < bytes.size())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The notes tell the whole length of a line that grew over several slices.
    UpdateLongLineNotes();
}

void TLogView::AppendQuietly(const QByteArray& bytes) {
    // For every insertion the editor library builds an event for assistive technology
    // whose offset it finds by counting every character before the insertion point:
    // at the end of a large log that costs time in proportion to the whole log, even
    // when no assistive technology is running. Then the editor's modification notices
    // are held back for the append, and the signals they would give are sent here.
    if (QAccessible::isActive()) {
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
        return;
    }
    const int linesBefore = lines();
    const long mask = SendScintilla(SCI_GETMODEVENTMASK);
    SendScintilla(SCI_SETMODEVENTMASK, 0UL);
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    emit textChanged();
    if (lines() != linesBefore)
        emit linesChanged();
}

void TLogView::LogPrompt(const QString& prompt) {
    QStringList entry = SplitLogLines(prompt);
    if (entry.isEmpty())
        entry.append(QString());
    entry.first().prepend(QStringLiteral("> "));
    AppendLines(entry);
}

void TLogView::LogAppendAnswer(const QString& answer) {
    AppendEntryBytes(AnswerEntryBytes(answer, LineBreakBytes(), length() > 0));
}

QString TLogView::ScrollHintText(int topLine) {
    return QStringLiteral("Top Line: %1").arg(topLine);
}

void TLogView::ShowScrollHint(int sliderValue) {
    const long docLine =
        SendScintilla(SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(sliderValue));
    const QString hint = ScrollHintText(int(docLine) + 1);
    // Beside the scroll bar, level with the pointer that drags the slider.
    QScrollBar* bar = verticalScrollBar();
    const QPoint barTopLeft = bar->mapToGlobal(QPoint(0, 0));
    const int hintWidth = QFontMetrics(QToolTip::font()).horizontalAdvance(hint) + 24;
    QToolTip::showText(QPoint(barTopLeft.x() - hintWidth, QCursor::pos().y()), hint, bar);
}

void TLogView::SmartEnd(bool extendSelection) {
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineEnd = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    long lastNonBlank = lineEnd;
    while (lastNonBlank > lineStart &&
           IsBlank(int(SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(lastNonBlank - 1)))))
        --lastNonBlank;
    // First to just after the last non-blank character, from there to the end.
    long target = lineEnd;
    if (lastNonBlank > lineStart && caret != lastNonBlank)
        target = lastNonBlank;
    if (extendSelection) {
        SendScintilla(SCI_SETCURRENTPOS, static_cast<unsigned long>(target));
    } else {
        SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(target));
    }
    SendScintilla(SCI_CHOOSECARETX);
    SendScintilla(SCI_SCROLLCARET);
}

void TLogView::IndentSelectedLines(bool unindentLines) {
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    // A selection that ends at the start of a line does not take that line in.
    if (lineTo > lineFrom && indexTo == 0)
        --lineTo;
    beginUndoAction();
    for (int line = lineFrom; line <= lineTo; ++line) {
        if (unindentLines) {
            unindent(line);
        } else if (lineLength(line) > 0 && !text(line).trimmed().isEmpty()) {
            indent(line);
        }
    }
    endUndoAction();
}

void TLogView::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_End && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        SmartEnd(mods == Qt::ShiftModifier);
        e->accept();
        return;
    }
    const bool tab = e->key() == Qt::Key_Tab && mods == Qt::NoModifier;
    const bool backTab = e->key() == Qt::Key_Backtab && (mods & ~Qt::ShiftModifier) == 0;
    if ((tab || backTab) && !isReadOnly() && hasSelectedText() &&
        !SendScintilla(SCI_SELECTIONISRECTANGLE)) {
        IndentSelectedLines(backTab);
        e->accept();
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

void TLogView::mousePressEvent(QMouseEvent* e) {
    // The editor starts a rectangular selection on Ctrl; Alt does it here. In
    // the gutter Ctrl would select everything, so there Alt is left alone.
    const Qt::KeyboardModifiers mods = e->modifiers();
    int gutter = 0;
    for (int m = 0; m < margins(); ++m)
        gutter += marginWidth(m);
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && e->position().x() >= gutter) {
        QMouseEvent rectangular(
            e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(),
            e->buttons(), (mods & ~Qt::AltModifier) | Qt::ControlModifier, e->pointingDevice());
        QsciScintilla::mousePressEvent(&rectangular);
        e->setAccepted(rectangular.isAccepted());
        return;
    }
    QsciScintilla::mousePressEvent(e);
}

void TLogView::contextMenuEvent(QContextMenuEvent* e) {
    QPoint at = e->globalPos();
    if (e->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard the menu opens below the caret.
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        const int x = int(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, caret));
        const int y = int(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, caret));
        const int height = int(SendScintilla(SCI_TEXTHEIGHT, 0UL));
        at = viewport()->mapToGlobal(QPoint(x, y + height));
    }
    PopupMenu1->popup(at);
    e->accept();
}

} // namespace larkspan
