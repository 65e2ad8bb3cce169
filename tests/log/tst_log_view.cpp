// The conversation log view: entries, lines, gutter, keyboard behaviours,
// context menu and scroll-bar hint, driven offscreen.

#include "log/log_file.h"
#include "log/log_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QRawFont>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace larkspan;

namespace {

QString NumberedLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(u'\n');
}

// Keys written as text: "<End>", "<S-End>", "<BS>", "<Tab>", "<S-Tab>", "<Enter>";
// any other character is typed as it is.
void TypeKeys(QWidget* w, const QString& keys) {
    qsizetype i = 0;
    while (i < keys.size()) {
        if (keys[i] == u'<') {
            // Every '<' in `keys` has to open a name that a '>' closes, so a literal '<' cannot be
            // typed this way. For "<BS><BS>" the first pass finds `close` at 3, takes the two
            // characters from 1 as "BS" and goes on at 4.
            const qsizetype close = keys.indexOf(u'>', i);
            const QString name = keys.mid(i + 1, close - i - 1);
            if (name == QLatin1String("End"))
                QTest::keyClick(w, Qt::Key_End);
            else if (name == QLatin1String("S-End"))
                QTest::keyClick(w, Qt::Key_End, Qt::ShiftModifier);
            else if (name == QLatin1String("BS"))
                QTest::keyClick(w, Qt::Key_Backspace);
            else if (name == QLatin1String("Tab"))
                QTest::keyClick(w, Qt::Key_Tab);
            else if (name == QLatin1String("S-Tab"))
                QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
            else if (name == QLatin1String("Enter"))
                QTest::keyClick(w, Qt::Key_Return);
            else
                QTest::qFail(qPrintable("unknown key " + name), __FILE__, __LINE__);
            // qFail() records the failure without leaving the function, so the keys after an
            // unknown name are still sent.
            i = close + 1;
        } else {
            QTest::keyClicks(w, QString(keys[i]));
            ++i;
        }
    }
}

// Empty when every printable Latin-1 character that `font` has a glyph for advances by
// the same width; else which two differ. This is what keeps the log's columns aligned,
// whatever the font calls itself.
QString UnevenAdvance(const QFont& font) {
    // The raw font is the font file that was really picked for the request, so a substituted
    // family is measured as itself and not under the name asked for.
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return QStringLiteral("no font file for ") + font.family();
    // Control characters (0x7f to 0x9f), the no-break space 0xa0 and the soft hyphen 0xad are left
    // out. A character without a glyph is skipped too, as its width would come from a replacement.
    QString characters;
    for (char16_t c = 0x20; c <= 0xff; ++c)
        if ((c < 0x7f || c > 0xa0) && c != 0xad && raw.supportsCharacter(QChar(c)))
            characters += QChar(c);
    // The characters are all single UTF-16 units, so glyph and advance number i belong to
    // characters[i], which the message below counts on.
    const QList<quint32> glyphs = raw.glyphIndexesForString(characters);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    // Comparing each advance with the first is enough to show that all are equal. With no
    // character or just one, the loop compares nothing, and the count after it decides.
    for (qsizetype i = 1; i < advances.size(); ++i)
        if (advances[i].x() != advances[0].x())
            return QStringLiteral("%1: '%2' advances %3, '%4' %5")
                .arg(raw.familyName(), characters[0])
                .arg(advances[0].x())
                .arg(characters[i])
                .arg(advances[i].x());
    // 0x20 to 0x7e are 95 characters, so fewer than 95 collected means that some ASCII glyph is
    // missing. Without this check a font that has none of the characters would pass as even.
    return characters.size() < 95 ? QStringLiteral("%1 lacks ASCII").arg(raw.familyName())
                                  : QString();
}

} // namespace

