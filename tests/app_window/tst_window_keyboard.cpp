// The main window driven from the keyboard alone, offscreen: the tabs each mode lets
// the keys reach, the menu bar, focus moving from control to control, and the name
// each control gives a screen reader.

#include "app/job_strip.h"
#include "pages/history_page.h"
#include "accessible_controls.h"
#include "client_folder_fixture.h"

#include <QAccessible>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <Qsci/qsciscintilla.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The pages of each mode, as its tabs show them.
QList<QWidget*> ModePages(const TAppForm& form, TAppForm::Mode mode) {
    // These lists must be complete: tabKeysStayWithinTheMode fails on a shown tab that is missing
    // here, and its final count fails on a listed tab the keys never reach.
    switch (mode) {
    case TAppForm::Mode::Chat:
        return {form.chatPage, form.chatPage->logTab};
    case TAppForm::Mode::Image:
        return {form.imagePage, form.editImagePage};
    case TAppForm::Mode::Audio:
        return {form.speechPage};
    case TAppForm::Mode::Video:
        return {form.videoPage};
    case TAppForm::Mode::Models:
        return {form.modelsPage};
    }
    // Reached only by a value outside the cases. The empty list then makes the first contains
    // check of the caller fail.
    return {};
}

// One way of turning a tab. The name serves the failure message only, while the modifiers also
// decide which widget gets the key: with none, it goes to the tab bar.
struct TabKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

} // namespace

// Each test builds its own window through MakeForm. Those that send keys also call ShowActive
// first, because focus checks mean nothing in a window that is not active.
class WindowKeyboardTest : public ClientFolderFixture {
    Q_OBJECT

private slots:
    // Chat and Image have two tabs each, so the keys must move between them; Audio and Video have
    // one, so the same keys must leave the page where it is.
    void tabKeysStayWithinTheMode_data() {
        QTest::addColumn<TAppForm::Mode>("mode");
        QTest::newRow("chat") << TAppForm::Mode::Chat;
        QTest::newRow("image") << TAppForm::Mode::Image;
        QTest::newRow("audio") << TAppForm::Mode::Audio;
        QTest::newRow("video") << TAppForm::Mode::Video;
    }

