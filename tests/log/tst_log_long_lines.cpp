// The conversation log view's lines that are too long to show: hidden, each noted under
// the nearest shown line above, the log's text untouched; driven offscreen.

#include "log/log_view.h"

#include <QTest>
#include <QTimer>

using namespace larkspan;

namespace {

// The notes under the lines of a log view, by line.
using Notes = QMap<int, QString>;

} // namespace

class TestLogLongLines : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void longLinesAreHiddenWithANote_data();
    void longLinesAreHiddenWithANote();
    void longLineIsHiddenBeforeEventsRun();
    void undoShowsTheLinesAgain();

private:
    TLogView* view_ = nullptr;
};

void TestLogLongLines::init() {
    view_ = new TLogView;
    view_->resize(500, 300);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_));
}

void TestLogLongLines::cleanup() {
    delete view_;
    view_ = nullptr;
}

// A line too long to show is hidden, with a note under the nearest shown line above;
// the log's text stays as it was.
void TestLogLongLines::longLinesAreHiddenWithANote_data() {
    const long most = TLogView::kLongestShownLine;
    const QString longLine(most + 1, u'a');
    // Steps as in entries().
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("hidden");
    // Per line the note under it, by the lines it tells of ("3" the note on line 3).
    QTest::addColumn<Notes>("notes");
    QTest::newRow("answer one byte too long")
        << QStringList{"P:Hello", "A:" + longLine} << QList<int>{2}
        << Notes{{1, TLogView::LongLineNote(2, most + 1, QString(120, u'a'))}};
    QTest::newRow("answer as long as shown") << QStringList{"P:Hello", "A:" + longLine.left(most)}
                                             << QList<int>{} << Notes{};
    QTest::newRow("entry in slices, the whole length told")
        << QStringList{"P:Hello", "A:x\n" + QString(3 * TLogView::kAppendSliceBytes, u'b')}
        << QList<int>{3}
        << Notes{
               {2, TLogView::LongLineNote(3, 3 * TLogView::kAppendSliceBytes, QString(120, u'b'))}};
    // Two long lines in a row share the note above them; the start is cut before a
    // character that would not fit whole.
    const QString wide = QString(119, u'c') + QStringLiteral("é") + longLine;
    QTest::newRow("loaded: two in a row, then one more")
        << QStringList{"L:> q||" + wide + "|" + longLine + "|x|" + longLine} << QList<int>{2, 3, 5}
        << Notes{
               {1, TLogView::LongLineNote(2, wide.toUtf8().size(), QString(119, u'c')) + "\n" +
                       TLogView::LongLineNote(3, most + 1, QString(120, u'a'))},
               {4, TLogView::LongLineNote(5, most + 1, QString(120, u'a'))}};
    QTest::newRow("the first line is always shown")
        << QStringList{"L:" + longLine + "|x"} << QList<int>{} << Notes{};
}

void TestLogLongLines::longLinesAreHiddenWithANote() {
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, hidden);
    QFETCH(Notes, notes);
    QStringList lines;
    for (const QString& step : steps) {
        const QString arg = step.mid(2);
        if (step.startsWith(u'P')) {
            view_->LogPrompt(arg);
        } else if (step.startsWith(u'A')) {
            view_->LogAppendAnswer(arg);
        } else {
            view_->SetLines(arg.split(u'|'));
        }
    }
    QList<int> hiddenLines;
    Notes shownNotes;
    for (int line = 0; line < view_->lines(); ++line) {
        if (!view_->IsLineShown(line))
            hiddenLines << line;
        if (!view_->annotation(line).isEmpty())
            shownNotes[line] = view_->annotation(line);
    }
    QCOMPARE(hiddenLines, hidden);
    QCOMPARE(shownNotes, notes);
}

// An entry of megabytes goes in in slices with the window's events between them: by then
// its long line is hidden already, so that no paint lays it out.
void TestLogLongLines::longLineIsHiddenBeforeEventsRun() {
    view_->LogPrompt(QStringLiteral("Hello"));
    bool shownWhileLong = false;
    int turns = 0;
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, [this, &turns, &shownWhileLong] {
        ++turns;
        if (view_->lines() > 2 && view_->lineLength(2) > TLogView::kLongestShownLine &&
            view_->IsLineShown(2))
            shownWhileLong = true;
    });
    turn.start();
    view_->LogAppendAnswer(QString(4 * TLogView::kAppendSliceBytes, u'a'));
    QVERIFY(turns >= 2);
    QVERIFY(!shownWhileLong);
    QVERIFY(!view_->IsLineShown(2));
}

// Undoing the entry takes its long line away, and with it the note; the view's text is
// the log's text throughout.
void TestLogLongLines::undoShowsTheLinesAgain() {
    view_->LogPrompt(QStringLiteral("Hello"));
    const QString answer(TLogView::kLongestShownLine * 2, u'a');
    view_->LogAppendAnswer(answer);
    QCOMPARE(view_->Lines(), (QStringList{"> Hello", "", answer, ""}));
    QVERIFY(!view_->annotation(1).isEmpty());
    view_->undo();
    QTRY_VERIFY(view_->annotation(0).isEmpty());
    QCOMPARE(view_->Lines(), QStringList{"> Hello"});
    QVERIFY(view_->IsLineShown(0));
    // A new answer of short lines is shown whole, without notes.
    view_->LogAppendAnswer(QStringLiteral("short"));
    for (int line = 0; line < view_->lines(); ++line) {
        QVERIFY(view_->IsLineShown(line));
        QVERIFY(view_->annotation(line).isEmpty());
    }
}

QTEST_MAIN(TestLogLongLines)
#include "tst_log_long_lines.moc"