// Qt Test runs the private slots as tests, except init() and cleanup(), which it calls around each
// test and each data row. A slot whose name ends in _data supplies the rows for the test of the
// same name, and QFETCH there must use the column's name and type exactly.
class TestLogView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entries_data();
    void entries();
    void entryIsUndoneInOneStep();
    void hugeEntryGoesInInSlices_data();
    void hugeEntryGoesInInSlices();
    void documentKeepsNoStyles();
    void linesOfGivenText_data();
    void linesOfGivenText();
    void lineSeparatorStaysInItsLine();
    void fonts();
    void gutterWidensWithLineCount();
    void marginFollowsThePalette_data();
    void marginFollowsThePalette();
    void smartEnd_data();
    void smartEnd();
    void editingKeys_data();
    void editingKeys();
    void altDragSelectsRectangle_data();
    void altDragSelectsRectangle();
    void contextMenu();
    void scrollBarDragShowsTopLine();

private:
    // Created in init() and deleted in cleanup(), so no text, undo history or caret position
    // passes from one row to the next.
    TLogView* view_ = nullptr;
};

void TestLogView::init() {
    // The view has no parent that would delete it; cleanup() does. It is given a size and waited
    // for until it is on screen, because the drag and scroll-bar tests depend on real positions
    // and on how many lines fit.
    view_ = new TLogView;
    view_->resize(500, 300);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_));
    view_->setFocus();
}

void TestLogView::cleanup() {
    // Runs after a failed test as well, so a test may return early from a QVERIFY or QCOMPARE
    // without deleting the view.
    delete view_;
    view_ = nullptr;
}

void TestLogView::entries_data() {
    // Steps: "P:" a prompt, "A:" an answer, "L:" lines given to the view (| between).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");
    // In an empty log the entry starts on the first line, with no break before it.
    QTest::newRow("prompt") << QStringList{"P:Hello"} << QStringList{"> Hello"};
    QTest::newRow("prompt and answer")
        << QStringList{"P:Hello", "A:Hi there"} << QStringList{"> Hello", "", "Hi there", ""};
    QTest::newRow("answer of two lines") << QStringList{"P:Q", "A:line one\nline two"}
                                         << QStringList{"> Q", "", "line one", "line two", ""};
    // Only the first line of a prompt is marked with "> ", and CR LF counts as one break.
    QTest::newRow("multi-line prompt")
        << QStringList{"P:first\nsecond\r\nthird"} << QStringList{"> first", "second", "third"};
    QTest::newRow("failed request: next prompt follows directly")
        << QStringList{"P:a", "P:b", "A:B"} << QStringList{"> a", "> b", "", "B", ""};
    // An answer leaves an empty line at its end, and the next prompt starts on a new line after
    // it, so one empty line separates the two chats.
    QTest::newRow("second chat after an answer")
        << QStringList{"P:a", "A:A", "P:b", "A:B"}
        << QStringList{"> a", "", "A", "", "> b", "", "B", ""};
    // The empty line before an answer is there even with no prompt above it: it is the first line
    // of the log.
    QTest::newRow("answer into an empty log") << QStringList{"A:x"} << QStringList{"", "x", ""};
    // The '|' at the end makes the loaded text end in an empty line, as it does after a logged
    // answer, so the prompt lands below that line.
    QTest::newRow("appends to a loaded day") << QStringList{"L:> old||old answer|", "P:new"}
                                             << QStringList{"> old", "", "old answer", "", "> new"};
}

void TestLogView::entries() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    for (const QString& step : steps) {
        // Cuts off the letter and the colon. A step that begins with neither P nor A is taken as
        // lines for SetLines().
        const QString arg = step.mid(2);
        if (step.startsWith(u'P'))
            view_->LogPrompt(arg);
        else if (step.startsWith(u'A'))
            view_->LogAppendAnswer(arg);
        else
            view_->SetLines(arg.split(u'|'));
    }
    QCOMPARE(view_->Lines(), lines);
    // The caret stays where the user left it.
    int line = -1, index = -1;
    view_->getCursorPosition(&line, &index);
    QCOMPARE(line, 0);
    QCOMPARE(index, 0);
}

