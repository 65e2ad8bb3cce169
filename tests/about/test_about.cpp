// Tests of the About window: texts, the egg, dragging, the Info menu, the licence text
// and the links, pictures on screens of different resolution. The rain has a test of
// its own (test_about_rain.cpp).
#include "about/about_pictures.h"
#include "about/popup_below_button.h"
#include "about_fixture.h"
#include "lang/language.h"
#include "platform/desktop.h"
#include "platform/message_display.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// One request made to the desktop, kept so that a test can check both which method was used and
// what it was given. The arguments stay empty for the "url" and "file" kinds.
struct ShellCall {
    QString what; // "url", "file" or "program"
    QString target;
    QStringList arguments;
};

// Stands in for the desktop: it records a request and reports success without opening anything, so
// links can be clicked without a browser starting.
class RecordingShell : public DesktopShell {
public:
    QList<ShellCall> calls;
    bool OpenUrl(const QString& url) override {
        calls.append({QStringLiteral("url"), url, {}});
        return true;
    }
    bool OpenFile(const QString& path) override {
        calls.append({QStringLiteral("file"), path, {}});
        return true;
    }
    bool StartProgram(const QString& program, const QStringList& arguments) override {
        calls.append({QStringLiteral("program"), program, arguments});
        return true;
    }
};

struct ShownMessage {
    QString text;
    QString caption;
    MessageDisplay::Icon icon;
};

// Stores messages instead of displaying them, so an error message cannot hold up a test by waiting
// for a user.
class RecordingMessages : public MessageDisplay {
public:
    QList<ShownMessage> shown;
    void ShowMessage(const QString& text, const QString& caption, Icon icon) override {
        shown.append({text, caption, icon});
    }
};

