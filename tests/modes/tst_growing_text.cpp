// The answer box while an answer grows: after every text shown, the box holds exactly
// what setPlainText of that whole text gives, whether the text grew, was rewritten or
// shrank, and wherever a line break or a surrogate pair is split between two texts.
// Very long lines are shown in pieces, huge texts in part and filled in a step at a
// time; the text the program reads back is always the whole.

#include "modes/growing_text.h"
#include "modes/poll_state.h"
#include "modes/shown_text.h"
#include "platform/widgets/box_text.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

using namespace larkspan;

namespace {

// Everything the box shows of its text: the raw text with its block and line
// separators, the text the program reads back, and the number of lines.
struct BoxState {
    QString raw;
    QString boxText;
    int blocks = 0;
    bool operator==(const BoxState&) const = default;
};

BoxState StateOf(const QPlainTextEdit& box) {
    return {box.document()->toRawText(), BoxText(&box), box.document()->blockCount()};
}

BoxState ReplacedState(const QString& text) {
    QPlainTextEdit box;
    box.setPlainText(text);
    return StateOf(box);
}

const QString kHigh = QString(QChar(0xD83D)); // the first half of U+1F999
const QString kLow = QString(QChar(0xDD99));

} // namespace

class GrowingTextTest : public QObject {
    Q_OBJECT

private slots:
    void showsWhatAReplacementShows_data() {
        QTest::addColumn<QStringList>("texts");
        const QString u = QStringLiteral("Grüße, 世界 ");
        QTest::newRow("growing") << QStringList{"Once", "Once upon", "Once upon a time."};
        QTest::newRow("same text again") << QStringList{"Once", "Once", "Once upon"};
        QTest::newRow("rewritten") << QStringList{"Once upon", "Twice upon", "Twice upon a"};
        QTest::newRow("shrinking") << QStringList{"Once upon", "Once", "Once up"};
        QTest::newRow("emptied and grown again") << QStringList{"Once", "", "O", "Once"};
        QTest::newRow("non-ASCII") << QStringList{u, u + u, u + u + QStringLiteral("ÄÖÜ")};
        QTest::newRow("LF") << QStringList{"a\n", "a\nb\n", "a\nb\n\nc"};
        QTest::newRow("CR") << QStringList{"a\r", "a\rb\r", "a\rb\r\rc"};
        QTest::newRow("CR LF whole") << QStringList{"a\r\n", "a\r\nb\r\n", "a\r\nb\r\nc"};
        QTest::newRow("CR LF split") << QStringList{"a\r", "a\r\n", "a\r\nb\r", "a\r\nb\r\nc"};
        QTest::newRow("LF CR") << QStringList{"a\n", "a\n\r", "a\n\rb"};
        QTest::newRow("unicode separators")
            << QStringList{QStringLiteral("a\u2029"), QStringLiteral("a\u2029b\u2028c")};
        QTest::newRow("surrogate pair split") << QStringList{
            "llama " + kHigh, "llama " + kHigh + kLow, "llama " + kHigh + kLow + "!"};
        QTest::newRow("surrogate pair whole")
            << QStringList{"a" + kHigh + kLow, "a" + kHigh + kLow + kHigh + kLow + "\r\n"};
    }

    void showsWhatAReplacementShows() {
        QFETCH(QStringList, texts);
        QPlainTextEdit box;
        box.setReadOnly(true);
        GrowingText growing(&box);
        for (const QString& text : texts) {
            growing.Show(text);
            QCOMPARE(StateOf(box), ReplacedState(text));
            QCOMPARE(growing.Text(), ReplacedState(text).boxText);
        }
    }

    // The text the program reads is what the box would give back, for every character.
    void boxTextOfReadsAsTheBoxWould() {
        QString text = QStringLiteral("\r\r\n\n\r|\r\n\r\n");
        for (char16_t c = 1; c != 0; ++c)
            text += QChar(c) + QStringLiteral("x");
        QPlainTextEdit box;
        box.setPlainText(text);
        QCOMPARE(BoxTextOf(text), BoxText(&box));
    }