void TestLogView::entryIsUndoneInOneStep() {
    view_->LogPrompt("Hello");
    // The caret is still at the start of the text, so the typing lands before the prompt: "typed >
    // Hello". It is put between two entries to show that undo joins it to neither: the first undo
    // removes just the answer with all its lines, the second just the typing, and the prompt
    // stays.
    QTest::keyClicks(view_, "typed ");
    view_->LogAppendAnswer("two\nlines");
    view_->undo();
    QCOMPARE(view_->Lines(), (QStringList{"typed > Hello"}));
    view_->undo();
    QCOMPARE(view_->Lines(), (QStringList{"> Hello"}));
}

// An entry of megabytes goes into the editor a slice at a time with the window's
// events between the slices; whatever falls on a cut (a character of several bytes, a
// CR LF pair), the view ends up with the answer's lines, and one undo takes it all back.
void TestLogView::hugeEntryGoesInInSlices_data() {
    // Whether the answer is made to begin with as many ASCII characters as it takes for
    // `tail` to begin one byte before the first cut.
    QTest::addColumn<bool>("toTheCut");
    QTest::addColumn<QString>("tail");
    // The rows are sized by the slice, so they keep needing several slices if its length is
    // changed.
    const qsizetype n = TLogView::kAppendSliceBytes;
    // Each of these characters takes three bytes in UTF-8. With the first beginning one byte
    // before the cut, the cut falls between its first and second byte.
    QTest::newRow("a character across the cut") << true << QStringLiteral("\u4e16\u754c").repeated(n);
    // Here the CR is the last byte before the cut and the LF the first one after it. If the two
    // were taken for separate breaks, an extra empty line would appear.
    QTest::newRow("CR LF across the cut") << true << QStringLiteral("\r\nnext line ").repeated(n / 4);
    QTest::newRow("many short lines") << false << QStringLiteral("short line\n").repeated(n / 3);
}

void TestLogView::hugeEntryGoesInInSlices() {
    QFETCH(bool, toTheCut);
    QFETCH(QString, tail);
    // Before the answer: the line break after the prompt and the empty line's.
    const qsizetype before = 2 * view_->LineBreakBytes().size() + 1;
    // Puts `tail` at byte kAppendSliceBytes - 1 of the entry. With a line break of one byte
    // `before` is 3, so the entry has 2 bytes of breaks and kAppendSliceBytes - 3 times 'x' ahead
    // of `tail`, together one byte less than a slice.
    const QString answer =
        (toTheCut ? QString(TLogView::kAppendSliceBytes - before, u'x') : QString()) + tail;
    // The prompt is logged before the timer and the connection exist, so that the changes recorded
    // below come from the answer.
    view_->LogPrompt(QStringLiteral("Hello"));
    // A timer with interval 0 fires whenever the event loop gets to run, so this number grows only
    // if events are handled while the entry is going in.
    int turns = 0;
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, [&turns] { ++turns; });
    turn.start();
    QList<int> turnOfEachSlice;
    // The view outlives this function, while the lambda refers to its local variables. Being
    // declared after them, this object is destroyed first and the connection goes with it.
    QObject listening; // the connection ends with this test
    connect(view_, &QsciScintilla::textChanged, &listening,
            [&turns, &turnOfEachSlice] { turnOfEachSlice << turns; });

    // The bytes are built here rather than through LogAppendAnswer(), so that the view's content
    // can be compared with them byte by byte below.
    const QByteArray entry = TLogView::AnswerEntryBytes(answer, view_->LineBreakBytes(), true);
    view_->AppendEntryBytes(entry);

    // Both checks come before the undo, which changes the text as well and would add to the list.
    QVERIFY2(turnOfEachSlice.size() >= 3, qPrintable(QString::number(turnOfEachSlice.size())));
    // A later turn at the last slice than at the first shows that the timer fired in between, so
    // the window's events really ran during the append.
    QVERIFY(turnOfEachSlice.last() > turnOfEachSlice.first());
    QStringList lines{QStringLiteral("> Hello"), QString()};
    lines << SplitLogLines(answer) << QString();
    QCOMPARE(view_->Lines(), lines);
    // Lines() and the editor's own count are checked separately, since they could differ on what
    // ends a line.
    QCOMPARE(view_->lines(), lines.size());
    const QByteArray prompt = QByteArrayLiteral("> Hello");
    // The entry carries its own leading line break, so nothing stands between the prompt and it.
    // Comparing bytes also shows a lost or doubled byte at a cut that might not show in the lines.
    QCOMPARE(view_->Utf8Bytes(0, view_->length()), prompt + entry);
    view_->undo();
    QCOMPARE(view_->Lines(), QStringList{QStringLiteral("> Hello")});
}