    void tabKeysStayWithinTheMode() {
        QFETCH(TAppForm::Mode, mode);
        auto form = MakeForm();
        ShowActive(*form);
        form->SwitchMode(mode);
        const QList<QWidget*> pages = ModePages(*form, mode);

        // Every key that turns a tab, pressed more often than there are tabs, from the
        // page itself and from its tab bar.
        const TabKey keys[] = {
            {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
            {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
            {"Ctrl+PageDown", Qt::Key_PageDown, Qt::ControlModifier},
            {"Ctrl+PageUp", Qt::Key_PageUp, Qt::ControlModifier},
            {"Right", Qt::Key_Right, Qt::NoModifier},
            {"Left", Qt::Key_Left, Qt::NoModifier}};
        // Collected over all six keys, so the final check asks that the keys together reach the
        // tabs, not that each key does so alone.
        QSet<QWidget*> reached;
        for (const TabKey& key : keys) {
            // count() includes hidden tabs, so the presses go past a full turn even if a key were
            // to stop at the tabs of other modes.
            for (int press = 0; press < form->pageStack->count() + 1; ++press) {
                // The arrows turn tabs only when the tab bar has them; in a page they belong to
                // the control in focus. The target is looked up again for each press, as the last
                // one may have changed the page.
                QWidget* target = key.modifiers == Qt::NoModifier
                                      ? static_cast<QWidget*>(form->pageStack->tabBar())
                                      : form->pageStack->currentWidget();
                QTest::keyClick(target, key.key, key.modifiers);
                QWidget* shown = form->pageStack->currentWidget();
                // Checked after each press, so a stray tab is reported with the key that led to it
                // and not hidden by a later press that comes back.
                QVERIFY2(pages.contains(shown),
                         qPrintable(
                             QStringLiteral("%1 showed the tab \"%2\"")
                                 .arg(QLatin1String(key.name),
                                      form->pageStack->tabText(form->pageStack->currentIndex()))));
                reached << shown;
            }
        }
        // The mode's own tabs are all reached.
        QCOMPARE(reached.size(), pages.size());
    }

    void everyControlHasAName() {
        auto form = MakeForm();
        ShowActive(*form);
        // Controls without a name are gathered and reported in one message at the end, so a single
        // run shows them all.
        QStringList unnamed;
        int count = 0;
        // The pages the window builds when they are first opened are walked too.
        form->speechPage.Get();
        form->modelsPage.Get();
        form->historyPage.Get();
        // The casts give the list elements one common type, which the braced list needs to be
        // deduced.
        for (QWidget* root :
             {static_cast<QWidget*>(form->pageStack), form->modeBar,
              static_cast<QWidget*>(form->apiPanel), static_cast<QWidget*>(form->jobStrip)}) {
            for (QWidget* control : Controls(root)) {
                ++count;
                if (AccessibleName(control).isEmpty())
                    unnamed << QStringLiteral("%1 %2 in %3")
                                   .arg(QLatin1String(control->metaObject()->className()),
                                        control->objectName(),
                                        QLatin1String(
                                            control->parentWidget()->metaObject()->className()));
            }
        }
        // Guards the test itself: if the walk found few controls or none, the list of unnamed ones
        // would be empty and the last check would pass without having looked at anything.
        QVERIFY2(count > 40, qPrintable(QString::number(count)));
        // The History page is among the pages walked, its gallery and details too.
        const QList<QWidget*> pages = Controls(form->pageStack);
        for (QWidget* control : {static_cast<QWidget*>(form->historyPage->searchField),
                                 static_cast<QWidget*>(form->historyPage->gallery),
                                 static_cast<QWidget*>(form->historyPage->deleteButton)})
            QVERIFY(pages.contains(control));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    }

    void f10OpensTheMenuBar() {
        auto form = MakeForm();
        ShowActive(*form);
        // The key goes to whichever control has the focus, not to the menu bar, so the window has
        // to act on F10 from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QMenu* file = form->menuBar()->actions().constFirst()->menu();
        QTRY_VERIFY(file->isVisible());
        QCOMPARE(form->menuBar()->activeAction()->text(), QStringLiteral("File"));
        // Closes the popup before the window is destroyed, so it does not stay open and hold the
        // keyboard.
        QTest::keyClick(file, Qt::Key_Escape);
    }

    void tabLeavesThePromptBoxAndReachesSend_data() {
        QTest::addColumn<TAppForm::Mode>("mode");
        // The mode alone does not name the page: the image and edit rows share Mode::Image and
        // differ only here.
        QTest::addColumn<QString>("page"); // chat, image, edit, speech, video
        QTest::newRow("chat") << TAppForm::Mode::Chat << "chat";
        QTest::newRow("image") << TAppForm::Mode::Image << "image";
        QTest::newRow("edit image") << TAppForm::Mode::Image << "edit";
        QTest::newRow("speech") << TAppForm::Mode::Audio << "speech";
        QTest::newRow("video") << TAppForm::Mode::Video << "video";
    }

    void tabLeavesThePromptBoxAndReachesSend() {
        QFETCH(TAppForm::Mode, mode);
        QFETCH(QString, page);
        auto form = MakeForm();
        ShowActive(*form);
        form->SwitchMode(mode);
        const QMap<QString, QPair<QPlainTextEdit*, QPushButton*>> pages = {
            {QStringLiteral("chat"), {form->chatPage->promptBox, form->chatPage->sendButton}},
            {QStringLiteral("image"), {form->imagePage->promptBox, form->imagePage->sendButton}},
            {QStringLiteral("edit"),
             {form->editImagePage->promptBox, form->editImagePage->sendButton}},
            {QStringLiteral("speech"), {form->speechPage->textBox, form->speechPage->sendButton}},
            {QStringLiteral("video"), {form->videoPage->promptBox, form->videoPage->sendButton}}};
        // An unknown name yields a pair of null pointers, which the next steps dereference, so
        // each page name in the data rows must be a key of this map.
        const auto [prompt, send] = pages.value(page);
        if (page == QLatin1String("edit"))
            form->pageStack->setCurrentWidget(form->editImagePage);
        prompt->setFocus();
        QTRY_VERIFY(prompt->hasFocus());
        // Taken before the first key, since a box that accepted Tab as input would keep the focus
        // and gain a tab character.
        const QString before = prompt->toPlainText();

        // Shift+Tab leaves it backwards, Tab forwards, and the text stays as it was.
        QTest::keyClick(prompt, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(!prompt->hasFocus());
        prompt->setFocus();
        QWidget* reached = nullptr;
        // The limit of 40 ends the loop when SEND is not in the tab order, where the focus would
        // circle forever; the comparison below then fails.
        for (int press = 0; press < 40 && reached != send; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = QApplication::focusWidget();
            // Only the first Tab has to leave the prompt box. On later presses the focus may have
            // gone round the window and come back to it, which is allowed.
            QVERIFY(reached != prompt || press > 0);
        }
        QCOMPARE(reached, send);
        QCOMPARE(prompt->toPlainText(), before);
        // SEND is pressed with the space bar like any button.
        QCOMPARE(send->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    }

    void logViewKeepsTabAndCtrlTabLeavesIt() {
        auto form = MakeForm();
        ShowActive(*form);
        // The log's tab must be the current one first, because a widget on a hidden page cannot
        // take the focus.
        form->pageStack->setCurrentWidget(form->chatPage->logTab);
        QsciScintilla* log = form->chatPage->logView;
        log->setFocus();
        QTRY_VERIFY(log->hasFocus());
        const QString before = log->text();
        QTest::keyClick(log, Qt::Key_Tab);
        // Both halves matter: the focus stays and the text changes, so the log uses Tab for
        // editing. That is why a second key, Ctrl+Tab, has to lead out of it.
        QVERIFY(log->hasFocus());
        QVERIFY(log->text() != before); // indented
        QTest::keyClick(log, Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(!log->hasFocus());
    }

    void leftBarFollowsADarkPalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light desktop: the bar's own grey") << false;
        QTest::newRow("dark desktop: a darker bar") << true;
    }

    void leftBarFollowsADarkPalette() {
        QFETCH(bool, dark);
        const QPalette saved = QApplication::palette();
        // The palette belongs to the whole application. The guard puts it back on any exit,
        // including the early return of a failed QVERIFY, so later tests do not inherit the dark
        // one.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
        QPalette desktop = saved;
        desktop.setColor(QPalette::Window,
                         dark ? QColor(0x20, 0x20, 0x20) : QColor(0xef, 0xef, 0xef));
        // Set before MakeForm, so this covers a window that starts on the palette, not one that
        // sees it change.
        QApplication::setPalette(desktop);
        auto form = MakeForm();
        const QPalette bar = form->modeBar->palette();
        if (dark) {
            // Lightness runs from 0 to 255, so 64 is about a quarter. The light desktop's bar,
            // grey 106, would fail this, while the dark desktop's own grey, 0x20 or 32, would
            // pass.
            QVERIFY2(bar.color(QPalette::Window).lightness() < 64,
                     qPrintable(bar.color(QPalette::Window).name()));
        } else {
            QCOMPARE(bar.color(QPalette::Window), QColor(106, 106, 106));
        }
        // The captions stay readable on the bar and on a button's panel.
        QCOMPARE(bar.color(QPalette::ButtonText), QColor(Qt::white));
        // Holds for both rows: a button's panel is darker than the bar around it, so white text
        // stands out on it at least as well.
        QVERIFY(bar.color(QPalette::Button).lightness() < bar.color(QPalette::Window).lightness());
    }
};

QTEST_MAIN(WindowKeyboardTest)
#include "tst_window_keyboard.moc"
