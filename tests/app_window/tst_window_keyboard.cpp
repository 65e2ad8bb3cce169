// The main window driven from the keyboard alone, offscreen: the tabs each mode lets
// the keys reach.

#include "client_folder_fixture.h"

#include <QTabBar>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The pages of each mode, as its tabs show them.
QList<QWidget*> ModePages(const TAppForm& form, TAppForm::Mode mode) {
    switch (mode) {
    case TAppForm::Mode::Chat:
        return {form.chatPage, form.chatPage->logTab};
    case TAppForm::Mode::Image:
        return {form.imagePage, form.editImagePage};
    case TAppForm::Mode::Audio:
        return {form.speechPage};
    case TAppForm::Mode::Video:
        return {form.videoPage};
    }
    return {};
}

struct TabKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

} // namespace

class WindowKeyboardTest : public ClientFolderFixture {
    Q_OBJECT

private slots:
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
        QSet<QWidget*> reached;
        for (const TabKey& key : keys) {
            for (int press = 0; press < form->pageStack->count() + 1; ++press) {
                QWidget* target = key.modifiers == Qt::NoModifier
                                      ? static_cast<QWidget*>(form->pageStack->tabBar())
                                      : form->pageStack->currentWidget();
                QTest::keyClick(target, key.key, key.modifiers);
                QWidget* shown = form->pageStack->currentWidget();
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
};

QTEST_MAIN(WindowKeyboardTest)
#include "tst_window_keyboard.moc"
