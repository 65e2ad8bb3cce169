// Following a prediction in the real main window, offscreen, against the stand-in
// service over HTTPS: the job strip's clock and summary, Cancel, Resume after a
// refused fetch, the download progress, what a troubled poll shows, the first panel
// after a failure, the desktop notification when a job ends, and the API settings that
// open after a refused token.

#include "app/app_globals.h"
#include "app/finish_notifier.h"
#include "app/job_strip.h"
#include "app/main_window.h"
#include "modes/job_runner.h"
#include "modes/window_transport.h"
#include "pages/api_settings_panel.h"
#include "pages/chat_page.h"
#include "pages/edit_image_page.h"
#include "pages/image_page.h"
#include "pages/speech_page.h"
#include "pages/video_page.h"
#include "standin_window_fixture.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWindow>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

// One call of Notify as the notification service received it.
struct Notification {
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
};

// A desktop's notification service, served by the test on its own connection to the
// session bus (the window calls it over the bus like any other client would).
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> received;

public slots:
    // Qt derives the bus signature susssasa{sv}i from these parameter types, so the unnamed
    // parameters have to stay even though nothing reads them. Changing a type would make the call
    // miss this slot.
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        received.append({appName, icon, summary, body, hints});
        // The append comes first, so the first id is 1; the notification standard does not allow 0
        // as an id.
        return uint(received.size());
    }
};

// Keeps repeats and their order, one entry for each fetch, so a caller can tell whether all polls
// asked for the same prediction.
QStringList FetchedPaths(const StandinServer& server) {
    QStringList paths;
    for (const RecordedRequest& request : server.Requests())
        if (request.method == "GET" && request.path.startsWith("/v1/predictions/"))
            paths << QString::fromUtf8(request.path);
    return paths;
}

// When the job strip's Cancel is clicked.
enum class CancelMoment { PollWaits, BetweenPolls, PollingStopped };

} // namespace

// Lets the enum travel in the test table's QVariant columns. The macro specialises a Qt template,
// so it has to stand outside the namespace.
Q_DECLARE_METATYPE(CancelMoment)

class FollowWindowTest : public QObject, public StandinWindowFixture {
    Q_OBJECT

private:
    // Callers look at the poll timer right after this returns, so they count on the click not
    // returning before the create request has been answered.
    void SendChat(TAppForm& form) {
        form.chatPage->promptBox->setPlainText(QStringLiteral("Hello"));
        QTest::mouseClick(form.chatPage->sendButton, Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        QVERIFY2(StartStandin(server_), qPrintable(server_.LastError()));
        // The notification test expects this name as the sender's.
        QApplication::setApplicationName(QStringLiteral("Larkspan"));
    }

    void init() {
        StartWindowTest();
        // When a check in init() fails, Qt Test skips the test function, so no test runs without a
        // usable data folder.
        QVERIFY(dataDir_->isValid());
    }

    // A failed check leaves its test at once, possibly with the server still holding jobs or
    // refusing connections. The switches are therefore put back here, where they cannot be
    // skipped, or the next test would start with them.
    void cleanup() {
        server_.SetHoldProcessing(false);
        server_.SetFileLengthSent(true);
        QVERIFY(server_.SetRefusing(false));
        EndWindowTest();
    }

    // Holds one job in processing long enough to watch the clock, then lets it finish and checks
    // that the line freezes into a summary.
    void stripShowsTheJobAndItsTimeThenASummary() {
        auto form = MakeForm();
        QVERIFY(form->jobStrip->jobLabel->isHidden());
        // Taken before the strip shows anything, so the later comparison proves that a running job
        // does not make the status bar taller.
        const int barHeight = form->statusBar()->height();
        // Set before sending, so the job cannot end before its clock has been watched.
        server_.SetHoldProcessing(true);
        SendChat(*form);
        QVERIFY(form->Runner().PollTimer()->isActive());

        QLabel* line = form->jobStrip->jobLabel;
        QCOMPARE(line->text(), QStringLiteral("Chat \u2014 0:00"));
        QVERIFY(form->jobStrip->cancelButton->isVisible());
        // Two seconds in a row show that the clock keeps ticking and did not just change once;
        // 3000 ms leaves room for a late tick.
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("Chat \u2014 0:01"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("Chat \u2014 0:02"), 3000);
        QCOMPARE(form->StatusText(), QStringLiteral("Processing..."));
        QCOMPARE(form->statusBar()->height(), barHeight);

        server_.SetHoldProcessing(false);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Runner().PollTimer()->isActive(), kWaitMs);
        QCOMPARE(form->StatusText(), QStringLiteral("Succeeded"));
        // The seconds depend on how fast the machine is, so only the start is compared: "0:0"
        // admits 0:00 to 0:09.
        const QString summary = line->text();
        QVERIFY2(summary.startsWith(QStringLiteral("Chat \u2014 0:0")), qPrintable(summary));
        QVERIFY(!form->jobStrip->clock->isActive());
        QVERIFY(form->jobStrip->cancelButton->isHidden());
        // Longer than one second of the clock, so a clock still writing to the line would have
        // changed it by now.
        QTest::qWait(1200);
        QCOMPARE(line->text(), summary); // the summary stays until the next SEND
    }

