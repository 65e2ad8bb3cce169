// Every wait of the real main window can be left: against a service that is silent,
// stalls or trickles a byte a second, Escape and the job strip's Cancel end the request
// at once, the handler goes on as after a failed request with "Canceled by the user."
// (a poll ends without a word: Escape leaves the job followed, Cancel cancels it), the
// input typed meanwhile arrives afterwards and the next SEND works. Closing the
// window during a wait closes it without a box. At start, a service address that would
// send the token in the clear is named once and gets no request.

#include "app/app_globals.h"
#include "app/job_strip.h"
#include "app/main_window.h"
#include "modes/box_text.h"
#include "modes/job_runner.h"
#include "modes/window_transport.h"
#include "pages/chat_page.h"
#include "pages/image_page.h"
#include "part_files.h"
#include "standin_window_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

// How long a request has waited before the test acts, and the bound on how soon the
// wait must end after it: the transfer looks at its abort flag ten times a second, so
// the bound leaves plenty of slack.
constexpr int kWaitBeforeActingMs = 400;
constexpr qint64 kLeaveBoundMs = 1000;
// A service that keeps silent far longer than any test runs.
constexpr int kSilenceMs = 20000;

enum class WayOut { Escape, CancelButton };

Fault MakeFault(FaultKind kind) {
    Fault fault;
    fault.kind = kind;
    fault.count = 1;
    fault.delayMs = kSilenceMs;
    if (kind == FaultKind::Trickle) {
        fault.chunkBytes = 1;
        fault.delayMs = 1000;
    }
    return fault;
}

const RecordedMessage kCanceled{QStringLiteral("Canceled by the user."), QStringLiteral("ERROR"),
                                MessageDisplay::Icon::Error};

} // namespace

Q_DECLARE_METATYPE(WayOut)
Q_DECLARE_METATYPE(larkspan::standin::Route)
Q_DECLARE_METATYPE(larkspan::standin::FaultKind)

class LeaveWaitTest : public QObject, public StandinWindowFixture {
    Q_OBJECT

private:
    // What happened during one wait that the test left.
    struct Left {
        bool acted = false;
        bool cancelShown = false;
        QString promptDuringWait;
        bool helpOpenedDuringWait = true;
        qint64 actToEndMs = -1;
    };

    static void SendChat(TAppForm& form) {
        form.chatPage->promptBox->setPlainText(QStringLiteral("Hello"));
        form.chatPage->promptBox->moveCursor(QTextCursor::End);
        form.chatPage->promptBox->setFocus();
        form.chatPage->sendButton->click(); // the keyboard focus stays in the prompt
    }

    // Whether a request of `route` has reached the stand-in.
    bool ReachedService(Route route) const {
        const QList<RecordedRequest> requests = server_.Requests();
        return std::any_of(requests.begin(), requests.end(), [route](const auto& request) {
            if (route == Route::Create)
                return request.method == "POST" && request.path.endsWith("/predictions");
            if (route == Route::Fetch)
                return request.method == "GET" && request.path.startsWith("/v1/predictions/");
            return request.method == "GET" && request.path.startsWith("/files/");
        });
    }

    // Once the request of `route`, which the service holds, has waited a while: types "z"
    // and the Online Help shortcut F1 into the window (they must wait), then takes `way`
    // out; records when the wait has ended. Another request under way (on a loaded
    // computer the window's first one may take a while) is not taken for it.
    void LeaveNextWait(TAppForm& form, Route route, WayOut way, Left& left, QTimer& watcher) {
        auto inFlightFor = std::make_shared<QElapsedTimer>();
        auto sinceAct = std::make_shared<QElapsedTimer>();
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&, this, inFlightFor, sinceAct, route, way] {
            if (!form.Transport().InFlight()) {
                if (left.acted && left.actToEndMs < 0)
                    left.actToEndMs = sinceAct->elapsed();
                inFlightFor->invalidate();
                return;
            }
            if (!inFlightFor->isValid()) {
                if (!ReachedService(route))
                    return;
                inFlightFor->start();
            }
            if (left.acted || inFlightFor->elapsed() < kWaitBeforeActingMs)
                return;
            QWindow* window = form.windowHandle();
            QTest::keyClick(window, Qt::Key_Z);
            QTest::keyClick(window, Qt::Key_F1);
            left.promptDuringWait = BoxText(form.chatPage->promptBox);
            left.helpOpenedDuringWait = !desktop_->shell.urls.isEmpty();
            QPushButton* cancel = form.jobStrip->cancelButton;
            left.cancelShown = cancel->isVisible();
            left.acted = true;
            sinceAct->start();
            if (way == WayOut::Escape)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                QTest::mouseClick(window, Qt::LeftButton, {},
                                  cancel->mapTo(&form, cancel->rect().center()));
        });
        watcher.start();
    }

