// The real main window, offscreen, against a hostile stand-in service over HTTPS: one
// table of faults (refused, cut off, stalled, trickling, 5xx, 429, invalid JSON,
// oversized, redirected to plain http) at the three stages of a job (create, poll,
// download). For each row: the window answers while it waits and afterwards, the
// message it shows, settings.ini and the day's log keep their bytes, and the next SEND
// works.

#include "app/job_strip.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "log/log_file.h"
#include "modes/job_runner.h"
#include "modes/window_transport.h"
#include "pages/chat_page.h"
#include "pages/image_page.h"
#include "part_files.h"
#include "standin_window_fixture.h"
#include "wait_probe.h"

#include <QDate>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>

#include <algorithm>
#include <memory>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

enum class Stage { Create, Poll, Download };

// How a row makes its fault.
enum class Setup {
    StandinFault, // the stand-in's fault on the stage's route
    Refused,      // nothing listens where the stage's request goes
    Downgrade,    // a redirect from https to the plain http server
};

struct Row {
    Stage stage = Stage::Create;
    Setup setup = Setup::StandinFault;
    Fault fault;
    // The service holds the request; the person presses Escape to get out.
    bool waits = false;
    // Polling goes on through the fault: the strip says so, and once the fault is over
    // the job ends well.
    QString troubleText;
    // The message shown (a pattern matched against the whole text; empty: none) and
    // its caption.
    QString message;
    QString caption;
    // Escape ended a held poll without a word: the job is followed on.
    bool followedOn = false;
};

const QString kCanceled = QStringLiteral("Canceled by the user\\.");
const QString kRefused = QStringLiteral("Failed to connect to 127\\.0\\.0\\.1 port \\d+.*");
const QString kCutOff = QStringLiteral("transfer closed with \\d+ bytes remaining to read");
const QString kTooLarge = QStringLiteral("The answer is larger than 32 MiB and was not read\\.");

// The poll timer's interval here: a job's steps are the same at any pace.
constexpr int kTickMs = 100;

Fault Make(FaultKind kind, int status = 500) {
    Fault fault;
    fault.kind = kind;
    fault.status = status;
    return fault;
}

// Held long enough for the probe to look and press Escape, short enough that the
// service gives up by itself within a few seconds when Escape does nothing.
Fault Stalled() {
    Fault fault = Make(FaultKind::Stall);
    fault.delayMs = 2500;
    return fault;
}

Fault Trickling() {
    Fault fault = Make(FaultKind::Trickle);
    fault.chunkBytes = 16;
    fault.delayMs = 70;
    fault.bytes = 480; // then the service gives up, after about two seconds
    return fault;
}

Fault Oversized() {
    Fault fault = Make(FaultKind::HugeBody);
    fault.bytes = 40ll * 1024 * 1024;
    return fault;
}

Fault TooManyRequests() {
    Fault fault = Make(FaultKind::ErrorAnswer, 429);
    fault.retryAfter = "3";
    return fault;
}

Fault Once(Fault fault) {
    fault.count = 1;
    return fault;
}

// A fault that ends the stage's request with `message` (a pattern; empty: none).
Row Failing(Stage stage, Setup setup, const Fault& fault, const QString& message,
            const QString& caption) {
    return {stage, setup, fault, false, QString(), message, caption};
}

// A service that holds the stage's request until the person presses Escape.
Row Held(Stage stage, const Fault& fault, const QString& caption) {
    return {stage, Setup::StandinFault, fault, true, QString(), kCanceled, caption};
}

// A service that holds a poll until the person presses Escape, which ends that poll
// only: the job is followed on, and once the service is well again it ends well.
Row HeldPoll(const Fault& fault) {
    return {Stage::Poll, Setup::StandinFault, fault, true, QString(), QString(), QString(), true};
}