// The log is shown in one style: its document keeps no style bytes (half the memory of
// a large log), and the settings the document carries are made on it all the same.
void TestLogView::documentKeepsNoStyles() {
    QCOMPARE(view_->SendScintilla(QsciScintillaBase::SCI_GETDOCUMENTOPTIONS),
             long(QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE));
    // Code page, tab width, indentation and line-end mode are checked after the option above
    // because a document created with that option starts from Scintilla's defaults and does not
    // take over settings made on an earlier one.
    QCOMPARE(view_->SendScintilla(QsciScintillaBase::SCI_GETCODEPAGE),
             long(QsciScintillaBase::SC_CP_UTF8));
    QCOMPARE(view_->tabWidth(), TLogView::kTabWidth);
    QCOMPARE(view_->indentationWidth(), TLogView::kIndentWidth);
    QCOMPARE(view_->eolMode(), QsciScintilla::EolUnix);
    // ü and ß take two bytes each in UTF-8, so this text would come back garbled if the document
    // were read byte by byte.
    view_->LogAppendAnswer(QStringLiteral("Grüße"));
    QCOMPARE(view_->Lines(), (QStringList{"", QStringLiteral("Grüße"), ""}));
}

void TestLogView::linesOfGivenText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // An empty text has no lines at all, although the editor itself counts one empty line in an
    // empty document.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("CR LF, LF and CR") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
    // A break at the end starts one more line, which is empty. The round trip through the daily
    // file has to keep it.
    QTest::newRow("trailing break") << "x\r\n" << QStringList{"x", ""};
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße ✓") << QStringList{"Grüße ✓"};
}

void TestLogView::linesOfGivenText() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    view_->setText(text);
    QCOMPARE(view_->Lines(), lines);
    // Written as the daily file joins them, and read back the same.
    QCOMPARE(SplitLogLines(JoinLogLines(view_->Lines())), lines);
}

void TestLogView::lineSeparatorStaysInItsLine() {
    // The editor breaks lines only at CR LF, LF and CR; its lines are the view's lines,
    // although the daily file splits at U+2028 as well.
    view_->setText(QStringLiteral("a\u2028b\nc"));
    QCOMPARE(view_->lines(), 2);
    QCOMPARE(view_->Lines(), (QStringList{QStringLiteral("a\u2028b"), "c"}));
}

