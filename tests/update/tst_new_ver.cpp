// The update popup, offscreen, beside a real main window: where it appears, that
// the main window keeps the focus, the countdown, the link, the close button,
// dragging and the link colour.

#include "platform/desktop.h"
#include "update/new_ver.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace larkspan;

namespace {

// Stands in for the desktop shell: records what it was asked to open.
class RecordingShell : public DesktopShell {
public:
    // Reports success and keeps the address, so a test can check both what was opened and, by an
    // empty list, that nothing was.
    bool OpenUrl(const QString& url) override {
        urls.append(url);
        return true;
    }
    bool OpenFile(const QString& path) override {
        files.append(path);
        return true;
    }
    // Reports failure and records nothing, so a call made here leaves no trace in the lists.
    bool StartProgram(const QString&, const QStringList&) override { return false; }
    QStringList urls;
    QStringList files;
};

// Hands the event straight to the target, whatever lies under the global point, so a drag goes on
// reaching its widget after the pointer has left it. For a move, button is NoButton and buttons
// holds what is still pressed.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

// The popups get pointers to the recording shell and to the countdown of this object, and the
// tests read both. They also query a popup after it has closed, so closing must not destroy it at
// once.
class NewVerTest : public QObject {
    Q_OBJECT

private slots:
    // The link rows expect the home address built from this host, so it is set before any popup is
    // made.
    void initTestCase() { qputenv("LARKSPAN_MAKER_HOST", "www.maker.test"); }

    void init() {
        main_ = std::make_unique<QMainWindow>();
        edit_ = new QLineEdit(main_.get());
        main_->setCentralWidget(edit_);
        main_->resize(400, 300);
        main_->show();
        main_->activateWindow();
        // A widget has keyboard focus only while its window is active, so the focus check below
        // would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));
        edit_->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit_);
        shell_.urls.clear();
        // Popups lower this count through a pointer, and the countdown tests leave it at 0, so
        // each test starts again from 11.
        countdown_ = 11;
    }
    // The line edit is a child of the window and goes with it; edit_ is not valid again until the
    // next init.
    void cleanup() { main_.reset(); }