    // The click sends the request and disables the button. The end of the job is then waited for,
    // not expected at once, because it may take another poll to learn of it.
    void cancelSendsOneRequestAndTheCanceledPollEndsTheJob() {
        auto form = MakeForm();
        server_.SetHoldProcessing(true);
        SendChat(*form);
        QVERIFY(form->Runner().PollTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Processing..."), kWaitMs);

        QTest::mouseClick(form->jobStrip->cancelButton, Qt::LeftButton);
        QCOMPARE(CancelCount(server_), 1);
        QVERIFY(!form->jobStrip->cancelButton->isEnabled());
        QTest::mouseClick(form->jobStrip->cancelButton, Qt::LeftButton); // ignored

        QTRY_VERIFY_WITH_TIMEOUT(!form->Runner().PollTimer()->isActive(), kWaitMs);
        QCOMPARE(form->StatusText(), QStringLiteral("Canceled"));
        QVERIFY(!form->jobStrip->clock->isActive());
        // Counted once the job has ended: a poll still scheduled would raise the number during the
        // four ticks of waiting.
        const int polls = FetchCount(server_);
        QTest::qWait(4 * kTestTickMs);
        QCOMPARE(FetchCount(server_), polls);
        QCOMPARE(CancelCount(server_), 1);
        // A job the user canceled ends without a message box.
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // Cancel ends the prediction with one request whatever the window is doing: a poll
    // that waits ends without a word, a second click while the request waits does
    // nothing, and after a failed fetch Cancel is offered beside Resume.
    void cancelEndsThePredictionWithOneRequest_data() {
        QTest::addColumn<CancelMoment>("moment");
        QTest::newRow("while a poll waits") << CancelMoment::PollWaits;
        QTest::newRow("between polls, clicked twice") << CancelMoment::BetweenPolls;
        QTest::newRow("after a failed fetch") << CancelMoment::PollingStopped;
    }

    void cancelEndsThePredictionWithOneRequest() {
        QFETCH(CancelMoment, moment);
        auto form = MakeForm();
        server_.SetHoldProcessing(true);
        SendChat(*form);
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Processing..."), kWaitMs);
        QPushButton* cancel = form->jobStrip->cancelButton;
        // The click goes to the window at the button's centre, not straight to the button, so Qt
        // itself finds the target and a disabled button gets nothing, as with a real mouse. The
        // position is worked out at each click.
        auto clickCancel = [&] {
            QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(form.get(), cancel->rect().center()));
        };
        // Each request to the service is held a while: the poll first, then the cancel.
        Fault slow;
        slow.kind = FaultKind::Delay;
        slow.delayMs = 1500;
        // Two delays where a poll is to be caught waiting, one for that poll and one for the
        // cancel request; in the other rows only the cancel request is to be slow.
        slow.count = moment == CancelMoment::PollWaits ? 2 : 1;
        if (moment == CancelMoment::PollingStopped) {
            // Polling is made to fail first. The server then accepts connections again, or the
            // cancel request could not reach it.
            QVERIFY(server_.SetRefusing(true));
            QTRY_VERIFY_WITH_TIMEOUT(form->jobStrip->resumeButton->isVisible(), kWaitMs);
            QVERIFY(server_.SetRefusing(false));
            QVERIFY(cancel->isVisible());
            // The failed fetch has shown its own message; clearing it lets the count of 0 below
            // speak for the cancel alone.
            desktop_->messages.Clear();
        }

        // The first click comes while a poll waits (or at once); the second one while the
        // request to cancel waits. Two timers: a timer does not fire inside its own slot.
        bool clicked = false;
        bool enabledWhileCanceling = true;
        bool clickedAgain = false;
        QTimer firstClick;
        connect(&firstClick, &QTimer::timeout, form.get(), [&] {
            // A request in flight means that a poll is waiting, so the click lands in the middle
            // of it.
            if (!clicked && form->Transport().InFlight() && FetchCount(server_) > 0) {
                // Set before the click: clickCancel() returns only after the answer, and the
                // second timer has to see the flag before that.
                clicked = true;
                clickCancel();
            }
        });
        QTimer secondClick;
        connect(&secondClick, &QTimer::timeout, form.get(), [&] {
            // The server has received the cancel request and the window still waits for the
            // answer, which is the moment a second click could send another one.
            if (clicked && !clickedAgain && CancelCount(server_) == 1 &&
                form->Transport().InFlight()) {
                clickedAgain = true;
                // Stored and checked later: a failed QVERIFY in here would leave only this slot
                // and not the test, and after the cancel the button is hidden.
                enabledWhileCanceling = cancel->isEnabled();
                clickCancel();
            }
        });
        // Started before the cancel goes out, because in the rows that click directly the code
        // below blocks until the answer, and this timer must fire during that wait.
        secondClick.start(50);
        // The delay for this route has to catch the cancel request as well. In the direct rows the
        // click follows at once, so no poll comes between and uses up the single delay.
        server_.SetFault(Route::Fetch, slow);
        if (moment == CancelMoment::PollWaits) {
            firstClick.start(50);
        } else {
            clicked = true;
            clickCancel(); // returns once the service has answered
        }
        QTRY_VERIFY_WITH_TIMEOUT(clickedAgain, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Canceled"), kWaitMs);
        firstClick.stop();
        secondClick.stop();

        QVERIFY(!enabledWhileCanceling);
        QCOMPARE(CancelCount(server_), 1);
        QCOMPARE(desktop_->messages.Count(), 0);
        QVERIFY(!form->Runner().PollTimer()->isActive());
        QVERIFY(cancel->isHidden());
        QVERIFY(form->jobStrip->resumeButton->isHidden());
        // A poll cut short by the cancel must not be taken for a failed fetch, which writes ERROR
        // here. In the row where a fetch did fail, the cancel has to replace that word.
        QVERIFY(form->chatPage->answerBox->toPlainText() != QStringLiteral("ERROR"));
    }

    // Breaks the connection in the middle of a job, checks what the stopped window shows, then
    // repairs it and lets Resume carry the same prediction to its end.
    void resumeAfterARefusedFetchPollsTheSameJobToItsEnd() {
        auto form = MakeForm();
        server_.SetHoldProcessing(true);
        SendChat(*form);
        QVERIFY(form->Runner().PollTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Processing..."), kWaitMs);
        QVERIFY(form->jobStrip->resumeButton->isHidden());

        QVERIFY(server_.SetRefusing(true));
        QTRY_VERIFY_WITH_TIMEOUT(!form->Runner().PollTimer()->isActive(), kWaitMs);
        QCOMPARE(form->chatPage->answerBox->toPlainText(), QStringLiteral("ERROR"));
        QCOMPARE(desktop_->messages.Last().caption, QStringLiteral("ERROR"));
        QVERIFY(form->jobStrip->resumeButton->isVisible());
        QCOMPARE(form->StatusText(), QStringLiteral("ERROR"));
        QVERIFY(form->jobStrip->troubleLabel->isVisible());
        QCOMPARE(form->jobStrip->troubleLabel->text(),
                 QStringLiteral("No answer \u2014 polling stopped"));

        // The server must accept connections before the click, or the resumed poll would fail like
        // the last one; with the hold lifted the job can also finish.
        QVERIFY(server_.SetRefusing(false));
        server_.SetHoldProcessing(false);
        QTest::mouseClick(form->jobStrip->resumeButton, Qt::LeftButton);
        // Checked without waiting: the click itself has to clear the signs of trouble.
        QVERIFY(form->jobStrip->resumeButton->isHidden());
        QVERIFY(form->jobStrip->troubleLabel->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Succeeded"), kWaitMs);
        QCOMPARE(form->chatPage->answerBox->toPlainText(), QStringLiteral("Hello"));
        // Each path names its prediction, so if all of them equal the first, say 5 paths and 5
        // matches, Resume did not create a second job.
        const QStringList paths = FetchedPaths(server_);
        QCOMPARE(paths.size() - paths.count(paths.first()), 0); // one job throughout
    }

    void downloadProgress_data() {
        QTest::addColumn<bool>("lengthSent");
        QTest::newRow("with a length") << true;
        QTest::newRow("without a length") << false;
    }

    void downloadProgress() {
        QFETCH(bool, lengthSent);
        // Decides whether the download announces its size; without one the window can show neither
        // a total nor a percentage.
        server_.SetFileLengthSent(lengthSent);
        auto form = MakeForm();
        QStringList shown;
        // Slots run in the order they were connected, so whatever the window connected while it
        // was built has already run when the label is read here.
        connect(&form->Runner(), &JobRunner::downloadProgress, form.get(),
                [&] { shown << form->jobStrip->progressLabel->text(); });
        QTest::mouseClick(form->videoPage->sendButton, Qt::LeftButton);
        // The play bar appears once the clip is there, so waiting for it also waits for the
        // download.
        QTRY_VERIFY_WITH_TIMEOUT(!form->videoPage->playBar->isHidden(), kWaitMs);

        QVERIFY(!shown.isEmpty());
        // The expected text is built from the size of the saved file, so the clip the server hands
        // out can change without touching the test.
        const qint64 size = QFileInfo(DataFolder() + QStringLiteral("temp.mp4")).size();
        QVERIFY(size > 0);
        // One decimal and units of 1024 bytes, so 1536 bytes would read "1.5 kB".
        const QString bytes =
            QLocale::c().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat);
        // arg() fills both places marked %1, so the loaded and the total size are the same in the
        // last report.
        const QString expected = lengthSent
                                     ? QStringLiteral("Downloading %1 of %1 (100 %)").arg(bytes)
                                     : QStringLiteral("Downloading %1").arg(bytes);
        QCOMPARE(shown.last(), expected);
        // When the download is over the line stays, with just the first word changed.
        QString ended = expected;
        ended.replace(QStringLiteral("Downloading"), QStringLiteral("Downloaded"));
        QCOMPARE(form->jobStrip->progressLabel->text(), ended);
    }

    void notificationWhenALongJobEndsElsewhere_data() {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("optionOn");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<bool>("notified");
        // The job is held for 800 ms, so it passes the minimum of 600 ms but not the 60000 ms used
        // below. Each of the other rows breaks exactly one of the three conditions.
        QTest::newRow("long job, window in the background") << false << true << 600 << true;
        QTest::newRow("window active") << true << true << 600 << false;
        QTest::newRow("job shorter than the minimum") << false << true << 60000 << false;
        QTest::newRow("option off") << false << false << 600 << false;
    }

    void notificationWhenALongJobEndsElsewhere() {
        QFETCH(bool, windowActive);
        QFETCH(bool, optionOn);
        QFETCH(int, minimumMs);
        QFETCH(bool, notified);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                            QStringLiteral("notifications"));
        QVERIFY2(bus.isConnected(), "the test needs a session bus");
        NotificationService service;
        // The object is registered before the name, so whoever finds the name can already call the
        // object.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
        // Fails if another program owns this name, so the test needs a session bus without a
        // running notification service.
        QVERIFY(bus.registerService(kNotifications));
        // Runs on every way out, including a failed check and the early return below, so the next
        // row can take the name again. It is declared after the service and therefore runs before
        // the service is destroyed.
        const auto unregister = qScopeGuard([&] {
            bus.unregisterService(kNotifications);
            bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
        });

        auto form = MakeForm();
        QVERIFY(form->finishNotificationsItem->isChecked()); // no key in the settings: on
        // The option starts checked, so a single trigger turns it off.
        if (!optionOn)
            form->finishNotificationsItem->trigger();
        form->finishNotifier->SetMinimumDurationMs(minimumMs);
        // Lives until the end of the test: destroyed earlier, it would no longer keep the main
        // window in the background.
        QWidget elsewhere;
        if (!windowActive) {
            elsewhere.show();
            QApplication::setActiveWindow(&elsewhere);
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            QVERIFY(!form->isActiveWindow());
        }
        server_.SetHoldProcessing(true);
        form->chatPage->promptBox->setPlainText(QStringLiteral("Hello"));
        // Sent through the page and not with a click, because in most rows the main window is not
        // the active one.
        form->chatPage->SendChat();
        QTest::qWait(800);
        server_.SetHoldProcessing(false);
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Succeeded"), kWaitMs);

        if (!notified) {
            // That nothing arrives can only be seen by waiting, so a late call gets another 500 ms
            // after the job's end.
            QTest::qWait(500);
            QCOMPARE(service.received.size(), 0);
            return;
        }
        // The call crosses the bus and is delivered by the event loop, so it may arrive after the
        // status text has changed.
        QTRY_COMPARE(service.received.size(), 1);
        const Notification& seen = service.received.first();
        QCOMPARE(seen.appName, QStringLiteral("Larkspan"));
        QCOMPARE(seen.summary, QStringLiteral("Answer ready"));
        QVERIFY2(seen.body.startsWith(QStringLiteral("Chat \u2014 0:0")), qPrintable(seen.body));
        // Checked before the hint, or an empty icon and a missing hint would count as equal.
        QVERIFY(!seen.icon.isEmpty());
        QCOMPARE(seen.hints.value(QStringLiteral("desktop-entry")).toString(), seen.icon);
    }

    // Switches the option off in one window and expects a second window on the same data folder to
    // start with it off.
    void optionIsStoredInTheSettings() {
        {
            auto form = MakeForm(false);
            form->finishNotificationsItem->trigger();
        }
        // Read after the block has destroyed the first window, so the setting must have reached
        // the file by then.
        QVERIFY(ReadAll(DataFolder() + QStringLiteral("settings.ini"))
                    .contains("FinishNotifications=OFF"));
        auto form = MakeForm(false);
        QVERIFY(!form->finishNotificationsItem->isChecked());
    }

    // A poll the service refuses is told in the strip while the job goes on; the
    // prediction's state, the answer box and the first panel stay as they were.
    void pollTroubleShowsInTheStripUntilAGoodPoll() {
        auto form = MakeForm();
        server_.SetHoldProcessing(true);
        SendChat(*form);
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Processing..."), kWaitMs);
        // The held job already has part of its answer, and this text must survive the trouble that
        // follows.
        QTRY_COMPARE_WITH_TIMEOUT(form->chatPage->answerBox->toPlainText(), QStringLiteral("Hel"),
                                  kWaitMs);
        QLabel* trouble = form->jobStrip->troubleLabel;
        QVERIFY(trouble->isHidden());

        Fault busy;
        busy.kind = FaultKind::ErrorAnswer;
        busy.status = 503;
        // Three polls get the 503 and the next one gets a good answer, so the trouble ends without
        // the test doing anything.
        busy.count = 3;
        server_.SetFault(Route::Fetch, busy);
        QTRY_VERIFY_WITH_TIMEOUT(trouble->isVisible(), kWaitMs);
        QCOMPARE(trouble->text(), QStringLiteral("The service answered 503 \u2014 still trying"));
        QCOMPARE(form->StatusText(), QStringLiteral("Processing..."));
        QCOMPARE(form->chatPage->answerBox->toPlainText(), QStringLiteral("Hel"));
        QVERIFY(form->Runner().PollTimer()->isActive());

        // The hold is still on here, so it is a good poll of a running job that hides the line,
        // not the end of the job.
        QTRY_VERIFY_WITH_TIMEOUT(trouble->isHidden(), kWaitMs);
        server_.SetHoldProcessing(false);
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Succeeded"), kWaitMs);
        QCOMPARE(form->chatPage->answerBox->toPlainText(), QStringLiteral("Hello"));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // Whatever failed, the first panel says so before the failure is shown, and keeps
    // saying so; a job whose result could not be fetched ended in failure.
    void firstPanelSaysWhatFailed_data() {
        QTest::addColumn<QString>("mode");    // chat, image, edit, speech, video
        QTest::addColumn<QString>("failure"); // create, input, download, prediction, unknown
        QTest::addColumn<QString>("panel");
        // ERROR stands for a request or an input that failed, "Failed!" for a prediction that ran
        // and ended in failure.
        QTest::newRow("chat: create refused") << "chat"
                                              << "create"
                                              << "ERROR";
        QTest::newRow("chat: prediction failed") << "chat"
                                                 << "prediction"
                                                 << "Failed!";
        QTest::newRow("picture: create refused") << "image"
                                                 << "create"
                                                 << "ERROR";
        QTest::newRow("picture: download") << "image"
                                           << "download"
                                           << "ERROR";
        QTest::newRow("edited picture: input missing") << "edit"
                                                       << "input"
                                                       << "ERROR";
        QTest::newRow("edited picture: download") << "edit"
                                                  << "download"
                                                  << "ERROR";
        QTest::newRow("speech: download") << "speech"
                                          << "download"
                                          << "ERROR";
        QTest::newRow("clip: input missing") << "video"
                                             << "input"
                                             << "ERROR";
        QTest::newRow("clip: download") << "video"
                                        << "download"
                                        << "ERROR";
        QTest::newRow("clip: prediction unknown to the service") << "video"
                                                                 << "unknown"
                                                                 << "ERROR";
    }

    void firstPanelSaysWhatFailed() {
        QFETCH(QString, mode);
        QFETCH(QString, failure);
        QFETCH(QString, panel);
        auto form = MakeForm();
        // The panel starts with a success, so a failure that forgot to update it would be noticed.
        form->SetStatusText(QStringLiteral("Succeeded")); // an earlier job's end
        const QMap<QString, QPushButton*> sends = {
            {QStringLiteral("chat"), form->chatPage->sendButton},
            {QStringLiteral("image"), form->imagePage->sendButton},
            {QStringLiteral("edit"), form->editImagePage->sendButton},
            {QStringLiteral("speech"), form->speechPage->sendButton},
            {QStringLiteral("video"), form->videoPage->sendButton}};
        // Nothing creates this file in the test's data folder, so reading the input has to fail.
        const QString missing = dataDir_->filePath(QStringLiteral("missing.png"));
        if (failure == QLatin1String("create"))
            server_.SetFault(Route::Create, Fault{FaultKind::WrongStatus, 0, 500});
        if (failure == QLatin1String("download"))
            server_.SetFault(Route::File, Fault{FaultKind::WrongStatus, 0, 404});
        if (failure == QLatin1String("input"))
            (mode == QLatin1String("edit") ? form->editImagePage->pictureField
                                           : form->videoPage->pictureField)
                ->setText(missing);
        if (failure == QLatin1String("prediction"))
            form->chatPage->promptBox->setPlainText(QStringLiteral("Please FAIL"));
        if (failure == QLatin1String("unknown"))
            server_.SetFault(Route::Fetch, Fault{.kind = FaultKind::ErrorAnswer, .status = 404});
        QStringList panelWhileShown;
        // Notes what the panel says at the very moment a message is shown, because checking it
        // afterwards could not tell which came first.
        desktop_->messages.SetOnMessage(
            [&](const RecordedMessage&) { panelWhileShown << form->StatusText(); });
        QList<JobOutcome> outcomes;
        // Connected before the click, so an end reported early is not missed.
        connect(form->jobStrip, &JobStrip::jobEnded, form.get(),
                [&](JobKind, JobOutcome outcome) { outcomes << outcome; });

        QTest::mouseClick(sends.value(mode), Qt::LeftButton);
        // Where the failure comes before any poll this holds at once; in the other rows it waits
        // for the job to end.
        QTRY_VERIFY_WITH_TIMEOUT(!form->Runner().PollTimer()->isActive(), kWaitMs);

        QCOMPARE(form->StatusText(), panel);
        if (failure == QLatin1String("download")) {
            // One entry with the panel's text proves two things: there was a single message, and
            // the panel had changed before it appeared.
            QCOMPARE(panelWhileShown, QStringList{panel});
            QCOMPARE(outcomes, QList<JobOutcome>{JobOutcome::Failed});
        } else if (failure == QLatin1String("prediction")) {
            QCOMPARE(outcomes, QList<JobOutcome>{JobOutcome::Failed});
        } else if (failure == QLatin1String("unknown")) {
            // Ended at the first poll, without a box; the strip says why.
            QCOMPARE(outcomes, QList<JobOutcome>{JobOutcome::Failed});
            // A 404 is final after one fetch, unlike the 503 in the test above, after which
            // polling goes on.
            QCOMPARE(FetchCount(server_), 1);
            QCOMPARE(desktop_->messages.Count(), 0);
            QVERIFY(form->jobStrip->troubleLabel->isVisible());
            QCOMPARE(form->jobStrip->troubleLabel->text(),
                     QStringLiteral("The service no longer knows this prediction."));
            QVERIFY(form->jobStrip->cancelButton->isHidden());
        } else {
            // The message comes from the request itself, while the bar still says so.
            QCOMPARE(panelWhileShown.size(), 1);
            // A missing input is noticed before anything is sent, so there is no create request at
            // all; a refused one is sent once and not repeated.
            QCOMPARE(CreateRequests(server_).size(), failure == QLatin1String("create") ? 1 : 0);
            // No job came into being, so no end of a job may be reported.
            QCOMPARE(outcomes, QList<JobOutcome>());
        }
    }

    void failedJobSaysWhyInTheStripOnEveryPage_data() {
        QTest::addColumn<QString>("mode"); // chat, image
        QTest::addColumn<QString>("summary");
        QTest::newRow("answer") << "chat"
                                << "Answer failed \u2014 The model stopped with an error.";
        QTest::newRow("picture") << "image"
                                 << "Picture failed \u2014 The model stopped with an error.";
    }

    // Fails one job and then walks through the modes, since the strip belongs to the window and
    // not to the page that sent the job. Both rows look for the long explanation in the chat
    // page's answer box, so a failed picture has to leave it there too.
    void failedJobSaysWhyInTheStripOnEveryPage() {
        QFETCH(QString, mode);
        QFETCH(QString, summary);
        auto form = MakeForm();
        const bool chat = mode == QLatin1String("chat");
        // The page has to be on show before its button is clicked.
        form->SwitchMode(chat ? TAppForm::Mode::Chat : TAppForm::Mode::Image);
        (chat ? form->chatPage->promptBox : form->imagePage->promptBox)
            ->setPlainText(QStringLiteral("Please FAIL"));
        QTest::mouseClick(chat ? form->chatPage->sendButton : form->imagePage->sendButton,
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Runner().PollTimer()->isActive(), kWaitMs);

        QCOMPARE(form->StatusText(), QStringLiteral("Failed!"));
        // The chat answer box keeps the failure at length.
        QVERIFY2(form->chatPage->answerBox->toPlainText().contains(
                     QStringLiteral("The prompt asked it to fail.")),
                 qPrintable(form->chatPage->answerBox->toPlainText().left(300)));
        for (const TAppForm::Mode shown : {TAppForm::Mode::Chat, TAppForm::Mode::Image,
                                           TAppForm::Mode::Audio, TAppForm::Mode::Video}) {
            form->SwitchMode(shown);
            // isVisibleTo() asks whether the label is shown within the form, whatever the state of
            // the form's own window.
            QVERIFY(form->jobStrip->jobLabel->isVisibleTo(form.get()));
            QCOMPARE(form->jobStrip->jobLabel->text(), summary);
        }
    }

    void noCreditShowsTheServiceExplanationBelowTheCode() {
        store_.token_ = QStringLiteral("r8_no_credit");
        // The window sends the stored token, so giving the server the same one makes it answer
        // 402.
        server_.SetNoCreditToken(*store_.token_);
        auto form = MakeForm();
        SendChat(*form);
        // Cleared before the first check, so a failed check cannot leave it set for later tests.
        server_.SetNoCreditToken(QString());
        const RecordedMessage shown = desktop_->messages.Last();
        QCOMPARE(shown.text, QStringLiteral("HTTP response code: 402\r\rPayment Required!"));
        // The service's explanation is kept in the details, apart from the text with the code.
        // Only its beginning is compared.
        QVERIFY2(shown.details.startsWith(
                     QStringLiteral("You have insufficient credit to run this model. Go to ")),
                 qPrintable(shown.details));
    }

    // A 401 leaves no job to poll, so the window shows the code and then leads the user to the
    // place where the token can be changed.
    void refusedTokenOpensTheApiSettingsAtTheTokenField() {
        store_.token_ = QStringLiteral("r8_refused");
        auto form = MakeForm();
        // Makes sure the panel was closed, or finding it open later would prove nothing.
        QVERIFY(form->apiPanel->isHidden());
        SendChat(*form);
        QVERIFY(!form->Runner().PollTimer()->isActive());
        QCOMPARE(desktop_->messages.Last().text, QStringLiteral("HTTP response code: 401"));
        QVERIFY(form->apiPanel->isVisible());
        QVERIFY(form->apiSettingsItem->isChecked());
        // The focus may arrive with a later event, so it is waited for, while the panel has to be
        // open already.
        QTRY_VERIFY(form->apiPanel->tokenField->hasFocus());
    }
};

QTEST_MAIN(FollowWindowTest)
#include "tst_follow_window.moc"