void TestLogView::fonts() {
    // Text in 13 px and line numbers in 11 px, both monospaced ("Courier New"
    // where installed). The editor keeps sizes in hundredths of a point.
    const auto styleFont = [this](int style) {
        // Scintilla writes the name and its closing zero here without being told the buffer's
        // length, so the array has to be long enough for any family name in use.
        char family[128] = {};
        view_->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, static_cast<unsigned long>(style),
                             family);
        const long hundredths = view_->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL,
                                                     static_cast<unsigned long>(style));
        QFont font(QString::fromUtf8(family));
        font.setPointSizeF(hundredths / 100.0);
        return font;
    };
    // Pixels are points * dpi / 72: at 96 dpi a size of 975 hundredths is 9.75 points, and 9.75 *
    // 96 / 72 = 13. Rounding takes up what is lost in storing hundredths.
    const int dpi = view_->logicalDpiY();
    // The log's text is shown in style 0; the line numbers have a style of their own.
    const QFont text = styleFont(0);
    const QFont numbers = styleFont(QsciScintillaBase::STYLE_LINENUMBER);
    QCOMPARE(qRound(text.pointSizeF() * dpi / 72.0), 13);
    QCOMPARE(qRound(numbers.pointSizeF() * dpi / 72.0), 11);
    // Comparing with the empty string, instead of asking whether it is empty, makes a failure
    // print which characters differ.
    QCOMPARE(UnevenAdvance(text), QString());
    QCOMPARE(UnevenAdvance(numbers), QString());
    // The check tells a proportional font apart.
    QVERIFY(!UnevenAdvance(QFont(QStringLiteral("DejaVu Sans"))).isEmpty());
    // Tested in both directions, so that the test holds on a machine with the font and on one
    // without: the family must be "Courier New" exactly when it is installed.
    const bool courierInstalled =
        QFontDatabase::families().contains(QStringLiteral("Courier New"), Qt::CaseInsensitive);
    QCOMPARE(text.family() == QStringLiteral("Courier New"), courierInstalled);
}

void TestLogView::marginFollowsThePalette_data() {
    QTest::addColumn<bool>("changedLater"); // the palette changes after the view is made
    QTest::newRow("dark from the start") << false;
    QTest::newRow("the desktop turns dark") << true;
}

void TestLogView::marginFollowsThePalette() {
    QFETCH(bool, changedLater);
    // The palette belongs to the whole application, so it has to be put back or the later tests
    // would run in dark colours.
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(0x20, 0x20, 0x20));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xe0, 0xe0, 0xe0));
    if (!changedLater)
        QApplication::setPalette(dark);
    // A view of its own, because view_ was already made by init() with the normal palette and
    // could not stand for one that is dark from the start.
    TLogView view;
    view.show();
    if (changedLater)
        QApplication::setPalette(dark);
    // Lets the view handle the palette change before its colours are read.
    QApplication::processEvents();
    // Scintilla keeps colours as 0xBBGGRR.
    const auto colour = [&view](int message) {
        // The lowest byte is red and the third is blue: 0x0000ff gives QColor(255, 0, 0).
        const long value = view.SendScintilla(message, QsciScintillaBase::STYLE_LINENUMBER);
        return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
    };
    const QColor back = colour(QsciScintillaBase::SCI_STYLEGETBACK);
    const QColor fore = colour(QsciScintillaBase::SCI_STYLEGETFORE);
    // Put back before the checks, since a failing QVERIFY2 returns from the function at once.
    QApplication::setPalette(saved);
    // The palette's dark grey 0x20 has lightness 32 and its light grey 0xe0 has 224. The limits 96
    // and 160 leave the margin free to use a somewhat different shade.
    QVERIFY2(back.lightness() < 96, qPrintable(back.name()));
    QVERIFY2(fore.lightness() > 160, qPrintable(fore.name()));
}