// Trouble that polling goes through, saying `troubleText`.
Row Troubled(Setup setup, const Fault& fault, const QString& troubleText) {
    return {Stage::Poll, setup, fault, false, troubleText, QString(), QString()};
}

// Part files beside the results (there should never be any) and in their own folder.
QStringList PartFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden) +
           larkspan::test::PartFilesOf(folder);
}

} // namespace

Q_DECLARE_METATYPE(Row)

class FaultMatrixTest : public QObject, public StandinWindowFixture {
    Q_OBJECT

private:
    standin::StandinServer plain_; // plain http, where a downgrade would lead
    std::unique_ptr<QTemporaryDir> logDir_;

    QString SettingsPath() const { return DataPath() + QStringLiteral("settings.ini"); }
    QString LogPath() const { return DailyLogPath(logDir_->path(), QDate::currentDate()); }
    QString DataPath() const { return dataDir_->path() + QLatin1Char('/'); }

    // The prompt box and SEND button of the page the stage runs on.
    static QPlainTextEdit* PromptBox(TAppForm& form, Stage stage) {
        return stage == Stage::Download ? form.imagePage->promptBox : form.chatPage->promptBox;
    }
    static QPushButton* SendButton(TAppForm& form, Stage stage) {
        return stage == Stage::Download ? form.imagePage->sendButton : form.chatPage->sendButton;
    }

    static Route RouteOf(Stage stage) {
        switch (stage) {
        case Stage::Create:
            return Route::Create;
        case Stage::Poll:
            return Route::Fetch;
        case Stage::Download:
            break;
        }
        return Route::File;
    }

    // Whether a request of `stage` has reached the stand-in.
    bool ReachedService(Stage stage) const {
        const QList<standin::RecordedRequest> requests = server_.Requests();
        return std::any_of(requests.begin(), requests.end(), [stage](const auto& request) {
            switch (stage) {
            case Stage::Create:
                return request.method == "POST" && request.path.endsWith("/predictions");
            case Stage::Poll:
                return request.method == "GET" && request.path.startsWith("/v1/predictions/");
            case Stage::Download:
                break;
            }
            return request.method == "GET" && request.path.startsWith("/files/");
        });
    }

    // Arms the row's fault before its SEND.
    void Arm(const Row& row) {
        switch (row.setup) {
        case Setup::StandinFault:
            server_.SetFault(RouteOf(row.stage), row.fault);
            break;
        case Setup::Refused:
            if (row.stage == Stage::Create)
                QVERIFY(server_.SetRefusing(true));
            if (row.stage == Stage::Download) {
                // The files come from a host that refuses.
                server_.SetFileBase(
                    plain_.BaseUrl().replace(QStringLiteral("http:"), QStringLiteral("https:")));
                QVERIFY(plain_.SetRefusing(true));
            }
            break; // a refused poll starts once the prediction has been created
        case Setup::Downgrade: {
            Fault redirect = Make(FaultKind::Redirect);
            redirect.location =
                (plain_.BaseUrl() + QStringLiteral("/files/generated/567.bin")).toUtf8();
            server_.SetFault(RouteOf(row.stage), redirect);
            break;
        }
        }
    }

    void Disarm() {
        server_.ClearFaults();
        server_.SetHoldProcessing(false);
        server_.SetFileBase(QString());
        QVERIFY(server_.SetRefusing(false));
        QVERIFY(plain_.SetRefusing(false));
    }

    // The labels of the status bar (its panels and the job strip) that show `text`.
    static bool StatusBarShows(TAppForm& form, const QString& text) {
        for (const QLabel* label : form.statusBar()->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(text))
                return true;
        return false;
    }

    static bool Idle(TAppForm& form) {
        return !form.Transport().InFlight() && !form.Runner().PollTimer()->isActive();
    }

