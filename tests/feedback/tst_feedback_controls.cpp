// The feedback window's controls offscreen: the choice panels, the limits of the text
// box and the e-mail field, and the layout.

#include "feedback_fixture.h"

// Drives the feedback form with synthetic clicks, keys and clipboard text and compares its state,
// text and geometry with exact expected values. Each test opens its own form through Open() and
// holds it in a QPointer, which turns null if the form is destroyed. A slot ending in _data fills
// the table from which the slot of the same name fetches one row per run. The service is started
// once for the whole run, while the reset and the closing of windows happen around every row, so
// no row builds on another.
class FeedbackControlsTest : public FeedbackFormFixture {
    Q_OBJECT

private slots:
    void initTestCase() { StartService(); }
    // Qt Test calls init() and cleanup() around every data row, not just around every test
    // function.
    void init() { ResetService(); }
    // A failed check returns from the test function at once, so windows are closed here and not at
    // the end of each test.
    void cleanup() { CloseWindows(); }
    void cleanupTestCase() { StopService(); }

    // Clicks on the choice panels or their pictures: the state after a sequence, and
    // the look that goes with it.
    void choicePanels_data() {
        // Each entry is a control's object name, a colon and a mouse button; the entries are
        // clicked in list order.
        QTest::addColumn<QStringList>("clicks"); // control:button
        QTest::addColumn<bool>("like");
        QTest::addColumn<bool>("dislike");
        QTest::newRow("none") << QStringList{} << false << false;
        QTest::newRow("like") << QStringList{"Panel4:left"} << true << false;
        QTest::newRow("like picture") << QStringList{"Image1:left"} << true << false;
        // At most one panel is chosen: choosing the second takes the choice from the first.
        QTest::newRow("like then dislike")
            << QStringList{"Panel4:left", "Panel5:left"} << false << true;
        QTest::newRow("dislike then like picture")
            << QStringList{"Image2:left", "Image1:left"} << true << false;
        // Panel and picture act on one state, so a click on Image2 undoes the choice made on
        // Panel5.
        QTest::newRow("dislike twice clears it")
            << QStringList{"Panel5:left", "Image2:left"} << false << false;
        QTest::newRow("right button changes nothing")
            << QStringList{"Panel4:right", "Image2:right"} << false << false;
        QTest::newRow("right button keeps a choice")
            << QStringList{"Panel5:left", "Panel5:right", "Image1:middle"} << false << true;
    }
    void choicePanels() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, like);
        QFETCH(bool, dislike);
        QPointer<TFeedbackForm> form = Open();
        for (const QString& click : clicks) {
            // "Panel5:left" gives "Panel5" and "left"; any word other than left and right stands
            // for the middle button.
            const QStringList parts = click.split(':');
            const Qt::MouseButton button = parts[1] == "left"    ? Qt::LeftButton
                                           : parts[1] == "right" ? Qt::RightButton
                                                                 : Qt::MiddleButton;
            QTest::mouseClick(Child<QWidget>(form, qPrintable(parts[0])), button);
        }
        // The expected colours come from the form's own palette, so the check holds under any
        // colour scheme.
        const QPalette colours = form->palette();
        // Both panels are checked in every row, so the one that lost the choice must also have its
        // plain look back.
        for (const auto& [panel, selected] :
             {std::pair{Panel(form, "like"), like}, std::pair{Panel(form, "dislike"), dislike}}) {
            QCOMPARE(form->IsSelected(panel), selected);
            const QPalette look = panel->palette();
            QCOMPARE(look.color(QPalette::Window),
                     colours.color(selected ? QPalette::Highlight : QPalette::Button));
            QCOMPARE(look.color(QPalette::WindowText),
                     colours.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
            QCOMPARE(panel->frameShadow(), selected ? QFrame::Sunken : QFrame::Raised);
        }
    }

    // The text box holds at most 10000 characters, line breaks counting as CR LF:
    // what is added keeps what fits of its beginning, never half a surrogate pair.
    void memoLimit_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("atStart"); // where the cursor is when adding
        QTest::addColumn<QString>("how");  // type, key (one key event), paste, set
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("after");
        const QString full(10000, 'a');
        QTest::newRow("long paste keeps its beginning")
            << "" << false << "paste" << QString(10050, 'x') << QString(10000, 'x');
        QTest::newRow("typing at the limit adds nothing") << full << false << "type"
                                                          << "b" << full;
        // Of the three keys, b and c bring the text to 10000 and d is refused.
        QTest::newRow("typing up to the limit") << QString(9998, 'a') << false << "type"
                                                << "bcd" << QString(9998, 'a') + "bc";
        // One character would still fit, but the break needs two: 9999 + 2 = 10001.
        QTest::newRow("line break counts as two") << QString(9999, 'a') << false << "type"
                                                  << "\n"
                                                  << QString(9999, 'a');
        // 9998 + 2 = 10000 just fits, although toPlainText() then holds only 9999 characters,
        // since a break is a single line feed there.
        QTest::newRow("line break that fits") << QString(9998, 'a') << false << "type"
                                              << "\n"
                                              << QString(9998, 'a') + "\n";
        // The cut falls on the inserted text, not on the end of the box: two characters fit, so z
        // is lost and the old text stays whole.
        QTest::newRow("paste at the start is cut at its end")
            << QString(9998, 'a') << true << "paste"
            << "xyz"
            << "xy" + QString(9998, 'a');
        // "1", a break, "2" and a break take 1 + 2 + 1 + 2 = 6, which fills the box from 9994 to
        // 10000; the 3 is dropped.
        QTest::newRow("pasted lines cut to fit") << QString(9994, 'a') << false << "paste"
                                                 << "1\n2\n3" << QString(9994, 'a') + "1\n2\n";
        // The emoji is two UTF-16 units and only one fits, so nothing is added.
        QTest::newRow("no half of a surrogate pair, typed")
            << QString(9999, 'a') << false << "key" << QStringLiteral("\U0001F600")
            << QString(9999, 'a');
        // After b one place is left, too few for the pair, so the text ends at 9999, one short of
        // the limit.
        QTest::newRow("no half of a surrogate pair, pasted")
            << QString(9998, 'a') << false << "paste" << QStringLiteral("b\U0001F600")
            << QString(9998, 'a') + "b";
        // x, a break and y take 4 and reach 10000, so the last break is dropped.
        QTest::newRow("pasted CR LF counts as one line break")
            << QString(9996, 'a') << false << "paste"
            << "x\r\ny\r\n"
            << QString(9996, 'a') + "x\ny";
        QTest::newRow("text set by the program")
            << "" << false << "set" << QString(10005, 'y') << QString(10000, 'y');
    }
    void memoLimit() {
        QFETCH(QString, before);
        QFETCH(bool, atStart);
        QFETCH(QString, how);
        QFETCH(QString, added);
        QFETCH(QString, after);
        QPointer<TFeedbackForm> form = Open();
        QPlainTextEdit* memo = Memo1(form);
        memo->setPlainText(before);
        // setPlainText() leaves the cursor at the start, so the rows that add at the end need this
        // move.
        memo->moveCursor(atStart ? QTextCursor::Start : QTextCursor::End);
        memo->setFocus();
        if (how == "type") {
            for (QChar c : added) {
                if (c == '\n')
                    QTest::keyClick(memo, Qt::Key_Return);
                else
                    QTest::keyClicks(memo, QString(c));
            }
        } else if (how == "paste") {
            QApplication::clipboard()->setText(added);
            // Shows that the clipboard kept the text as it was, CR LF included, so that a later
            // mismatch points to the text box.
            QCOMPARE(QApplication::clipboard()->text(), added);
            memo->paste();
        } else if (how == "key") {
            // Both halves of the pair travel in one key event; typing character by character would
            // split them.
            QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, added, Qt::NoModifier);
        } else {
            memo->setPlainText(added);
        }
        // The sizes are compared first, because two numbers tell more in a failure report than two
        // texts of 10000 characters.
        QCOMPARE(memo->toPlainText().size(), after.size());
        QCOMPARE(memo->toPlainText(), after);
    }

    // Cutting a paste joins its undo step: one undo gives the text before the paste.
    void memoLimitUndo() {
        QPointer<TFeedbackForm> form = Open();
        QPlainTextEdit* memo = Memo1(form);
        const QString before(9990, 'a');
        memo->setPlainText(before);
        memo->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QString(20, 'x'));
        memo->paste();
        QCOMPARE(memo->toPlainText(), before + QString(10, 'x'));
        // If the cut were an undo step of its own, this undo would bring back the uncut paste of
        // 10010 characters.
        memo->undo();
        QCOMPARE(memo->toPlainText(), before);
        memo->redo();
        QCOMPARE(memo->toPlainText(), before + QString(10, 'x'));
    }

    // Of 120 typed characters the first 100 stay and the last 20 are ignored.
    void emailFieldLimit() {
        QPointer<TFeedbackForm> form = Open();
        Edit1(form)->setFocus();
        QTest::keyClicks(Edit1(form), QString(120, 'e'));
        QCOMPARE(Edit1(form)->text(), QString(100, 'e'));
    }

    // The bands stack from top to bottom at their heights, the text box takes the rest.
    void layout() {
        QPointer<TFeedbackForm> form = Open();
        QCOMPARE(form->size(), QSize(525, 326));
        // Positions are mapped to the form because a nested widget's own position is relative to
        // its parent.
        const auto frame = [&form](const char* name) {
            QWidget* w = Child<QWidget>(form, name);
            return QRect(w->mapTo(form, QPoint(0, 0)), w->size());
        };
        QCOMPARE(frame("Panel3"), QRect(0, 0, 525, 46));
        QCOMPARE(frame("Panel2"), QRect(0, 326 - 39, 525, 39));
        // Counted from the bottom: Panel2 starts at 326 - 39 = 287 and Panel1 at 287 - 30 = 257.
        QCOMPARE(frame("Panel1"), QRect(0, 326 - 39 - 30, 525, 30));
        QCOMPARE(frame("Panel5").width(), 256);
        // QRect::right() is the last pixel inside, left + width - 1, so a margin of 3 ends at 521.
        QCOMPARE(frame("Panel5").right(), 525 - 1 - 3);
        QCOMPARE(frame("Panel4").left(), 3);
        QCOMPARE(frame("Image1").size(), QSize(32, 32));
        QVERIFY(frame("Panel4").contains(frame("Image1")));
        QVERIFY(frame("Panel5").contains(frame("Image2")));
        QCOMPARE(frame("BitBtn1").size(), QSize(172, 33));
        QCOMPARE(frame("BitBtn1").right(), 525 - 1 - 3);
        // 107 pixels wide, wider only when its text needs it.
        QLabel* label3 = Child<QLabel>(form, "Label3");
        QVERIFY(label3->width() >= 107);
        // A wider label may exceed its text by less than 10 pixels.
        QVERIFY(label3->width() == 107 ||
                label3->width() < label3->fontMetrics().horizontalAdvance(label3->text()) + 10);
        QVERIFY(label3->fontMetrics().horizontalAdvance(label3->text()) <= label3->width());
        QCOMPARE(frame("Edit1").left(), frame("Label3").right() + 1);
        const QRect memo = frame("Memo1");
        QVERIFY(memo.top() > frame("Label2").bottom());
        // Panel1 starts at 257, so the text box ends at 253 with 3 free pixels between them.
        QCOMPARE(memo.bottom(), frame("Panel1").top() - 1 - 3);
        QCOMPARE(memo.width(), 525 - 6);
        QVERIFY(!Child<QLabel>(form, "Image1")->pixmap().isNull());
    }
};

QTEST_MAIN(FeedbackControlsTest)
#include "tst_feedback_controls.moc"
