// The answer box while an answer grows: after every text shown, the box holds exactly
// what setPlainText of that whole text gives, whether the text grew, was rewritten or
// shrank, and wherever a line break or a surrogate pair is split between two texts.

#include "modes/growing_text.h"
#include "platform/widgets/box_text.h"

#include <QPlainTextEdit>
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
        }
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