    // A job that polls on through the fault: the strip says what is wrong, a Retry-After
    // is waited out, and no box interrupts. The fault is still on afterwards.
    void FollowThroughTrouble(TAppForm& form, const Row& row) {
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 1, kWaitMs);
        QElapsedTimer sinceTrouble;
        sinceTrouble.start();
        QVERIFY(QTest::qWaitFor([&] { return StatusBarShows(form, row.troubleText); }, 1500));
        if (!row.fault.retryAfter.isEmpty()) {
            // One fetch was answered "later, in 3 s"; polling ticks every kTickMs.
            QTest::qWait(int(qMax<qint64>(0, 2000 - sinceTrouble.elapsed())));
            QCOMPARE(FetchCount(server_), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 3, kWaitMs);
        }
        // The job is still followed, and no box interrupts.
        QVERIFY(form.jobStrip->cancelButton->isVisible());
        QVERIFY(form.jobStrip->resumeButton->isHidden());
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // Escape ended the held poll: the next ticks poll on, and nothing was said.
    void FollowOnAfterEscape(TAppForm& form) {
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 3, kWaitMs);
        QVERIFY(form.Runner().PollTimer()->isActive());
        QVERIFY(form.jobStrip->cancelButton->isVisible());
        QVERIFY(form.jobStrip->resumeButton->isHidden());
        QVERIFY(form.chatPage->answerBox->toPlainText() != QStringLiteral("ERROR"));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // After the fault: the stage's failure shows as the window's other failures do.
    void CheckFailedJob(TAppForm& form, const Row& row) {
        const QString status = form.StatusText();
        QVERIFY2(status == QStringLiteral("Failed!") || status == QStringLiteral("ERROR"),
                 qPrintable(status));
        if (row.stage == Stage::Poll) {
            QCOMPARE(form.chatPage->answerBox->toPlainText(), QStringLiteral("ERROR"));
            QVERIFY(StatusBarShows(form, QStringLiteral("No answer \u2014 polling stopped")));
            QVERIFY(form.jobStrip->resumeButton->isVisible());
            return;
        }
        if (row.stage == Stage::Download) {
            QVERIFY(!QFileInfo::exists(DataPath() + QStringLiteral("temp.png")));
            QVERIFY(form.imagePage->saveButton->isHidden());
            QCOMPARE(PartFiles(DataPath()), QStringList());
        }
    }

    void CheckMessage(const Row& row) {
        if (row.message.isEmpty()) {
            QCOMPARE(desktop_->messages.Count(), 0);
            return;
        }
        QCOMPARE(desktop_->messages.Count(), 1);
        const RecordedMessage shown = desktop_->messages.Last();
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(row.message));
        QVERIFY2(pattern.match(shown.text).hasMatch(), qPrintable(shown.text));
        QCOMPARE(shown.caption, row.caption);
    }

    // The person types the next prompt and presses SEND; the job ends well.
    void SendAgain(TAppForm& form, Stage stage, const QByteArray& logBefore) {
        desktop_->messages.Clear();
        const QString prompt =
            stage == Stage::Download ? QStringLiteral("A fox") : QStringLiteral("Hello again");
        TypeInto(PromptBox(form, stage), prompt);
        QCOMPARE(PromptBox(form, stage)->toPlainText(), prompt); // input reaches the window
        QTest::mouseClick(SendButton(form, stage), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(form), kWaitMs);
        QCOMPARE(form.StatusText(), QStringLiteral("Succeeded"));
        QCOMPARE(desktop_->messages.Count(), 0);
        if (stage == Stage::Download) {
            QVERIFY(!form.imagePage->saveButton->isHidden());
            return;
        }
        QCOMPARE(form.chatPage->answerBox->toPlainText(), QStringLiteral("Hello"));
        // The log was being kept all along: this answer reaches it.
        const QByteArray log = ReadAll(LogPath());
        QVERIFY(log != logBefore);
        QVERIFY(log.contains("Hello again"));
    }