    void shownTextKeepsLinesTheBoxCanLayOut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const qsizetype piece = kShownPieceSize;
        const QString line(piece, u'a');
        QTest::newRow("a short text as it is") << QStringLiteral("a\r\nb\rc") << QStringLiteral("a\r\nb\rc");
        QTest::newRow("a line just short enough")
            << line + QStringLiteral("\n") + line << line + QStringLiteral("\n") + line;
        QTest::newRow("a long line in pieces")
            << line + line + QStringLiteral("bc\r\nd")
            << line + QStringLiteral("\n") + line + QStringLiteral("\nbc\r\nd");
        QTest::newRow("a surrogate pair across the cut stays whole")
            << line.left(piece - 1) + kHigh + kLow + QStringLiteral("z")
            << line.left(piece - 1) + kHigh + kLow + QStringLiteral("\nz");
        QTest::newRow("a line separator does not end a line")
            << line + QStringLiteral("\u2028b") << line + QStringLiteral("\n\u2028b");
        const QString lines = QStringLiteral("x\r\n").repeated(kMaxShownLines);
        QTest::newRow("as many lines as are shown") << lines.chopped(2) << lines.chopped(2);
        QTest::newRow("more lines than are shown")
            << lines + QStringLiteral("y") << lines.chopped(2) + QStringLiteral("\r\n") + kTooManyLinesNote;
        QTest::newRow("a huge text: its beginning")
            << QString(2 * kMaxShownTextSize, u'b')
            << ShownText(QString(kMaxShownTextSize, u'b')) + QStringLiteral("\r\n") + kShortenedNote;
    }

    void shownTextKeepsLinesTheBoxCanLayOut() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText(text), shown);
        // A text that grew is shown beginning as it was shown before.
        for (const qsizetype size : {text.size() / 3, text.size() / 2, text.size() - 1})
            QVERIFY(shown.startsWith(ShownText(text.left(size))));
    }

    // A large text goes into the box a step at a time; the program reads it whole.
    void aLargeTextFillsTheBoxInSteps_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("one very long line") << QStringLiteral("word ").repeated(600000);
        QTest::newRow("very many lines") << QStringLiteral("line\n").repeated(100000);
    }

    void aLargeTextFillsTheBoxInSteps() {
        QFETCH(QString, text);
        QPlainTextEdit box;
        GrowingText growing(&box);
        growing.Show(QStringLiteral("Hello"));
        growing.Show(QStringLiteral("Hello, ") + text);
        QVERIFY(growing.IsFilling());
        QVERIFY(box.document()->characterCount() < text.size() / 2);
        QCOMPARE(growing.Text(), BoxTextOf(QStringLiteral("Hello, ") + text));
        QTRY_VERIFY(!growing.IsFilling());
        const QString shown = ShownText(QStringLiteral("Hello, ") + text);
        QCOMPARE(box.document()->toRawText(), ReplacedState(shown).raw);
        for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() <= kShownPieceSize + 1);

        // Changed by somebody else, the box is no longer filled, and read as it is.
        growing.Show(text);
        box.setPlainText(QStringLiteral("mine"));
        QVERIFY(!growing.IsFilling());
        QCOMPARE(growing.Text(), QStringLiteral("mine"));
    }

    // A text that only grew goes to the end of the box and leaves the reader's
    // selection where it was; a replacement starts the box anew (cursor at the start).
    void growingTextIsAppended() {
        QPlainTextEdit box;
        GrowingText growing(&box);
        growing.Show(QStringLiteral("first\nsecond"));
        QTextCursor selection(box.document());
        selection.setPosition(2);
        selection.setPosition(4, QTextCursor::KeepAnchor);
        box.setTextCursor(selection);

        growing.Show(QStringLiteral("first\nsecond and more\nthird"));
        QCOMPARE(box.textCursor().selectedText(), QStringLiteral("rs"));
        QVERIFY(!box.document()->isUndoAvailable());

        growing.Show(QStringLiteral("other"));
        QVERIFY(!box.textCursor().hasSelection());
        QCOMPARE(box.textCursor().position(), 0);
    }

    // Somebody else changing the box in between makes the next text a replacement.
    void changeByOthersIsNoticed_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("setPlainText") << 0;
        QTest::newRow("clear") << 1;
        QTest::newRow("typing") << 2;
    }

    void changeByOthersIsNoticed() {
        QFETCH(int, change);
        QPlainTextEdit box;
        GrowingText growing(&box);
        growing.Show(QStringLiteral("Once"));
        if (change == 0)
            box.setPlainText(QStringLiteral("ERROR"));
        else if (change == 1)
            box.clear();
        else
            box.textCursor().insertText(QStringLiteral("x"));
        growing.Show(QStringLiteral("Once upon"));
        QCOMPARE(StateOf(box), ReplacedState(QStringLiteral("Once upon")));
        growing.Show(QStringLiteral("Once"));
        QCOMPARE(StateOf(box), ReplacedState(QStringLiteral("Once")));
    }
};

QTEST_MAIN(GrowingTextTest)
#include "tst_growing_text.moc"