void TestLogView::gutterWidensWithLineCount() {
    const auto width = [this](int lines) {
        view_->setText(NumberedLines(lines));
        return view_->marginWidth(0);
    };
    // Measured in the style of the line numbers, whose font is smaller than the text's.
    const int threeDigits = int(view_->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
                                                     QsciScintillaBase::STYLE_LINENUMBER, "999"));
    const int w1 = width(1);
    const int w999 = width(999);
    const int w1000 = width(1000);
    const int w10000 = width(10000);
    // A log of one line already has room for three digits and some space beside them, so the text
    // does not shift sideways while the log grows to 999 lines.
    QVERIFY2(w1 > threeDigits, qPrintable(QStringLiteral("%1 <= %2").arg(w1).arg(threeDigits)));
    QCOMPARE(w999, w1);
    QVERIFY(w1000 > w999);
    QVERIFY(w10000 > w1000);
    // Shrinks back when the lines go.
    QCOMPARE(width(12), w1);
    // An entry that crosses to four digits widens it too, and says the text changed.
    view_->setText(NumberedLines(995));
    // Connected after setText(), so that only the two entries are counted.
    QSignalSpy textChanged(view_, &QsciScintilla::textChanged);
    // An answer of two lines adds four: the empty line before it, its own two and the empty one
    // after it. 995 + 4 = 999 is still three digits, and the prompt that follows makes it 1000.
    view_->LogAppendAnswer(QStringLiteral("two\nlines"));
    QCOMPARE(view_->lines(), 999);
    QCOMPARE(view_->marginWidth(0), w1);
    view_->LogPrompt(QStringLiteral("next"));
    QCOMPARE(view_->marginWidth(0), w1000);
    // One signal for each of the two entries, though the answer added several lines.
    QCOMPARE(textChanged.count(), 2);
    // No symbol or fold margin beside the numbers.
    QCOMPARE(view_->marginWidth(1), 0);
    QCOMPARE(view_->marginWidth(2), 0);
}

// `first` and `second` are where the caret stands after one and two presses of End from `start`.
// End goes to just after the last non-blank character, unless the caret is there already; then it
// goes to the end of the line.
void TestLogView::smartEnd_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("trailing blanks: last non-blank, then end") << "  abc   " << 0 << 5 << 8;
    // The line has 8 characters and its text ends at 5. The caret starts there, so End goes to 8,
    // and from 8 back to 5: the two places alternate.
    QTest::newRow("at the last non-blank: to the end") << "  abc \t " << 5 << 8 << 5;
    QTest::newRow("inside trailing blanks: back to the last non-blank") << "abc   " << 4 << 3 << 6;
    QTest::newRow("no trailing blanks") << "abc" << 1 << 3 << 3;
    // With no non-blank character to stop at, End goes straight to the end of the line and stays
    // there.
    QTest::newRow("blank line") << "    " << 0 << 4 << 4;
    QTest::newRow("empty line") << "" << 0 << 0 << 0;
}

void TestLogView::smartEnd() {
    QFETCH(QString, line);
    QFETCH(int, start);
    QFETCH(int, first);
    QFETCH(int, second);
    // The line stands between two others so that a caret which leaves it is noticed by the checks
    // of `l`.
    view_->setText("first line\n" + line + "\nlast line");
    view_->setCursorPosition(1, start);
    int l = -1, index = -1;
    QTest::keyClick(view_, Qt::Key_End);
    view_->getCursorPosition(&l, &index);
    QCOMPARE(l, 1);
    QCOMPARE(index, first);
    QTest::keyClick(view_, Qt::Key_End);
    view_->getCursorPosition(&l, &index);
    QCOMPARE(l, 1);
    QCOMPARE(index, second);

    // Shift+End selects up to the same place.
    view_->setCursorPosition(1, start);
    QTest::keyClick(view_, Qt::Key_End, Qt::ShiftModifier);
    // The caret may move backwards, so the selection runs from the smaller index: from 4 to 3 in
    // "abc   " it is the one blank at 3.
    QCOMPARE(view_->selectedText(), line.mid(qMin(start, first), qAbs(first - start)));
}

