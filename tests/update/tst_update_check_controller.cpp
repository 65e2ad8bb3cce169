// The window's side of the update check, driven the way the main window drives it:
// a real QMainWindow with a Help menu item and a running timer, the check thread
// against the stand-in maker service, the notice box, the item and the popup.

#include "recording_message_display.h"
#include "standin/standin_server.h"
#include "standin_https.h"
#include "update/new_ver.h"
#include "update/update_check_controller.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace larkspan;
using larkspan::standin::StandinServer;
using larkspan::test::RecordedMessage;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::StartOverHttps;

// Drives the controller through a real window: Start builds a new state and config, creates the
// controller and starts the timer, whose ticks carry the check along. The tests wait until the
// timer has stopped, which marks the end of the controller's work, and then look at the menu item,
// the popup, the recorded notices and the store. init builds the window, item and timer for each
// test, and cleanup takes them down before the next Start replaces the state.
class UpdateCheckControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(StartOverHttps(https_), qPrintable(https_.LastError()));
        qputenv("LARKSPAN_MAKER_HOST", https_.HostPort().toUtf8());
    }
    void cleanupTestCase() { https_.Stop(); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        https_.ClearRecords();
        messages_.Clear();
        messages_.SetOnMessage(nullptr);
        window_ = std::make_unique<QMainWindow>();
        window_->resize(500, 400);
        // The window's own elements, as it makes them.
        UpdateNotifications1 =
            window_->menuBar()->addMenu("&Help")->addAction("Update Notifications");
        UpdateNotifications1->setCheckable(true);
        // Ticked and disabled are the starting values; the controller enables the item after the
        // check and sets the tick from the stored setting.
        UpdateNotifications1->setChecked(true);
        UpdateNotifications1->setEnabled(false);
        // A child of the window, so resetting window_ deletes it.
        TimerChecker = new QTimer(window_.get());
        TimerChecker->setInterval(1000);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        // Cleared before the window goes, so that no pointer to a controller of a finished test
        // remains.
        controller_ = nullptr;
        window_.reset();
    }

    void newVersionShowsNoticeThenPopup() {
        https_.SetCheckAnswer(
            StandinServer::CheckAnswer("1.8", "https://www.example.test/dl", "0", "Please update"));
        // Starts as true so that the test fails if the notice handler is not called.
        bool popupDuringNotice = true;
        messages_.SetOnMessage(
            [&](const RecordedMessage&) { popupDuringNotice = controller_->Popup() != nullptr; });
        Start();
        // The timer runs until the controller has dealt with the finished check, so after this
        // wait the notice is over and the item and popup can be checked.
        QTRY_VERIFY_WITH_TIMEOUT(!TimerChecker->isActive(), 60000);

        QCOMPARE(https_.MakerRequests().size(), 1);
        QCOMPARE(messages_.Count(), 1);
        QCOMPARE(messages_.Last(),
                 (RecordedMessage{"Please update", "IMPORTANT", MessageDisplay::Icon::Warning}));
        QVERIFY(!popupDuringNotice);
        QVERIFY(UpdateNotifications1->isEnabled());
        QVERIFY(UpdateNotifications1->isChecked());
        TNewVer* popup = controller_->Popup();
        QVERIFY(popup);
        QCOMPARE(popup->Label2->text(), QStringLiteral("Click to download Larkspan 1.8"));
        QTRY_VERIFY(popup->isVisible());
        // The popup must not take the focus: the main window stays the active one.
        QTRY_COMPARE(QApplication::activeWindow(), window_.get());

        // Unticking keeps this run's popup and stores the choice for the next start.
        UpdateNotifications1->trigger();
        QVERIFY(!UpdateNotifications1->isChecked());
        QCOMPARE(Store()->ReadInteger("ShowUpdate", -1), 0);
        QVERIFY(popup->isVisible());
        // trigger() acts like a click, flipping the tick and emitting triggered; setChecked would
        // not emit that signal.
        UpdateNotifications1->trigger();
        QVERIFY(UpdateNotifications1->isChecked());
        QCOMPARE(Store()->ReadInteger("ShowUpdate", -1), 1);

        // One check per run: later ticks start nothing.
        controller_->TimerCheckerTimer();
        controller_->TimerCheckerTimer();
        // Gives a check started by mistake time to reach the service; without the pause the count
        // would be 1 either way.
        QTest::qWait(500);
        QCOMPARE(https_.MakerRequests().size(), 1);
    }

    void notificationsOffMakesNoRequest() {
        Store()->WriteInteger("ShowUpdate", 0);
        Start();
        QTRY_VERIFY_WITH_TIMEOUT(!TimerChecker->isActive(), 60000);
        QCOMPARE(https_.MakerRequests().size(), 0);
        QVERIFY(UpdateNotifications1->isEnabled());
        // init left the item ticked, so the missing tick must come from the stored 0.
        QVERIFY(!UpdateNotifications1->isChecked());
        QVERIFY(!controller_->Popup());

        UpdateNotifications1->trigger();
        QVERIFY(UpdateNotifications1->isChecked());
        QCOMPARE(Store()->ReadInteger("ShowUpdate", -1), 1);
    }

    void sameVersionEnablesItemWithoutPopup() {
        https_.SetCheckAnswer(StandinServer::CheckAnswer("1.7", "https://www.example.test/dl"));
        // No events are handled between this call and the next line, so the timer cannot have
        // ticked yet.
        Start();
        // The item stays disabled until the check has finished.
        QVERIFY(!UpdateNotifications1->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!TimerChecker->isActive(), 60000);
        QCOMPARE(https_.MakerRequests().size(), 1);
        QVERIFY(UpdateNotifications1->isEnabled());
        QVERIFY(UpdateNotifications1->isChecked());
        QVERIFY(!controller_->Popup());
        QCOMPARE(state_->ServerVersion, QStringLiteral("1.7"));
    }

private:
    std::unique_ptr<UpdateStore> Store() {
        return UpdateStore::OpenFile(dir_->filePath("update.ini"));
    }

    // Each test passes its own state to the controller, so the result of one check does not count
    // as done for the next test.
    void Start() {
        state_ = std::make_unique<UpdateCheckState>();
        UpdateCheckConfig config;
        config.app = {"ZORVANE - Larkspan", "1.7", "Larkspan"};
        const QString path = dir_->filePath("update.ini");
        // The path is captured by value because the store may be opened after this function has
        // returned.
        config.openStore = [path] {
            return UpdateStore::OpenFile(path);
        };
        config.messages = &messages_;
        config.readMachineId = [] {
            return QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2f-1d6e5b4a3c21");
        };
        controller_ = new UpdateCheckController(window_.get(), TimerChecker, UpdateNotifications1,
                                                config, window_.get(), state_.get());
        // Started last, when the controller is there to handle the ticks.
        TimerChecker->start();
    }

    StandinServer https_;
    RecordingMessageDisplay messages_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QMainWindow> window_;
    // Members are destroyed in reverse order, so this would go before window_, but cleanup has
    // already dropped the window by then.
    std::unique_ptr<UpdateCheckState> state_;
    // These pointers own nothing: the item and the timer belong to the window, and init sets both
    // again for each test.
    QAction* UpdateNotifications1 = nullptr;
    QTimer* TimerChecker = nullptr;
    UpdateCheckController* controller_ = nullptr;
};

// The window, menu and popup are widgets, so this test needs a full QApplication.
QTEST_MAIN(UpdateCheckControllerTest)
#include "tst_update_check_controller.moc"