// Sends one mouse event directly to the target and returns when it has been handled. The caller
// gives a screen position, and the local one is worked out from where the target is at that
// moment. As in Qt's own events, a move names no causing button but reports the held one, and a
// release names its button but holds none.
void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, target->mapFromGlobal(QPointF(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs the private slots; a slot with a matching _data slot runs once for each row added
// there. init() and cleanup() run around every such row, so a row starts with empty records and no
// window, while the shell and message recorders live as long as the whole test.
class TestAbout : public AboutBoxFixture {
    Q_OBJECT

private:
    RecordingShell shell;
    RecordingMessages messages;

    // The path beside the test program, which is also where the window is expected to look for the
    // licence.
    QString LicensePath() const {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("license.txt"));
    }
    void RemoveLicense() {
        // The licence rows can leave either a file or a folder under this name, and each call
        // removes one of the two kinds. When nothing is there, both do nothing of consequence.
        QFile::remove(LicensePath());
        QDir(LicensePath()).removeRecursively();
    }

private slots:
    void initTestCase() {
        // A language other than the built-in texts shows that the window really translates. The
        // comparison after it stops the run early if the language file did not load, instead of
        // letting many later text checks fail.
        LoadLanguage(QStringLiteral("German.lang.txt"));
        QCOMPARE(TranslateText(QStringLiteral("OK")), QStringLiteral("Schließen"));
        // The window reaches the desktop through these global pointers, so they are set before the
        // first window is made.
        Desktop().shell = &shell;
        Desktop().messages = &messages;
        // The picture test needs both screens, which come from the platform configuration set in
        // RunAboutTest.
        QVERIFY(ScreenOfRatio(1) && ScreenOfRatio(2));
    }
    void cleanupTestCase() { RemoveLicense(); }
    void init() {
        // Later checks expect exactly one recorded call or message, which holds only if those of
        // the previous row are gone.
        shell.calls.clear();
        messages.shown.clear();
    }
    // The pointer is a QPointer, so it is null if the window has already destroyed itself, as in
    // closing(), and deleting null does nothing.
    void cleanup() { delete box; }

    // ---- texts and layout ----

    void texts_data() {
        // The column holds object names, apart from two special forms that texts() resolves
        // itself: "AboutBox" means the window title and "Label5.toolTip" the link's hint.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        QTest::newRow("caption") << "AboutBox" << QStringLiteral("Über Larkspan");
        QTest::newRow("product and version") << "Label2"
                                             << "Larkspan 1.7";
        QTest::newRow("OK button") << "BitBtn1" << QStringLiteral("Schließen");
        QTest::newRow("Info button") << "BitBtn2"
                                     << "Infos";
        QTest::newRow("acknowledgements") << "Credits1"
                                          << "Danksagungen...";
        QTest::newRow("uninstall") << "Howtouninstall1"
                                   << "Deinstallieren...";
        QTest::newRow("licence") << "LicensePrivacyPolicy1"
                                 << "Lizenz...";
        QTest::newRow("link") << "Label5"
                              << "www.maker.test";
        QTest::newRow("link hint") << "Label5.toolTip"
                                   << "https://www.maker.test/";
    }
    void texts() {
        QFETCH(QString, control);
        QFETCH(QString, expected);
        NewBox();
        // Labels, buttons and actions have no common base class with text(), so the lookups try
        // one type after another. A name that fits none of them fails the row instead of comparing
        // an empty string.
        QString actual;
        if (control == QLatin1String("AboutBox"))
            actual = box->windowTitle();
        else if (control == QLatin1String("Label5.toolTip"))
            actual = Child<QLabel>("Label5")->toolTip();
        else if (auto* label = box->findChild<QLabel*>(control))
            actual = label->text();
        else if (auto* button = box->findChild<QPushButton*>(control))
            actual = button->text();
        else if (auto* action = box->findChild<QAction*>(control))
            actual = action->text();
        else
            QFAIL("no such control");
        QCOMPARE(actual, expected);
    }

    void layout() {
        NewBox();
        QCOMPARE(box->size(), QSize(446, 374));
        QCOMPARE(Child<QWidget>("Panel1")->geometry(), QRect(48, 42, 350, 291));
        auto* egg = Child<QWidget>("PanelEgg");
        // Centred in the 446 x 374 window: 61 pixels from the left and 77 from the top.
        QCOMPARE(egg->geometry(), QRect((446 - 324) / 2, (374 - 220) / 2, 324, 220));
        QVERIFY(egg->isHidden());
        // The egg panel lies beneath the information panel.
        const QObjectList& order = box->children();
        // Qt keeps child widgets in stacking order, so the lower index is the one drawn
        // underneath.
        QVERIFY(order.indexOf(egg) < order.indexOf(Child<QWidget>("Panel1")));
        QVERIFY(!Child<QPushButton>("BitBtn2")->icon().isNull()); // the arrow
        QVERIFY(!Child<QLabel>("Image2")->pixmap().isNull());     // the logo
        QVERIFY(!Child<QLabel>("ImageEgg")->pixmap().isNull());   // the egg picture
        QVERIFY(Child<QTimer>("tmTimer")->isActive());
        QCOMPARE(Child<QTimer>("tmTimer")->interval(), 50);
        QVERIFY(!Child<QTimer>("TimerEgg")->isActive());
    }

    // ---- pictures ----

    void picturesFollowTheScreen() {
        QScreen* standard = ScreenOfRatio(1);
        QScreen* highDpi = ScreenOfRatio(2);
        QVERIFY(standard && highDpi);
        NewBox();
        // The starting screen is set explicitly, so that the later move is a real change of ratio
        // from 1 to 2.
        box->move(standard->geometry().topLeft() + QPoint(50, 50));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        auto* logo = Child<QLabel>("Image2");
        auto* egg = Child<QLabel>("ImageEgg");
        QTRY_COMPARE(box->devicePixelRatioF(), 1.0);
        QCOMPARE(logo->pixmap().size(), QSize(344, 105));
        QCOMPARE(logo->pixmap().devicePixelRatio(), 1.0);
        QCOMPARE(Child<QLabel>("Image1")->pixmap().size(), QSize(32, 32));

        box->move(highDpi->geometry().topLeft() + QPoint(50, 50));
        QTRY_COMPARE(box->screen(), highDpi);
        // The change of screen is handled through the event loop, so the first picture is polled.
        // Once it has the new ratio the others are compared directly. The widgets keep their
        // logical size while the pixmaps double: 344 x 105 becomes 688 x 210.
        QTRY_COMPARE(logo->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(logo->pixmap().size(), QSize(688, 210));
        QCOMPARE(egg->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(egg->pixmap().size(), egg->size() * 2);
        QCOMPARE(Child<QLabel>("Image1")->pixmap().size(), QSize(64, 64)); // the icon
        QCOMPARE(box->rainImage().size(), QSize(446, 374) * 2);

        // Going back checks that the pictures also return to the lower resolution.
        box->move(standard->geometry().topLeft() + QPoint(50, 50));
        QTRY_COMPARE(logo->pixmap().devicePixelRatio(), 1.0);
        QCOMPARE(logo->pixmap().size(), QSize(344, 105));
    }

    void picturesRenderAtTheRatio_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("logo") << QString::fromLatin1(kLogoPicture) << QSize(344, 105);
        QTest::newRow("egg") << QString::fromLatin1(kEggPicture) << QSize(320, 220);
        QTest::newRow("arrow") << QString::fromLatin1(kArrowPicture) << QSize(16, 16);
    }
    void picturesRenderAtTheRatio() {
        QFETCH(QString, picture);
        QFETCH(QSize, size);
        const QPixmap sharp = RenderPicture(picture, size, 2.0);
        QCOMPARE(sharp.size(), size * 2);
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QCOMPARE(sharp.deviceIndependentSize().toSize(), size);
        // Drawn at full resolution, not enlarged: some detail is finer than the
        // 2 × 2 blocks of an enlarged picture.
        const QImage image = sharp.toImage();
        // In a picture enlarged twofold, pixels 0 and 1 of a row are equal, as are 2 and 3, and so
        // on. The loop compares just these pairs on every second row, and a single pair that
        // differs proves real detail, so it stops there.
        bool finer = false;
        for (int y = 0; y < image.height() && !finer; y += 2)
            for (int x = 0; x + 1 < image.width() && !finer; x += 2)
                finer = image.pixel(x, y) != image.pixel(x + 1, y);
        QVERIFY(finer);
        // A picture that does not exist must give a null pixmap, not a blank one of the requested
        // size.
        QVERIFY(RenderPicture(QStringLiteral(":/about/missing.svg"), size, 1.0).isNull());
    }

    // The wordmark fits its drawing area: the logo keeps as much room at its right edge
    // as at its left, so no letter runs into the edge and is cut off there.
    void logoKeepsItsMargins() {
        const QImage logo =
            RenderPicture(QString::fromLatin1(kLogoPicture), QSize(344, 105), 1.0).toImage();
        // Any pixel that is not fully transparent counts as ink, so faint antialiased edges are
        // included in the letters.
        const auto inkInColumn = [&logo](int x) {
            for (int y = 0; y < logo.height(); ++y)
                if (qAlpha(logo.pixel(x, y)) > 0)
                    return true;
            return false;
        };
        // Both searches are bounded, so an empty picture ends them too: left becomes 344 and the
        // right margin 0, and the check below fails as it should.
        int left = 0;
        while (left < logo.width() && !inkInColumn(left))
            ++left;
        int right = logo.width() - 1;
        while (right > left && !inkInColumn(right))
            --right;
        // Counts the empty columns to the right of the last one with ink: if that is column 337,
        // the margin is 344 - 1 - 337 = 6. With a left margin of 6, right margins from 4 to 8
        // pass.
        const int rightMargin = logo.width() - 1 - right;
        QVERIFY2(left > 0 && qAbs(rightMargin - left) <= 2,
                 qPrintable(
                     QStringLiteral("left margin %1, right margin %2").arg(left).arg(rightMargin)));
    }

    // ---- the egg ----

    void eggSlidesAndReturns() {
        NewBox();
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        auto* panel = Child<QWidget>("Panel1");
        auto* eggPanel = Child<QWidget>("PanelEgg");
        auto* timer = Child<QTimer>("TimerEgg");

        QTest::mouseDClick(Child<QWidget>("Image1"), Qt::LeftButton);
        QVERIFY(eggPanel->isVisible());
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 5);

        // While the panel slides, a double-click on the picture is ignored.
        timer->stop();
        // With the timer stopped, the handler is called by hand so that exactly one step is seen.
        // The start is read from the panel rather than assumed to be 48, because ticks may already
        // have run.
        const int slidFrom = panel->x();
        box->TimerEggTimer();
        QCOMPARE(panel->pos(), QPoint(slidFrom + 5, 42));
        timer->start();
        QTest::mouseDClick(Child<QWidget>("ImageEgg"), Qt::LeftButton);
        QVERIFY(eggPanel->isVisible());
        QVERIFY(panel->x() > 48);

        // 5 pixels a tick until the left edge is past the client width.
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 30000);
        // From 48 in steps of 5, the panel passes 443, which is still within the width of 446, and
        // stops at 448 after 80 ticks. The checks below confirm that it stopped at the first step
        // past the edge and skipped no part of a step.
        QVERIFY(panel->x() > box->width());
        QVERIFY(panel->x() - 5 <= box->width());
        QCOMPARE((panel->x() - 48) % 5, 0);
        QCOMPARE(panel->y(), 42);

        // Now that the slide is over, the same double-click that was ignored before brings the
        // panel back to its place.
        QTest::mouseDClick(Child<QWidget>("ImageEgg"), Qt::LeftButton);
        QVERIFY(!eggPanel->isVisible());
        QCOMPARE(panel->pos(), QPoint(48, 42));
        QVERIFY(!timer->isActive());
    }

    // ---- dragging ----

    void dragging_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("button");
        // True when the window must follow the mouse. The right button and the link are the two
        // cases that must leave it alone.
        QTest::addColumn<bool>("moves");
        QTest::newRow("window, left button") << "AboutBox" << int(Qt::LeftButton) << true;
        QTest::newRow("logo, left button") << "Image2" << int(Qt::LeftButton) << true;
        QTest::newRow("icon, middle button") << "Image1" << int(Qt::MiddleButton) << true;
        QTest::newRow("panel, left button") << "Panel1" << int(Qt::LeftButton) << true;
        QTest::newRow("product label") << "Label2" << int(Qt::LeftButton) << true;
        QTest::newRow("right button") << "Panel1" << int(Qt::RightButton) << false;
        QTest::newRow("link does not drag") << "Label5" << int(Qt::LeftButton) << false;
    }
    void dragging() {
        QFETCH(QString, control);
        QFETCH(int, button);
        QFETCH(bool, moves);
        NewBox();
        box->move(200, 150);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        Child<QTimer>("tmTimer")->stop();
        // findChild searches only the children, so the window itself has to be chosen separately.
        QWidget* target = control == QLatin1String("AboutBox") ? static_cast<QWidget*>(box)
                                                               : box->findChild<QWidget*>(control);
        QVERIFY(target);
        const auto mouseButton = static_cast<Qt::MouseButton>(button);
        const QPoint start = box->pos();
        // Taken once in screen coordinates, so the later points stay fixed while the window, and
        // the target with it, moves. The point 3,3 lies just inside the control's corner.
        const QPoint grip = target->mapToGlobal(QPoint(3, 3));

        SendMouse(target, QEvent::MouseButtonPress, mouseButton, grip);
        SendMouse(target, QEvent::MouseMove, mouseButton, grip + QPoint(10, 5));
        SendMouse(target, QEvent::MouseMove, mouseButton, grip + QPoint(30, 20));
        SendMouse(target, QEvent::MouseButtonRelease, mouseButton, grip + QPoint(30, 20));
        // The two moves lie at 10,5 and 30,20 from the grip, so the window must end at the last
        // offset. Code that added up both offsets would end at 40,25 instead.
        const QPoint expected = moves ? start + QPoint(30, 20) : start;
        QTRY_COMPARE(box->pos(), expected);

        // After the button is up, moving the mouse leaves the window where it is.
        SendMouse(target, QEvent::MouseMove, mouseButton, grip + QPoint(80, 80));
        // The last move still reports the button as held, so only the window's own record of the
        // release can make it stay put. The wait gives a wrong move time to take effect before the
        // comparison.
        QTest::qWait(20);
        QCOMPARE(box->pos(), expected);
    }

    // ---- the Info menu ----

    void popupBelowButton_data() {
        // Each step: the tick count of the call, which menu (0 or 1), and
        // whether the menu shows.
        QTest::addColumn<QList<quint32>>("ticks");
        QTest::addColumn<QList<int>>("menus");
        QTest::addColumn<QList<bool>>("shown");
        // The second call comes 50 ms after the first and is taken as the click that closed the
        // menu. The third shows the menu although only 60 ms have passed since the first, so a
        // suppressed call must not suppress the next one.
        QTest::newRow("click that closed the menu, then a new click")
            << QList<quint32>{1000, 1050, 1060} << QList<int>{0, 0, 0}
            << QList<bool>{true, false, true};
        // Pins the limit: a gap of 100 ms opens the menu, and the gap of 99 ms from 1100 to 1199
        // does not.
        QTest::newRow("100 ms later opens again")
            << QList<quint32>{1000, 1100, 1199} << QList<int>{0, 0, 0}
            << QList<bool>{true, true, false};
        // Only the menu shown last is held back: menu 0 opens again 2 ms after its first showing
        // because menu 1 came in between.
        QTest::newRow("another menu opens at once")
            << QList<quint32>{1000, 1001, 1002} << QList<int>{0, 1, 0}
            << QList<bool>{true, true, true};
        // The gap has to be computed in unsigned 32-bit arithmetic: 0x10 - 0xFFFFFFC0 wraps to
        // 0x50, which is 80 ms, so the second call is suppressed.
        QTest::newRow("tick count wraps round")
            << QList<quint32>{0xFFFFFFC0u, 0x00000010u, 0x00000200u} << QList<int>{0, 0, 0}
            << QList<bool>{true, false, true};
    }
    void popupBelowButton() {
        QFETCH(QList<quint32>, ticks);
        QFETCH(QList<int>, menus);
        QFETCH(QList<bool>, shown);
        QWidget window;
        window.setGeometry(300, 300, 300, 200);
        auto* button = new QPushButton(QStringLiteral("Info"), &window);
        button->setGeometry(20, 30, 122, 33);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMenu menu0(&window), menu1(&window);
        QMenu* menuOf[] = {&menu0, &menu1};
        QPoint shownAt;
        for (QMenu* m : menuOf) {
            m->addAction(QStringLiteral("item"));
            // aboutToShow comes before the menu is on screen, so a zero timer notes the position
            // and closes the menu once the event loop runs. Without it the menu would stay open
            // and wait for a user.
            connect(m, &QMenu::aboutToShow, m, [m, &shownAt] {
                QTimer::singleShot(0, m, [m, &shownAt] {
                    shownAt = m->pos();
                    m->close();
                });
            });
        }
        quint32 now = 0;
        for (int i = 0; i < ticks.size(); ++i) {
            now = ticks[i];
            // A position the menu does not take, so finding it unchanged after the call proves
            // that no menu was shown.
            shownAt = QPoint(-1, -1);
            // The clock is passed in as a function, so the row decides the time and the result
            // does not depend on how fast the machine is.
            const bool result = PopupBelowButton(button, menuOf[menus[i]], [&now] { return now; });
            QCOMPARE(result, shown[i]);
            if (shown[i])
                QCOMPARE(shownAt, button->mapToGlobal(QPoint(0, button->height())));
            else
                QCOMPARE(shownAt, QPoint(-1, -1));
        }
    }

    void infoButtonDropsTheMenu() {
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        auto* info = Child<QPushButton>("BitBtn2");
        auto* menu = Child<QMenu>("PopupMenu1");
        QPoint shownAt;
        bool seenVisible = false;
        connect(menu, &QMenu::aboutToShow, menu, [&] {
            // Looks at the menu from inside the event loop and then closes it, so that the click
            // below does not leave it open.
            QTimer::singleShot(0, menu, [&] {
                seenVisible = menu->isVisible();
                shownAt = menu->pos();
                menu->close();
            });
        });
        QTest::mouseClick(info, Qt::LeftButton);
        QTRY_VERIFY(seenVisible);
        QCOMPARE(shownAt, info->mapToGlobal(QPoint(0, info->height())));
        QCOMPARE(menu->actions().size(), 3);
    }

    // ---- pages, link and licence ----

    void pages_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("url");
        QTest::newRow("acknowledgements")
            << "Credits1"
            << "https://www.maker.test/blog/credits-and-acknowledgements/";
        QTest::newRow("uninstall")
            << "Howtouninstall1"
            << "https://www.maker.test/blog/how-to-uninstall-zorvane-software/";
        QTest::newRow("website link") << "Label5"
                                      << "https://www.maker.test/";
    }
    void pages() {
        QFETCH(QString, control);
        QFETCH(QString, url);
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        // Menu items are triggered directly without opening the menu; any other name is a widget
        // and gets a real click.
        if (auto* action = box->findChild<QAction*>(control))
            action->trigger();
        else
            QTest::mouseClick(box->findChild<QWidget*>(control), Qt::LeftButton);
        QCOMPARE(shell.calls.size(), 1);
        QCOMPARE(shell.calls[0].what, QStringLiteral("url"));
        QCOMPARE(shell.calls[0].target, url);
        QVERIFY(messages.shown.isEmpty());
    }

    void licence_data() {
        QTest::addColumn<QString>("beside");
        QTest::addColumn<bool>("opens");
        QTest::newRow("license.txt present") << "file" << true;
        QTest::newRow("license.txt missing") << "nothing" << false;
        // Here the name exists but is no file, so a check for mere existence would not be enough.
        QTest::newRow("a folder named license.txt") << "folder" << false;
    }
    void licence() {
        QFETCH(QString, beside);
        QFETCH(bool, opens);
        // Clears what an aborted run may have left, since the row for a missing file depends on
        // there being none.
        RemoveLicense();
        if (beside == QLatin1String("file")) {
            // The file object ends with this branch, which writes out and closes the file before
            // the window looks for it.
            QFile file(LicensePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("GNU GENERAL PUBLIC LICENSE\n");
        } else if (beside == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(LicensePath()));
        }
        NewBox();
        Child<QAction>("LicensePrivacyPolicy1")->trigger();
        if (opens) {
            QCOMPARE(shell.calls.size(), 1);
            QCOMPARE(shell.calls[0].what, QStringLiteral("file"));
            QCOMPARE(shell.calls[0].target, QDir::toNativeSeparators(LicensePath()));
            QVERIFY(messages.shown.isEmpty());
        } else {
            QVERIFY(shell.calls.isEmpty());
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].text, QStringLiteral("Datei nicht gefunden!"));
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Lizenz"));
            QCOMPARE(messages.shown[0].icon, MessageDisplay::Icon::Error);
        }
        // A failed comparison leaves the function before this line; cleanupTestCase() then removes
        // the file or folder.
        RemoveLicense();
    }

    // ---- closing ----

    void closing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("escape");
        QTest::newRow("OK clicked") << "BitBtn1" << false;
        QTest::newRow("Escape on OK") << "BitBtn1" << true;
        QTest::newRow("Escape on Info") << "BitBtn2" << true;
    }
    void closing() {
        QFETCH(QString, button);
        QFETCH(bool, escape);
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        // Escape is sent to the button itself, so the rows check that the window closes with
        // either button receiving the key.
        auto* target = box->findChild<QPushButton*>(button);
        if (escape)
            QTest::keyClick(target, Qt::Key_Escape);
        else
            QTest::mouseClick(target, Qt::LeftButton);
        // Closing destroys the window.
        QTRY_VERIFY(box.isNull());
    }
};

// Written out instead of using Qt's ready-made main, because RunAboutTest must set the platform
// and the maker host in the environment before it creates the QApplication.
int main(int argc, char** argv) {
    TestAbout test;
    return RunAboutTest(test, argc, argv);
}

#include "test_about.moc"