void TestLogView::editingKeys_data() {
    // The caret starts at (line, index) of the text, or a selection runs from
    // there to (toLine, toIndex); one undo afterwards gives "undone".
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("where");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("undone");
    QTest::newRow("Backspace in leading blanks unindents")
        << "    abc" << QList<int>{0, 4} << "<BS>"
        << "  abc"
        << "    abc";
    // Each unindent is an undo step of its own: from "abc" one undo gives back two blanks, not
    // four.
    QTest::newRow("Backspace twice: two levels") << "    abc" << QList<int>{0, 4} << "<BS><BS>"
                                                 << "abc"
                                                 << "  abc";
    QTest::newRow("Backspace after text deletes a character")
        << "    abc" << QList<int>{0, 7} << "<BS>"
        << "    ab"
        << "    abc";
    QTest::newRow("Tab indents the selected lines")
        << "a\nb\nc\nd" << QList<int>{0, 1, 2, 1} << "<Tab>"
        << "  a\n  b\n  c\nd"
        << "a\nb\nc\nd";
    // The selection ends before the first character of "c", so none of that line is selected and
    // it keeps its indentation.
    QTest::newRow("selection ending at a line start leaves that line")
        << "a\nb\nc" << QList<int>{0, 0, 2, 0} << "<Tab>"
        << "  a\n  b\nc"
        << "a\nb\nc";
    // The selected "el" is not replaced by a tab, as typing over a selection would do.
    QTest::newRow("Tab on a selection within one line indents it")
        << "x\nhello\ny" << QList<int>{1, 1, 1, 3} << "<Tab>"
        << "x\n  hello\ny"
        << "x\nhello\ny";
    QTest::newRow("empty lines are not indented") << "a\n\nb" << QList<int>{0, 0, 2, 1} << "<Tab>"
                                                  << "  a\n\n  b"
                                                  << "a\n\nb";
    // "c" has no blanks to take away and stays as it is, while the other lines lose one level.
    QTest::newRow("Shift+Tab unindents the selected lines")
        << "    a\n  b\nc" << QList<int>{0, 0, 2, 1} << "<S-Tab>"
        << "  a\nb\nc"
        << "    a\n  b\nc";
    // The undo takes back the typed "x" alone; the new line and the blanks it was given remain.
    QTest::newRow("new line takes the indentation above")
        << "  abc" << QList<int>{0, 5} << "<Enter>x"
        << "  abc\n  x"
        << "  abc\n  ";
    QTest::newRow("typing is undone in one step") << "" << QList<int>{0, 0} << "hello world"
                                                  << "hello world"
                                                  << "";
    // Characters deleted one after another make a single step, unlike the unindents above, so one
    // undo brings back both.
    QTest::newRow("typing then deleting: two steps") << "" << QList<int>{0, 0} << "hello<BS><BS>"
                                                     << "hel"
                                                     << "hello";
}

void TestLogView::editingKeys() {
    QFETCH(QString, text);
    QFETCH(QList<int>, where);
    QFETCH(QString, keys);
    QFETCH(QString, result);
    QFETCH(QString, undone);
    view_->setText(text);
    // Two numbers place the caret and four set a selection, so each row needs one of these
    // lengths.
    if (where.size() == 2)
        view_->setCursorPosition(where[0], where[1]);
    else
        view_->setSelection(where[0], where[1], where[2], where[3]);
    TypeKeys(view_, keys);
    QCOMPARE(view_->text(), result);
    view_->undo();
    QCOMPARE(view_->text(), undone);
}

void TestLogView::altDragSelectsRectangle_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("rectangular");
    QTest::newRow("Alt: rectangle") << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::newRow("no modifier: stream") << Qt::KeyboardModifiers() << false;
}