    // The popup keeps 5 pixels from the right and top edges. With a width of 320, the last row
    // gives 1920 + 1280 - 320 - 5 = 2875 and 40 + 5 = 45, so the screen's origin has to be added.
    void position_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("1920 wide") << QRect(0, 0, 1920, 1080) << QPoint(1595, 5);
        QTest::newRow("800 wide") << QRect(0, 0, 800, 600) << QPoint(475, 5);
        QTest::newRow("screen with an origin") << QRect(1920, 40, 1280, 1024) << QPoint(2875, 45);
    }
    void position() {
        QFETCH(QRect, screen);
        QFETCH(QPoint, topLeft);
        QCOMPARE(PopupPosition(screen, QSize(kPopupWidth, kPopupHeight)), topLeft);
    }

    void showsTopRightAndLeavesFocusInMainWindow() {
        TNewVer* popup = MakePopup(QStringLiteral("https://www.example.test/dl"));
        QVERIFY(!popup->isVisible()); // visible only after its first start tick
        QCOMPARE(popup->Label1->text(), QStringLiteral("UPDATE AVAILABLE"));
        QCOMPARE(popup->Label2->text(), QStringLiteral("Click to download Larkspan 1.8"));

        QTRY_VERIFY(popup->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect placed(PopupPosition(screen, QSize(320, 68)), QSize(320, 68));
        QTRY_COMPARE(popup->geometry(), placed);
        // The popup is on screen by now, so an active main window means that showing it did not
        // take the activation away.
        QTRY_COMPARE(QApplication::activeWindow(), main_.get());
        QCOMPARE(QApplication::focusWidget(), edit_);
        // Types into whatever widget has the focus. The text arriving in the line edit shows that
        // the keys do not go to the popup.
        QTest::keyClicks(QApplication::focusWidget(), "typed");
        QCOMPARE(edit_->text(), QStringLiteral("typed"));
        QVERIFY(popup->isVisible());
    }

    void countdownClosesAfterElevenTicks() {
        TNewVer* popup = MakePopup(QString());
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(popup->TimerClose->isActive());
        QCOMPARE(popup->TimerClose->interval(), 1000);
        // Without this, real ticks could come between the calls below and spoil the exact count.
        popup->TimerClose->stop(); // the ticks come from the test from here on
        for (int tick = 1; tick <= 10; ++tick)
            popup->TimerCloseTimer();
        QCOMPARE(countdown_, 1);
        // Closing may happen a little after the tick that asks for it. The wait gives a wrong
        // close at count 1 the time to show.
        QTest::qWait(300);
        QVERIFY(popup->isVisible());
        // The eleventh tick takes the count from 1 to 0, and only then may the popup close.
        popup->TimerCloseTimer();
        QCOMPARE(countdown_, 0);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(shell_.urls, QStringList());
    }

    void countdownTimerRunsOnItsOwn() {
        // The popup must go on from the value it finds and not set it back to 11. With one tick a
        // second it closes after about two seconds, well within the limit below.
        countdown_ = 2; // the process-wide count, as a second popup would find it
        TNewVer* popup = MakePopup(QString());
        QTRY_VERIFY(popup->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 20000);
        QCOMPARE(countdown_, 0);
    }

    // An address is opened as given only if it is http or https, names a host and has no blank
    // inside. The other rows, including the empty one, open the maker's home page instead.
    void linkOpensDownloadAddress_data() {
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("opened");
        const QString home = QStringLiteral("https://www.maker.test");
        QTest::newRow("https address") << "https://www.example.test/dl/larkspan-1.8.exe?x=1"
                                       << "https://www.example.test/dl/larkspan-1.8.exe?x=1";
        QTest::newRow("http address") << "http://www.example.test/dl"
                                      << "http://www.example.test/dl";
        QTest::newRow("empty: maker's home") << "" << home;
        QTest::newRow("file address") << "file:///etc/passwd" << home;
        QTest::newRow("relative address") << "../setup.exe" << home;
        QTest::newRow("absolute path") << "/usr/share/applications/evil.desktop" << home;
        QTest::newRow("smb share") << "smb://host/share/setup.exe" << home;
        QTest::newRow("script") << "javascript:alert(1)" << home;
        QTest::newRow("no host") << "https:///dl" << home;
        QTest::newRow("blank inside") << "https://www.example.test/a b" << home;
    }
    void linkOpensDownloadAddress() {
        QFETCH(QString, download);
        QFETCH(QString, opened);
        TNewVer* popup = MakePopup(download);
        QTRY_VERIFY(popup->isVisible());
        QTest::mouseClick(popup->Label2, Qt::LeftButton);
        // Comparing the whole list also shows that one click opens one address and no more.
        QCOMPARE(shell_.urls, QStringList{opened});
        QTRY_VERIFY(!popup->isVisible());
    }

    void closeButtonCloses() {
        TNewVer* popup = MakePopup(QStringLiteral("https://www.example.test/dl"));
        QTRY_VERIFY(popup->isVisible());
        QTest::mouseClick(popup->Button1, Qt::LeftButton);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(shell_.urls, QStringList());
        // Closing has to stop the timer too, or the hidden popup would go on lowering the shared
        // count.
        QVERIFY(!popup->TimerClose->isActive());
    }

    // Parts are looked up by object name. The left or middle button drags by the label, the
    // picture and some panels; the right button, the link, the close button and the middle panel
    // leave the popup where it is.
    void dragging_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("moves");
        QTest::newRow("label, left button") << "Label1" << int(Qt::LeftButton) << true;
        QTest::newRow("picture, middle button") << "Image1" << int(Qt::MiddleButton) << true;
        QTest::newRow("panel, left button") << "Panel1" << int(Qt::LeftButton) << true;
        QTest::newRow("close column, left button") << "Panel3" << int(Qt::LeftButton) << true;
        QTest::newRow("label, right button") << "Label1" << int(Qt::RightButton) << false;
        QTest::newRow("link text") << "Label2" << int(Qt::LeftButton) << false;
        QTest::newRow("close button") << "Button1" << int(Qt::LeftButton) << false;
        QTest::newRow("bare middle panel") << "Panel2" << int(Qt::LeftButton) << false;
    }
    void dragging() {
        QFETCH(QString, part);
        QFETCH(int, button);
        QFETCH(bool, moves);
        TNewVer* popup = MakePopup(QStringLiteral("https://www.example.test/dl"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint placed = PopupPosition(screen, QSize(320, 68));
        // The expected position is counted from here, so the drag must not begin before the popup
        // has been placed.
        QTRY_COMPARE(popup->geometry(), QRect(placed, QSize(320, 68)));

        auto* target = popup->findChild<QWidget*>(part);
        QVERIFY(target);
        const auto b = static_cast<Qt::MouseButton>(button);
        const QPoint start = target->mapToGlobal(QPoint(1, 1));
        // The points are global and measured from the press, so they stay right while the popup
        // moves under them. The second move replaces the first: the result is 50 left and 40 down,
        // not the sum of 80 and 60.
        SendMouse(target, QEvent::MouseButtonPress, start, b, b);
        SendMouse(target, QEvent::MouseMove, start + QPoint(-30, 20), Qt::NoButton, b);
        SendMouse(target, QEvent::MouseMove, start + QPoint(-50, 40), Qt::NoButton, b);
        SendMouse(target, QEvent::MouseButtonRelease, start + QPoint(-50, 40), b, Qt::NoButton);
        // After the release, moving the pointer moves nothing.
        SendMouse(target, QEvent::MouseMove, start + QPoint(-90, 90), Qt::NoButton, Qt::NoButton);

        const QPoint expected = moves ? placed + QPoint(-50, 40) : placed;
        QCOMPARE(popup->pos(), expected);
        QCOMPARE(popup->size(), QSize(320, 68));
        // Must be false in every row, whether a drag took place or not.
        QVERIFY(!popup->dragging);
        QCOMPARE(shell_.urls, QStringList()); // a press on the link is not a click
    }

    void linkColourFollowsPointer() {
        TNewVer* popup = MakePopup(QStringLiteral("https://www.example.test/dl"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTRY_COMPARE(popup->geometry(),
                     QRect(PopupPosition(screen, QSize(320, 68)), QSize(320, 68)));
        const QColor highlight = QApplication::palette("QMenu").color(QPalette::Highlight);
        const QColor text = QApplication::palette(popup).color(QPalette::WindowText);
        // With equal colours the checks below would pass without any change of the link.
        QVERIFY(highlight != text);

        QCursor::setPos(popup->Label2->mapToGlobal(popup->Label2->rect().center()));
        // Some platforms ignore a request to move the pointer, so its position is read back before
        // the test relies on it.
        if (QCursor::pos() != popup->Label2->mapToGlobal(popup->Label2->rect().center()))
            QSKIP("this platform cannot place the pointer");
        QTRY_COMPARE(popup->Label2->palette().color(QPalette::WindowText), highlight);
        // The bottom left corner, 10 pixels inside the screen, is away from the popup at the top
        // right.
        QCursor::setPos(screen.bottomLeft() + QPoint(10, -10));
        QTRY_COMPARE(popup->Label2->palette().color(QPalette::WindowText), text);
    }

    void longTextWrapsCentred() {
        // Built directly because MakePopup fixes the version at 1.8, which is too short to wrap.
        auto* popup = new TNewVer(main_.get(), QStringLiteral("Larkspan"),
                                  QStringLiteral("1.8 (a much longer version text than fits)"),
                                  QString(), &shell_, &countdown_);
        const int oneLine = popup->Label2->fontMetrics().height();
        // First makes sure that the text is wider than the label; otherwise the height check would
        // say nothing about wrapping.
        QVERIFY(popup->Label2->fontMetrics().horizontalAdvance(popup->Label2->text()) >
                popup->Label2->width());
        QVERIFY(popup->Label2->heightForWidth(popup->Label2->width()) >= 2 * oneLine);
        QCOMPARE(popup->Label2->alignment(), Qt::AlignCenter);
    }

private:
    // The popup comes back not yet visible, so callers wait for it to appear or to reach its place
    // before they use it.
    TNewVer* MakePopup(const QString& downloadAddress) {
        return new TNewVer(main_.get(), QStringLiteral("Larkspan"), QStringLiteral("1.8"),
                           downloadAddress, &shell_, &countdown_);
    }

    std::unique_ptr<QMainWindow> main_;
    QLineEdit* edit_ = nullptr;
    RecordingShell shell_;
    int countdown_ = 11;
};

// Creates a full QApplication, which the widgets here need.
QTEST_MAIN(NewVerTest)
#include "tst_new_ver.moc"