private slots:
    void initTestCase() {
        QVERIFY2(StartStandin(server_), qPrintable(server_.LastError()));
        QVERIFY2(plain_.Start(Scheme::Http), qPrintable(plain_.LastError()));
        QApplication::setApplicationName(QStringLiteral("Larkspan"));
    }

    void init() {
        StartWindowTest();
        logDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dataDir_->isValid() && logDir_->isValid());
        plain_.ClearRecords();
        // A prediction is finished at its first poll (unless held in processing).
        server_.SetStepMs(0);
        // The log is kept in its own folder and holds an earlier conversation.
        WriteSettingsFile(dataDir_->path(), {QStringLiteral("[Settings]"),
                                             QStringLiteral("LogDirectory=") + logDir_->path()});
        WriteFile(LogPath(), "Hi\r\nHello, an earlier answer\r\n");
    }

    void cleanup() {
        Disarm();
        EndWindowTest();
        logDir_.reset();
    }

    void faultAtEachStage_data() {
        QTest::addColumn<Row>("row");
        const QString error = QStringLiteral("ERROR");
        const QString warning = QStringLiteral("WARNING");
        const QString program = QStringLiteral("Larkspan"); // the general error display
        const auto add = [](const char* name, Row row) {
            QTest::newRow(name) << row;
        };
        const auto code = [](int status) {
            return QStringLiteral("HTTP response code: %1").arg(status);
        };
        const auto trying = [](const char* what) {
            return QStringLiteral("%1 \u2014 still trying").arg(QLatin1String(what));
        };
        const Fault none;
        const Fault cutOff = Make(FaultKind::ResetMidBody);
        const Fault down = Make(FaultKind::ErrorAnswer, 503);
        const QString downgrade = QStringLiteral(
            "A redirect from https to \"http://127\\.0\\.0\\.1:\\d+/files/generated/567\\.bin\" "
            "was refused: what starts over https goes on over https only\\.");
        using enum Stage;
        using enum Setup;

        // Creating the prediction. The calls that carry the token follow no redirect.
        add("create refused", Failing(Create, Refused, none, kRefused, error));
        add("create cut off", Failing(Create, StandinFault, cutOff, kCutOff, error));
        add("create stalled", Held(Create, Stalled(), error));
        add("create trickling", Held(Create, Trickling(), error));
        add("create 503", Failing(Create, StandinFault, down, code(503), warning));
        add("create 429", Failing(Create, StandinFault, TooManyRequests(), code(429), warning));
        // An answer that is no JSON starts nothing, without a message.
        add("create invalid JSON",
            Failing(Create, StandinFault, Make(FaultKind::InvalidJson), {}, {}));
        add("create oversized", Failing(Create, StandinFault, Oversized(), kTooLarge, error));
        add("create redirect to http", Failing(Create, Downgrade, none, code(302), warning));

        // Polling it. A failed fetch stops polling and offers Resume; an answer that is
        // only unwelcome keeps it polling.
        add("poll refused", Failing(Poll, Refused, none, kRefused, error));
        add("poll cut off", Failing(Poll, StandinFault, cutOff, kCutOff, error));
        add("poll stalled", HeldPoll(Once(Stalled())));
        add("poll trickling", HeldPoll(Once(Trickling())));
        add("poll 503", Troubled(StandinFault, down, trying("The service answered 503")));
        add("poll 429 with Retry-After",
            Troubled(StandinFault, Once(TooManyRequests()),
                     QStringLiteral("The service answered 429 \u2014 trying again in 3 s")));
        add("poll invalid JSON",
            Troubled(StandinFault, Make(FaultKind::InvalidJson), trying("Invalid answer")));
        add("poll oversized", Failing(Poll, StandinFault, Once(Oversized()), kTooLarge, error));
        add("poll redirect to http", Troubled(Downgrade, none, trying("The service answered 302")));

        // Downloading the result. A 429 takes the path of a 503 here; a file is not
        // parsed, and a large one is as welcome as a small one.
        add("download refused", Failing(Download, Refused, none, kRefused, program));
        add("download cut off", Failing(Download, StandinFault, cutOff, kCutOff, program));
        add("download stalled", Held(Download, Stalled(), program));
        add("download trickling", Held(Download, Trickling(), program));
        add("download 503", Failing(Download, StandinFault, down, code(503), program));
        add("download redirect to http", Failing(Download, Downgrade, none, downgrade, program));
    }

    void faultAtEachStage() {
        QFETCH(Row, row);
        auto form = MakeForm();
        form->Runner().PollTimer()->setInterval(kTickMs);
        QVERIFY(form->saveLogsItem->isChecked());
        if (row.stage == Stage::Download)
            form->SwitchMode(TAppForm::Mode::Image);
        const QByteArray settingsBefore = ReadAll(SettingsPath());
        const QByteArray logBefore = ReadAll(LogPath());
        QVERIFY(!settingsBefore.isEmpty() && !logBefore.isEmpty());

        // A job that polls through trouble stays unfinished until the trouble is over.
        server_.SetHoldProcessing(!row.troubleText.isEmpty() || row.followedOn);
        Arm(row);
        if (QTest::currentTestFailed())
            return;
        // Only where the service holds the request: Escape would end any long transfer.
        std::unique_ptr<WaitProbe> probe;
        if (row.waits)
            probe = std::make_unique<WaitProbe>(*form, form->statusPanel,
                                                [this, &row] { return ReachedService(row.stage); });
        PromptBox(*form, row.stage)->setPlainText(QStringLiteral("Hello"));
        QTest::mouseClick(SendButton(*form, row.stage), Qt::LeftButton);
        if (row.stage == Stage::Poll && row.setup == Setup::Refused) {
            // Created, and the first tick is due.
            QVERIFY(form->Runner().PollTimer()->isActive());
            QCOMPARE(FetchCount(server_), 0);
            QVERIFY(server_.SetRefusing(true));
        }

        if (!row.troubleText.isEmpty()) {
            FollowThroughTrouble(*form, row);
        } else if (row.followedOn) {
            FollowOnAfterEscape(*form);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(Idle(*form), kWaitMs);
            CheckFailedJob(*form, row);
            CheckMessage(row);
        }
        if (QTest::currentTestFailed())
            return;
        if (row.waits) {
            // The window answered while the service held it.
            QVERIFY(probe->Acted());
            QVERIFY2(probe->zeroTimerMs >= 0 && probe->zeroTimerMs < 500,
                     qPrintable(QString::number(probe->zeroTimerMs)));
            QVERIFY2(probe->paintMs >= 0 && probe->paintMs < 500,
                     qPrintable(QString::number(probe->paintMs)));
            QTRY_VERIFY(probe->escapeToEndMs >= 0);
            QVERIFY2(probe->escapeToEndMs < 1000,
                     qPrintable(QString::number(probe->escapeToEndMs)));
        }
        QCOMPARE(ReadAll(SettingsPath()), settingsBefore);
        QCOMPARE(ReadAll(LogPath()), logBefore);
        if (row.setup == Setup::Downgrade)
            QCOMPARE(plain_.RequestCount(), 0); // nothing went on in the clear

        if (!row.troubleText.isEmpty() || row.followedOn) {
            // Once the service is well again, the same job ends well.
            server_.ClearFaults();
            server_.SetHoldProcessing(false);
            QTRY_VERIFY_WITH_TIMEOUT(Idle(*form), kWaitMs);
            QCOMPARE(form->StatusText(), QStringLiteral("Succeeded"));
            QCOMPARE(form->chatPage->answerBox->toPlainText(), QStringLiteral("Hello"));
        }
        Disarm();
        SendAgain(*form, row.stage, ReadAll(LogPath()));
    }
};

QTEST_MAIN(FaultMatrixTest)
#include "tst_fault_matrix.moc"