void TestLogView::altDragSelectsRectangle() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, rectangular);
    view_->setText("abcdef\nghijkl\nmnopqr");
    QWidget* vp = view_->viewport();
    const auto point = [this](int line, int index) {
        // Gives a point one pixel right of the position's left edge and halfway down its line, so
        // that rounding at an edge cannot pick the neighbouring character or line.
        const long pos = view_->positionFromLineIndex(line, index);
        const int lineHeight = int(view_->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        return QPoint(
            int(view_->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos)) + 1,
            int(view_->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos)) +
                lineHeight / 2);
    };
    QTest::mousePress(vp, Qt::LeftButton, modifiers, point(0, 1));
    // QTest::mouseMove() takes no modifiers, so the move is built by hand. A move has no button of
    // its own, but the left one has to be reported as held or it would not count as a drag.
    QMouseEvent move(QEvent::MouseMove, point(2, 3), vp->mapToGlobal(point(2, 3)), Qt::NoButton,
                     Qt::LeftButton, modifiers);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, modifiers, point(2, 3));
    QCOMPARE(bool(view_->SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE)), rectangular);
    // The drag goes from before column 1 of the first line to before column 3 of the third. The
    // rectangle takes columns 1 and 2 of each line; the stream takes everything between the two
    // points, "ghijkl" included.
    const QStringList expected =
        rectangular ? QStringList{"bc", "hi", "no"} : QStringList{"bcdef", "ghijkl", "mno"};
    // A rectangle's text can have a line break after its last row too; skipping empty parts lets
    // both cases be compared in the same way.
    QCOMPARE(view_->selectedText().remove(u'\r').split(u'\n', Qt::SkipEmptyParts), expected);
}

void TestLogView::contextMenu() {
    QStringList captions;
    for (QAction* a : view_->PopupMenu1->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(captions, (QStringList{"Cut", "Copy", "Paste", "Delete", "-", "Select All"}));
    QCOMPARE(view_->findChild<QMenu*>("PopupMenu1"), view_->PopupMenu1);

    // The steps below build on one another: what Cut puts on the clipboard must survive Delete,
    // since Paste uses it at the end.
    QClipboard* clipboard = QApplication::clipboard();
    view_->setText("hello world");
    view_->findChild<QAction*>("SelectAll1")->trigger();
    QCOMPARE(view_->selectedText(), QStringLiteral("hello world"));
    view_->findChild<QAction*>("Copy1")->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("hello world"));

    view_->setSelection(0, 0, 0, 6);
    view_->findChild<QAction*>("Cut1")->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("hello "));
    QCOMPARE(view_->text(), QStringLiteral("world"));

    view_->setSelection(0, 0, 0, 1);
    view_->findChild<QAction*>("Delete1")->trigger();
    QCOMPARE(view_->text(), QStringLiteral("orld"));
    // Delete, unlike Cut, leaves the clipboard as it was.
    QCOMPARE(clipboard->text(), QStringLiteral("hello "));

    // Paste replaces the selection.
    view_->setSelection(0, 1, 0, 3);
    view_->findChild<QAction*>("Paste1")->trigger();
    // The selection in "orld" was "rl", so "hello " goes between "o" and "d".
    QCOMPARE(view_->text(), QStringLiteral("ohello d"));

    // A right click opens this menu, not the editor's standard one.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            view_->viewport()->mapToGlobal(QPoint(20, 20)));
    // The call has to return while the menu is open; a menu run in an event loop of its own would
    // hold the test here.
    QApplication::sendEvent(view_->viewport(), &event);
    QTRY_VERIFY(view_->PopupMenu1->isVisible());
    view_->PopupMenu1->hide();
}

void TestLogView::scrollBarDragShowsTopLine() {
    view_->setText(NumberedLines(300));
    QScrollBar* bar = view_->verticalScrollBar();
    // Makes sure that position 99 lies within the bar's range; beyond the maximum it would be cut
    // down and the numbers below would not fit.
    QVERIFY(bar->maximum() > 100);
    // Qt reports a slider movement as a drag only while the slider is down, so this comes before
    // the positions are set.
    bar->setSliderDown(true);
    bar->setSliderPosition(99);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Top Line: 100"));
    QCOMPARE(view_->firstVisibleLine(), 99);
    bar->setSliderPosition(40);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Top Line: 41"));
    bar->setSliderDown(false);
    // Qt may take a tool tip down with a short delay, so its going is waited for.
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The class has Q_OBJECT and is declared in a .cpp, so the code that moc makes for it has to be
// included here, after the declaration.
QTEST_MAIN(TestLogView)
#include "tst_log_view.moc"