private slots:
    void initTestCase() {
        QVERIFY2(StartStandin(server_), qPrintable(server_.LastError()));
        QApplication::setApplicationName(QStringLiteral("Larkspan"));
    }

    void init() {
        StartWindowTest();
        QVERIFY(dataDir_->isValid());
    }

    void cleanup() {
        server_.SetHoldProcessing(false);
        server_.ClearFaults();
        EndWindowTest();
    }

    void leavingAWait_data() {
        QTest::addColumn<WayOut>("way");
        QTest::addColumn<Route>("route");
        QTest::addColumn<FaultKind>("fault");
        QTest::newRow("escape, silent create")
            << WayOut::Escape << Route::Create << FaultKind::Delay;
        QTest::newRow("escape, stalled create")
            << WayOut::Escape << Route::Create << FaultKind::Stall;
        QTest::newRow("escape, trickling create")
            << WayOut::Escape << Route::Create << FaultKind::Trickle;
        QTest::newRow("escape, trickling poll")
            << WayOut::Escape << Route::Fetch << FaultKind::Trickle;
        QTest::newRow("cancel, stalled create")
            << WayOut::CancelButton << Route::Create << FaultKind::Stall;
        QTest::newRow("cancel, trickling create")
            << WayOut::CancelButton << Route::Create << FaultKind::Trickle;
        QTest::newRow("cancel, stalled poll")
            << WayOut::CancelButton << Route::Fetch << FaultKind::Stall;
    }

    void leavingAWait() {
        QFETCH(WayOut, way);
        QFETCH(Route, route);
        QFETCH(FaultKind, fault);
        auto form = MakeForm();
        Left left;
        QTimer watcher;
        if (route == Route::Fetch) {
            // The wait is a poll's, inside a tick of the poll timer.
            server_.SetHoldProcessing(true);
            SendChat(*form);
            QVERIFY(form->Runner().PollTimer()->isActive());
            server_.SetFault(Route::Fetch, MakeFault(fault));
            LeaveNextWait(*form, route, way, left, watcher);
            QTRY_VERIFY_WITH_TIMEOUT(left.actToEndMs >= 0, kWaitMs);
            // The poll ended without a word: no box, no "ERROR", no Resume needed.
            QCOMPARE(desktop_->messages.Count(), 0);
            QVERIFY(form->chatPage->answerBox->toPlainText() != QStringLiteral("ERROR"));
            QVERIFY(form->jobStrip->resumeButton->isHidden());
            if (way == WayOut::Escape) {
                // The job is followed on at the next tick.
                const int polls = FetchCount(server_);
                QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) > polls, kWaitMs);
                QVERIFY(form->Runner().PollTimer()->isActive());
                QCOMPARE(form->StatusText(), QStringLiteral("Processing..."));
            } else {
                // Cancel ended the prediction with one request.
                QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Canceled"),
                                          kWaitMs);
                QCOMPARE(CancelCount(server_), 1);
            }
        } else {
            server_.SetFault(Route::Create, MakeFault(fault));
            LeaveNextWait(*form, route, way, left, watcher);
            SendChat(*form); // returns once the wait has been left
            QTRY_VERIFY(left.actToEndMs >= 0);
            QCOMPARE(form->jobStrip->cancelButton->isVisible(), false);
            QCOMPARE(desktop_->messages.Last(), kCanceled);
        }
        watcher.stop();
        QVERIFY(left.acted);
        QVERIFY2(left.actToEndMs <= kLeaveBoundMs, qPrintable(QString::number(left.actToEndMs)));
        QVERIFY(left.cancelShown);

        // The keys typed during the wait waited, and arrive now in their order.
        QCOMPARE(left.promptDuringWait, QStringLiteral("Hello"));
        QVERIFY(!left.helpOpenedDuringWait);
        QTRY_VERIFY(BoxText(form->chatPage->promptBox).endsWith(u'z'));
        QTRY_COMPARE(desktop_->shell.urls.size(), qsizetype(1));

        // The next SEND works.
        server_.ClearFaults();
        server_.SetHoldProcessing(false);
        const qsizetype creates = CreateRequests(server_).size();
        form->chatPage->promptBox->setPlainText(QStringLiteral("Hello"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QCOMPARE(CreateRequests(server_).size(), creates + 1);
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Succeeded"), kWaitMs);
    }

    // A result's download keeps the silence time-out only; Escape ends it all the same.
    void escapeEndsAStalledDownload() {
        auto form = MakeForm();
        form->SwitchMode(TAppForm::Mode::Image);
        server_.SetFault(Route::File, MakeFault(FaultKind::Stall));
        Left left;
        QTimer watcher;
        LeaveNextWait(*form, Route::File, WayOut::Escape, left, watcher);
        form->imagePage->sendButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(left.actToEndMs >= 0, kWaitMs);
        watcher.stop();
        QVERIFY2(left.actToEndMs <= kLeaveBoundMs, qPrintable(QString::number(left.actToEndMs)));
        QTRY_COMPARE(desktop_->messages.Last().text, kCanceled.text);
        // The wait left was the download's, the only one that stalls.
        const QList<RecordedRequest> requests = server_.Requests();
        QVERIFY(std::any_of(requests.begin(), requests.end(), [](const RecordedRequest& request) {
            return request.method == "GET" && request.path.startsWith("/files/");
        }));
        // Neither the result nor a piece of it stays behind.
        QVERIFY(!QFileInfo::exists(DataFolder() + QStringLiteral("temp.png")));
        QCOMPARE(QDir(DataFolder()).entryList({QStringLiteral("*.part")}), QStringList());
        QCOMPARE(PartFilesOf(DataFolder()), QStringList());
    }

    void closingDuringAWaitCloses_data() {
        QTest::addColumn<bool>("fromWindowSystem");
        QTest::newRow("closed by the program") << false;
        QTest::newRow("closed through the window system") << true;
    }

    void closingDuringAWaitCloses() {
        QFETCH(bool, fromWindowSystem);
        auto form = MakeForm();
        server_.SetFault(Route::Create, MakeFault(FaultKind::Delay));
        bool closedAtOnce = true;
        QElapsedTimer sinceClose;
        QTimer::singleShot(kWaitBeforeActingMs, form.get(), [&] {
            QVERIFY(form->Transport().InFlight());
            sinceClose.start();
            closedAtOnce = fromWindowSystem ? form->windowHandle()->close() : form->close();
        });
        const qsizetype messages = desktop_->messages.Count();
        SendChat(*form);
        QVERIFY(sinceClose.isValid());
        QVERIFY(!closedAtOnce); // the handler still ran then
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), int(kLeaveBoundMs));
        QVERIFY2(sinceClose.elapsed() <= kLeaveBoundMs,
                 qPrintable(QString::number(sinceClose.elapsed())));
        // No box about the ended request stood in the way.
        QCOMPARE(desktop_->messages.Count(), messages);
    }

    void insecureServiceAddressIsNamedOnceAtStart() {
        // Not a loopback name, yet nothing would leave this computer if a request went out.
        const QByteArray secure = qgetenv("LARKSPAN_API_BASE");
        const auto restore = qScopeGuard([secure] { qputenv("LARKSPAN_API_BASE", secure); });
        qputenv("LARKSPAN_API_BASE", "http://0.0.0.0:9");
        auto form = MakeForm();
        const RecordedMessage warning{
            QStringLiteral("The service address \"http://0.0.0.0:9\" is not an https "
                           "address, so the API token would travel in the clear: no request "
                           "will be sent to it. Please use an https address for the service."),
            QStringLiteral("ERROR"), MessageDisplay::Icon::Error};
        QTRY_COMPARE(desktop_->messages.Count(), qsizetype(1));
        QCOMPARE(desktop_->messages.Last(), warning);
        // Shown once: showing the window again says nothing more.
        form->hide();
        form->show();
        QTest::qWait(50);
        QCOMPARE(desktop_->messages.Count(), qsizetype(1));
        // A SEND to it is refused before anything is sent.
        SendChat(*form);
        QCOMPARE(desktop_->messages.Count(), qsizetype(2));
        QVERIFY(desktop_->messages.Last().text.contains(QStringLiteral("was not sent")));
    }
};

QTEST_MAIN(LeaveWaitTest)
#include "tst_leave_wait.moc"
