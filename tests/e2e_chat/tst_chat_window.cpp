// The chat of the real main window, offscreen, against the stand-in prediction service
// over HTTPS: what is sent, how the answer grows and is logged, the failures a user can
// meet, the log files, and the File menu commands.

#include "app/main_window.h"
#include "app/spin_box.h"
#include "file_bytes.h"
#include "log/log_view.h"
#include "modes/box_text.h"
#include "modes/window_transport.h"
#include "platform/build_settings.h"
#include "standin_window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

QString TodaysFileName() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

// What each tick that fetched the prediction left in the answer box and the status bar.
struct TickRecord {
    QStringList answers;
    QStringList statuses;
};

} // namespace

class ChatWindowTest : public QObject, public StandinWindowFixture {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> logDir_;

    // Records the answer box and the status bar after every tick that fetched.
    void RecordTicks(TAppForm& form, TickRecord& record) {
        auto fetched = std::make_shared<int>(FetchCount(server_));
        connect(form.TimerReplicate, &QTimer::timeout, &form, [this, &form, &record, fetched] {
            const int now = FetchCount(server_);
            if (now == *fetched)
                return; // a skipped tick
            *fetched = now;
            record.answers << BoxText(form.Memo2);
            record.statuses << form.StatusText();
        });
    }

    void WaitUntilPollingEnds(TAppForm& form) {
        QTRY_VERIFY_WITH_TIMEOUT(!form.TimerReplicate->isActive(), kWaitMs);
    }

    void UseLogFolder() {
        WriteSettingsFile(dataDir_->path(), {QStringLiteral("[Settings]"),
                                             QStringLiteral("LogDirectory=") + logDir_->path()});
    }

private slots:
    void initTestCase() {
        QVERIFY2(StartStandin(server_), qPrintable(server_.LastError()));
        QApplication::setApplicationDisplayName(QStringLiteral("Larkspan"));
    }

    void init() {
        StartWindowTest();
        logDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dataDir_->isValid() && logDir_->isValid());
        server_.SetRefusing(false);
        server_.SetFinalStatusText(QStringLiteral("succeeded"));
    }

    void cleanup() {
        server_.SetRefusing(false);
        server_.ClearFaults();
        EndWindowTest();
        logDir_.reset();
    }

    // --- Sending -------------------------------------------------------------------

    void requestBodies_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("model"); // "preset": the first preset entry
        QTest::addColumn<QStringList>("promptLines");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("maxTokens");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message"); // a WARNING shown, or empty

        const QString version = StandinServer::ChatVersion();
        QTest::newRow("preset endpoint, token with blanks around it")
            << QStringLiteral("  r8_test_token \t") << QStringLiteral("preset")
            << QStringList{QStringLiteral("Hello")} << QStringLiteral("0.75")
            << QStringLiteral("1000")
            << QStringLiteral("/v1/models/meta/meta-llama-3-8b/predictions")
            << QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"Hello\", "
                              "\"temperature\": 0.75, \"length_penalty\": 1, \"max_new_tokens\": "
                              "1000, \"prompt_template\": \"{prompt}\", "
                              "\"presence_penalty\": 1.15}}")
            << QStringLiteral("Requested. Please Wait...") << QString();
        QTest::newRow("version id, two lines with quotes and a backslash")
            << kTestToken << version
            << QStringList{QStringLiteral("say \"hi\""), QStringLiteral("C:\\temp")}
            << QStringLiteral("0.1") << QStringLiteral("3") << QStringLiteral("/v1/predictions")
            << QStringLiteral("{\"version\": \"") + version +
                   QStringLiteral("\", \"input\": {\"prompt\": \"say \\\"hi\\\"\\r\\nC:\\\\temp\", "
                                  "\"temperature\": 0.1, \"max_length\": 3}}")
            << QStringLiteral("Requested. Please Wait...") << QString();
        QTest::newRow("endpoint with the scheme in capitals goes as a version id")
            << kTestToken << QStringLiteral("HTTPS://CAPS") << QStringList{QStringLiteral("Hi")}
            << QStringLiteral("1") << QStringLiteral("16384") << QStringLiteral("/v1/predictions")
            << QStringLiteral("{\"version\": \"HTTPS://CAPS\", \"input\": {\"prompt\": \"Hi\", "
                              "\"temperature\": 1, \"max_length\": 16384}}")
            << QString() << QStringLiteral("HTTP response code: 422");
        QTest::newRow("temperature sent as typed, even with a decimal comma")
            << kTestToken << QStringLiteral("preset") << QStringList{QStringLiteral("Hi")}
            << QStringLiteral("0,5") << QStringLiteral("20")
            << QStringLiteral("/v1/models/meta/meta-llama-3-8b/predictions")
            << QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"Hi\", "
                              "\"temperature\": 0,5, \"length_penalty\": 1, \"max_new_tokens\": "
                              "20, \"prompt_template\": \"{prompt}\", "
                              "\"presence_penalty\": 1.15}}")
            << QString() << QStringLiteral("HTTP response code: 422");
    }

    void requestBodies() {
        QFETCH(QString, token);
        QFETCH(QString, model);
        QFETCH(QStringList, promptLines);
        QFETCH(QString, temperature);
        QFETCH(QString, maxTokens);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(QString, message);
        store_.token_ = token;
        auto form = MakeForm();

        // The prompt is typed with Enter between its lines, so Enter must not send.
        form->EnterkeyclicksSendbutton1->trigger();
        QVERIFY(!form->EnterkeyclicksSendbutton1->isChecked());
        if (model != QLatin1String("preset"))
            TypeInto(form->ComboBoxChatModel->lineEdit(), model);
        TypeInto(form->Edit2, temperature);
        TypeInto(form->SpinEdit1->lineEdit(), maxTokens);
        form->Memo1->setFocus();
        QTest::keyClick(form->Memo1, Qt::Key_A, Qt::ControlModifier);
        for (qsizetype i = 0; i < promptLines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(form->Memo1, Qt::Key_Return);
            QTest::keyClicks(form->Memo1, promptLines[i]);
        }

        QTest::mouseClick(form->Button3, Qt::LeftButton);

        const QList<RecordedRequest> sent = CreateRequests(server_);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromUtf8(sent[0].path), path);
        QCOMPARE(QString::fromUtf8(sent[0].body), body);
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Token r8_test_token"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(form->Edit1->text(), kTestToken);
        QCOMPARE(store_.token_, std::optional<QString>(kTestToken));

        QCOMPARE(form->StatusText(), status);
        QCOMPARE(form->TimerReplicate->isActive(), !status.isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(desktop_->messages.Count(), 0);
            QVERIFY(form->Memo1->textCursor().hasSelection());
        } else {
            QCOMPARE(desktop_->messages.Messages(),
                     QList<RecordedMessage>(
                         {{message, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning}}));
        }
        // The prompt is logged as one entry, whatever the service answered.
        QStringList logged = promptLines;
        logged.first().prepend(QStringLiteral("> "));
        QCOMPARE(form->SynEdit1->Lines(), logged);
        QVERIFY(!QApplication::overrideCursor());
    }

    void missingTokenOrPrompt_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("focus");

        const QString credentials =
            QStringLiteral("Please enter your credentials for ") + ServiceDomainName();
        QTest::newRow("no token") << QString() << QStringLiteral("Hello") << credentials
                                  << QStringLiteral("CREDENTIALS")
                                  << int(MessageDisplay::Icon::Information)
                                  << QStringLiteral("Edit1");
        QTest::newRow("token of blanks")
            << QStringLiteral(" \t ") << QStringLiteral("Hello") << credentials
            << QStringLiteral("CREDENTIALS") << int(MessageDisplay::Icon::Information)
            << QStringLiteral("Edit1");
        QTest::newRow("empty prompt")
            << kTestToken << QString() << QStringLiteral("Please enter any text.")
            << QStringLiteral("WARNING") << int(MessageDisplay::Icon::Warning)
            << QStringLiteral("Memo1");
    }

    void missingTokenOrPrompt() {
        QFETCH(QString, token);
        QFETCH(QString, prompt);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, focus);
        store_.token_ = token;
        auto form = MakeForm();
        form->Memo1->setPlainText(prompt);
        form->Button2->setFocus();

        QTest::mouseClick(form->Button3, Qt::LeftButton);

        QCOMPARE(
            desktop_->messages.Messages(),
            QList<RecordedMessage>({{message, caption, static_cast<MessageDisplay::Icon>(icon)}}));
        QCOMPARE(CreateRequests(server_).size(), 0);
        QCOMPARE(form->SynEdit1->Lines(), QStringList());
        QCOMPARE(form->PageControl1->isVisible(), focus == QLatin1String("Edit1"));
        QCOMPARE(form->Settings1->isChecked(), focus == QLatin1String("Edit1"));
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                             : QString(),
                 focus);
        QVERIFY(!QApplication::overrideCursor());
    }

    void promptOfBlanksIsSent() {
        auto form = MakeForm();
        form->Memo1->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(CreateRequests(server_).size(), 1);
        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(form->SynEdit1->Lines(), QStringList{QStringLiteral(">    ")});
    }

    // --- Following the prediction -------------------------------------------------

    void answerGrowsTickByTickAndIsLogged() {
        UseLogFolder();
        auto form = MakeForm(false);
        QVERIFY(form->SaveLogs1->isChecked());
        QCOMPARE(form->SynEdit1->Lines(), QStringList());
        QCOMPARE(form->TimerReplicate->interval(), 3000);
        QVERIFY(!form->TimerReplicate->isActive());
        TickRecord ticks;
        RecordTicks(*form, ticks);

        QCOMPARE(BoxText(form->Memo1), QStringLiteral("Hello"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QCOMPARE(form->StatusText(), QStringLiteral("Requested. Please Wait..."));
        QVERIFY(form->TimerReplicate->isActive());
        QVERIFY(form->TimerReplicate->remainingTime() > 2000); // the first tick 3 s later
        QCOMPARE(form->Job.kind, JobKind::Chat);
        QVERIFY(!form->Job.id.isEmpty());
        form->TimerReplicate->setInterval(kTestTickMs); // restarts the running timer

        WaitUntilPollingEnds(*form);

        QCOMPARE(ticks.answers, QStringList({QString(), QStringLiteral("Hel"),
                                             QStringLiteral("Hello"), QStringLiteral("Hello")}));
        QCOMPARE(ticks.statuses,
                 QStringList({QStringLiteral("Requested. Please Wait..."),
                              QStringLiteral("Processing..."), QStringLiteral("Processing..."),
                              QStringLiteral("Succeeded")}));
        const QStringList logged{QStringLiteral("> Hello"), QString(), QStringLiteral("Hello"),
                                 QString()};
        QCOMPARE(form->SynEdit1->Lines(), logged);
        QCOMPARE(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())),
                 QByteArray("> Hello\r\n\r\nHello\r\n"));
        QCOMPARE(desktop_->sound.count, 1);
        QCOMPARE(desktop_->messages.Count(), 0);

        // A second chat appends to the log, and the file follows the log.
        form->Memo1->setPlainText(QStringLiteral("Again"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        WaitUntilPollingEnds(*form);
        QCOMPARE(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())),
                 QByteArray("> Hello\r\n\r\nHello\r\n\r\n> Again\r\n\r\nHello\r\n"));
        QCOMPARE(desktop_->sound.count, 2);
    }

    void failedPredictionShowsItsJsonEvenInImageMode() {
        server_.SetFailureText(QStringLiteral("first line\nsecond line"));
        auto form = MakeForm();
        form->Memo1->setPlainText(QStringLiteral("Please FAIL"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(form->TimerReplicate->isActive());
        QTest::mouseClick(form->Button2, Qt::LeftButton); // image mode

        WaitUntilPollingEnds(*form);

        QCOMPARE(form->StatusText(), QStringLiteral("Failed!"));
        const QString shown = BoxText(form->Memo2);
        QVERIFY2(shown.startsWith(QStringLiteral("{\r\n\t\"id\": \"") + form->Job.id +
                                  QStringLiteral("\",\r\n")),
                 qPrintable(shown));
        QVERIFY2(
            shown.contains(QStringLiteral(
                "\r\n\t\"error\": \"first line\r\nsecond line\",\r\n\t\"status\": \"failed\",")),
            qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral("\r\n\t}\r\n}")));
        QCOMPARE(form->SynEdit1->Lines(), QStringList{QStringLiteral("> Please FAIL")});
        QCOMPARE(desktop_->sound.count, 0);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void succeededInCapitalsDoesNotEndTheJob() {
        server_.SetFinalStatusText(QStringLiteral("Succeeded"));
        auto form = MakeForm();
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        // starting, two steps of processing, then "Succeeded" again and again.
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 6, kWaitMs);
        server_.SetFinalStatusText(QStringLiteral("succeeded"));

        QVERIFY(form->TimerReplicate->isActive());
        QCOMPARE(form->StatusText(), QStringLiteral("Processing..."));
        QCOMPARE(BoxText(form->Memo2), QStringLiteral("Hello"));
        QCOMPARE(form->SynEdit1->Lines(), QStringList{QStringLiteral("> Hello")});
        QCOMPARE(desktop_->sound.count, 0);
        form->TimerReplicate->stop();
    }

    void unreachableServiceShowsErrorAndStopsPolling() {
        auto form = MakeForm();
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(form->TimerReplicate->isActive());
        QVERIFY(server_.SetRefusing(true));

        WaitUntilPollingEnds(*form);

        QCOMPARE(BoxText(form->Memo2), QStringLiteral("ERROR"));
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().caption, QStringLiteral("ERROR"));
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QVERIFY(!desktop_->messages.Last().text.isEmpty());
        // Polling has stopped: no further fetch, no further message.
        QTest::qWait(4 * kTestTickMs);
        QCOMPARE(desktop_->messages.Count(), 1);
        QVERIFY(!form->TimerReplicate->isActive());
    }

    void refusedTokenStartsNothing() {
        store_.token_ = QStringLiteral("r8_refused_token");
        auto form = MakeForm();
        form->SetStatusText(QStringLiteral("earlier"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);

        QCOMPARE(
            desktop_->messages.Messages(),
            QList<RecordedMessage>({{QStringLiteral("HTTP response code: 401"),
                                     QStringLiteral("WARNING"), MessageDisplay::Icon::Warning}}));
        QCOMPARE(form->StatusText(), QString());
        QVERIFY(!form->TimerReplicate->isActive());
        QCOMPARE(form->SynEdit1->Lines(), QStringList{QStringLiteral("> Hello")});
        QTest::qWait(2 * kTestTickMs);
        QCOMPARE(FetchCount(server_), 0);
    }

    void newSendReplacesTheJobAndKeepsTheRhythm() {
        server_.SetStepPolls(1000); // the predictions stay "starting"
        auto form = MakeForm(false);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QElapsedTimer sinceSwitchedOn;
        sinceSwitchedOn.start();
        const QString first = form->Job.id;
        QVERIFY(form->TimerReplicate->isActive());
        qint64 firstTickAt = -1;
        connect(form->TimerReplicate, &QTimer::timeout, form.get(), [&] {
            if (firstTickAt < 0)
                firstTickAt = sinceSwitchedOn.elapsed();
        });
        QTest::qWait(2000);

        form->Memo1->setPlainText(QStringLiteral("Second"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(form->Job.id != first);
        // Switching on the running timer kept its rhythm: the first tick comes 3 s after
        // the first SEND, not 3 s after the second.
        QTRY_VERIFY_WITH_TIMEOUT(firstTickAt >= 0, kWaitMs);
        QVERIFY2(firstTickAt < 4500, qPrintable(QString::number(firstTickAt)));

        form->TimerReplicate->setInterval(kTestTickMs);
        server_.ClearRecords();
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 2, kWaitMs);
        for (const RecordedRequest& request : server_.Requests())
            if (request.method == "GET")
                QCOMPARE(QString::fromUtf8(request.path),
                         QStringLiteral("/v1/predictions/") + form->Job.id);
    }

    // --- The window stays alive during a request -----------------------------------

    void windowKeepsRunningWhileTheServiceHoldsARequest() {
        auto form = MakeForm();
        // A first prediction is being followed; it stays "starting".
        server_.SetStepPolls(1000);
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        QVERIFY(form->TimerReplicate->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 1, kWaitMs);

        int paints = 0;
        struct PaintCounter : QObject {
            int* paints;
            explicit PaintCounter(int* p) : paints(p) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    ++*paints;
                return false;
            }
        } counter(&paints);
        form->Memo2->viewport()->installEventFilter(&counter);

        // What the window does while a request is held: a timer of its own keeps firing
        // and asks for a repaint, the status bar and the busy pointer show.
        struct Observed {
            int ticks = 0, paintsAtFirst = -1, paintsAtLast = -1;
            QStringList statuses;
            bool busyPointer = false;
        };
        Observed observed;
        QTimer watcher;
        watcher.setInterval(100);
        connect(&watcher, &QTimer::timeout, [&] {
            if (!form->Transport().InFlight())
                return;
            ++observed.ticks;
            observed.statuses << form->StatusText();
            const QCursor* pointer = QApplication::overrideCursor();
            observed.busyPointer =
                observed.busyPointer || (pointer && pointer->shape() == Qt::BusyCursor);
            if (observed.paintsAtFirst < 0)
                observed.paintsAtFirst = paints;
            observed.paintsAtLast = paints;
            form->Memo2->viewport()->update();
        });
        // Poll ticks that fall due meanwhile are skipped: no fetch goes out.
        int dueWhileHeld = 0;
        QList<int> fetchesWhileHeld;
        connect(form->TimerReplicate, &QTimer::timeout, form.get(), [&] {
            if (form->Transport().InFlight()) {
                ++dueWhileHeld;
                fetchesWhileHeld << FetchCount(server_);
            }
        });
        watcher.start();

        // The next SEND is held by the service for a while.
        Fault hold;
        hold.kind = FaultKind::Delay;
        hold.delayMs = 3000;
        hold.count = 1;
        server_.SetFault(Route::Create, hold);
        const int fetchesBefore = FetchCount(server_);
        form->Memo1->setPlainText(QStringLiteral("Second"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);

        QVERIFY2(observed.ticks >= 10, qPrintable(QString::number(observed.ticks)));
        QVERIFY(observed.statuses.contains(QStringLiteral("Requesting...")));
        QVERIFY(observed.busyPointer);
        QVERIFY2(
            observed.paintsAtLast - observed.paintsAtFirst >= 3,
            qPrintable(
                QStringLiteral("%1 -> %2").arg(observed.paintsAtFirst).arg(observed.paintsAtLast)));
        QVERIFY2(dueWhileHeld >= 4, qPrintable(QString::number(dueWhileHeld)));
        for (int fetches : fetchesWhileHeld)
            QCOMPARE(fetches, fetchesBefore);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(form->StatusText(), QStringLiteral("Requested. Please Wait..."));

        // A held poll of the new prediction: the window keeps running as well, and the
        // prediction is followed to its end afterwards.
        server_.SetStepPolls(1);
        server_.SetFault(Route::Fetch, hold);
        observed = Observed();
        WaitUntilPollingEnds(*form);
        watcher.stop();

        QVERIFY2(observed.ticks >= 10, qPrintable(QString::number(observed.ticks)));
        QVERIFY(observed.paintsAtLast - observed.paintsAtFirst >= 3);
        QCOMPARE(BoxText(form->Memo2), QStringLiteral("Hello"));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // --- Conversation log files ----------------------------------------------------

    void dailyLogAtStart_data() {
        QTest::addColumn<QString>("setting"); // "log folder", "empty", "probe file"
        QTest::addColumn<QByteArray>("todaysFile");
        QTest::addColumn<bool>("saveLogs");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("option off: nothing loaded")
            << QStringLiteral("empty") << QByteArray("> Old\r\n") << false << QStringList();
        QTest::newRow("folder not writable: off, nothing loaded")
            << QStringLiteral("probe file") << QByteArray("> Old\r\n") << false << QStringList();
        QTest::newRow("on, no file for today")
            << QStringLiteral("log folder") << QByteArray() << true << QStringList();
        QTest::newRow("on, UTF-8 with byte-order mark")
            << QStringLiteral("log folder")
            << QByteArray("\xEF\xBB\xBF> Caf\xC3\xA9\r\n\r\nOui\r\n") << true
            << QStringList{QStringLiteral("> Caf\u00e9"), QString(), QStringLiteral("Oui"),
                           QString()};
        QTest::newRow("on, code page bytes that are not UTF-8")
            << QStringLiteral("log folder") << QByteArray("> Caf\xE9\n\nna\xEFve") << true
            << QStringList{QStringLiteral("> Caf\u00e9"), QString(), QStringLiteral("na\u00efve")};
    }

    void dailyLogAtStart() {
        QFETCH(QString, setting);
        QFETCH(QByteArray, todaysFile);
        QFETCH(bool, saveLogs);
        QFETCH(QStringList, lines);
        if (setting != QLatin1String("empty"))
            UseLogFolder();
        if (setting == QLatin1String("probe file"))
            WriteFile(QDir(logDir_->path()).filePath(QStringLiteral("chk.tmp")), QByteArray());
        if (!todaysFile.isEmpty())
            WriteFile(QDir(logDir_->path()).filePath(TodaysFileName()), todaysFile);

        auto form = MakeForm();

        QCOMPARE(form->SaveLogs1->isChecked(), saveLogs);
        QCOMPARE(form->SynEdit1->Lines(), lines);
        QCOMPARE(desktop_->messages.Count(), 0);
        // The setting keeps its value even when the folder cannot be used.
        QCOMPARE(
            SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")).value_or(QString()),
            setting == QLatin1String("empty") ? QString() : logDir_->path());
    }

    void saveLogsOptionChoosesAFolder() {
        auto form = MakeForm();
        QVERIFY(form->SaveLogs1->isEnabled());
        QVERIFY(!form->SaveLogs1->isChecked());

        // Cancelled: nothing changes.
        OnNextModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
        form->SaveLogs1->trigger();
        QVERIFY(!form->SaveLogs1->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")), std::nullopt);

        OnNextModal<QFileDialog>([&](QFileDialog* chooser) {
            QCOMPARE(chooser->windowTitle(), QStringLiteral("Select folder:"));
            QCOMPARE(chooser->labelText(QFileDialog::Accept), QStringLiteral("Select"));
            ConfirmName(chooser, logDir_->path());
        });
        form->SaveLogs1->trigger();
        QVERIFY(form->SaveLogs1->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")),
                 std::optional<QString>(logDir_->path()));
        // Switching on writes no file yet.
        QCOMPARE(QDir(logDir_->path()).entryList(QDir::Files), QStringList());

        // A hand-edited log is written as it stands at the next answer.
        form->SynEdit1->SetLines({QStringLiteral("edited by hand")});
        form->Memo1->setPlainText(QStringLiteral("Hi"));
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        WaitUntilPollingEnds(*form);
        QCOMPARE(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())),
                 QByteArray("edited by hand\r\n> Hi\r\n\r\nHello\r\n"));

        // Off again: the setting is emptied.
        form->SaveLogs1->trigger();
        QVERIFY(!form->SaveLogs1->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")),
                 std::optional<QString>(QString()));

        // The chooser opens where the last folder was chosen in this run.
        OnNextModal<QFileDialog>([&](QFileDialog* chooser) {
            QCOMPARE(chooser->directory().absolutePath(), QDir(logDir_->path()).absolutePath());
            chooser->reject();
        });
        form->SaveLogs1->trigger();
        QVERIFY(!form->SaveLogs1->isChecked());

        // The next start is off too.
        form.reset();
        auto next = MakeForm();
        QVERIFY(!next->SaveLogs1->isChecked());
        QCOMPARE(next->SynEdit1->Lines(), QStringList());
    }

    void unwritableLogFolderIsReportedAndTheAnswerStaysInTheLog() {
        UseLogFolder();
        auto form = MakeForm();
        QVERIFY(form->SaveLogs1->isChecked());
        logDir_->remove(); // the folder is gone; it is not created again

        QTest::mouseClick(form->Button3, Qt::LeftButton);
        WaitUntilPollingEnds(*form);

        QCOMPARE(form->SynEdit1->Lines(), QStringList({QStringLiteral("> Hello"), QString(),
                                                       QStringLiteral("Hello"), QString()}));
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QCOMPARE(desktop_->sound.count, 0); // the completion ended with the error
        QVERIFY(!QDir(logDir_->path()).exists());
    }

    // --- File menu and the Enter key -----------------------------------------------

    void enterKey_data() {
        QTest::addColumn<bool>("option");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::newRow("option on: Enter sends") << true << int(Qt::NoModifier) << true;
        QTest::newRow("option on: Shift+Enter sends") << true << int(Qt::ShiftModifier) << true;
        QTest::newRow("option off: Enter starts a line") << false << int(Qt::NoModifier) << false;
    }

    void enterKey() {
        QFETCH(bool, option);
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        auto form = MakeForm();
        QVERIFY(form->EnterkeyclicksSendbutton1->isChecked()); // on when nothing is stored
        if (!option)
            form->EnterkeyclicksSendbutton1->trigger();
        QCOMPARE(form->EnterkeyclicksSendbutton1->isChecked(), option);
        form->Memo1->setFocus();
        form->Memo1->moveCursor(QTextCursor::End);

        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));

        QCOMPARE(CreateRequests(server_).size(), sends ? 1 : 0);
        QCOMPARE(BoxText(form->Memo1),
                 sends ? QStringLiteral("Hello") : QStringLiteral("Hello\r\n"));
        QCOMPARE(form->SynEdit1->Lines(),
                 sends ? QStringList{QStringLiteral("> Hello")} : QStringList());
    }

    void enterKeyOptionIsStored() {
        auto form = MakeForm();
        form->EnterkeyclicksSendbutton1->trigger();
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("EnterKeyClicksSendButton")),
                 std::optional<QString>(QStringLiteral("OFF")));
        form.reset();
        form = MakeForm();
        QVERIFY(!form->EnterkeyclicksSendbutton1->isChecked());
        form->EnterkeyclicksSendbutton1->trigger();
        QVERIFY(form->EnterkeyclicksSendbutton1->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("EnterKeyClicksSendButton")),
                 std::optional<QString>(QStringLiteral("ON")));
    }

    void saveWritesAnswerOnChatPageAndLogElsewhere_data() {
        QTest::addColumn<QString>("page"); // a button to click first, or a tab
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("written");
        const QByteArray log("> Question\r\n\r\nAnswer \xE2\x82\xAC\r\n");
        QTest::newRow("Chat page: the answer box")
            << QStringLiteral("Chat") << QStringLiteral("two\nlines \u20ac")
            << QByteArray("two\r\nlines \xE2\x82\xAC");
        QTest::newRow("Chat page with an empty answer")
            << QStringLiteral("Chat") << QString() << QByteArray();
        QTest::newRow("Conversation Log page: the log")
            << QStringLiteral("Conversation Log") << QStringLiteral("answer") << log;
        QTest::newRow("image mode: the log, not a picture")
            << QStringLiteral("Image") << QStringLiteral("answer") << log;
    }

    void saveWritesAnswerOnChatPageAndLogElsewhere() {
        QFETCH(QString, page);
        QFETCH(QString, answer);
        QFETCH(QByteArray, written);
        auto form = MakeForm();
        form->Memo2->setPlainText(answer);
        form->SynEdit1->SetLines(
            {QStringLiteral("> Question"), QString(), QStringLiteral("Answer \u20ac"), QString()});
        if (page == QLatin1String("Image"))
            QTest::mouseClick(form->Button2, Qt::LeftButton);
        else if (page == QLatin1String("Conversation Log"))
            form->PageControl2->setCurrentWidget(form->TabSheetLog);

        const QString target = QDir(dataDir_->path()).filePath(QStringLiteral("saved"));
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
            ConfirmName(dialog, target);
        });
        QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);

        QCOMPARE(ReadAll(target + QStringLiteral(".txt")), written);
        QVERIFY(QFile::exists(target + QStringLiteral(".txt")));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void loadFillsThePromptBox_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBFH\xC3\xA9llo\nworld")
                                                    << QStringLiteral("H\u00e9llo\r\nworld");
        QTest::newRow("code page bytes that are not UTF-8")
            << QByteArray("caf\xE9\r\nna\xEFve") << QStringLiteral("caf\u00e9\r\nna\u00efve");
        QTest::newRow("lone CR line ends") << QByteArray("a\rb\r") << QStringLiteral("a\r\nb\r\n");
    }

    void loadFillsThePromptBox() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString path = QDir(dataDir_->path()).filePath(QStringLiteral("prompt.txt"));
        WriteFile(path, bytes);
        auto form = MakeForm();
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            ConfirmName(dialog, path);
        });
        QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(BoxText(form->Memo1), shown);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void loadOfAMissingFileIsReported() {
        auto form = MakeForm();
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            ConfirmName(dialog, QDir(dataDir_->path()).filePath(QStringLiteral("missing.txt")));
        });
        form->Load1->trigger();
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QCOMPARE(BoxText(form->Memo1), QStringLiteral("Hello"));
    }

    void newSessionEmptiesOnlyTheAnswer() {
        auto form = MakeForm();
        form->Memo2->setPlainText(QStringLiteral("an answer"));
        form->SynEdit1->SetLines({QStringLiteral("> Hello")});
        QTest::mouseClick(form->Button13, Qt::LeftButton); // from any mode
        QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(BoxText(form->Memo2), QString());
        QCOMPARE(BoxText(form->Memo1), QStringLiteral("Hello"));
        QCOMPARE(form->SynEdit1->Lines(), QStringList{QStringLiteral("> Hello")});
    }

    // --- Demo ------------------------------------------------------------------------

    void demoSaysSoAndHasItsOwnToken() {
        qputenv("LARKSPAN_DEMO", "1");
        store_.token_.reset();
        auto form = MakeForm();
        qunsetenv("LARKSPAN_DEMO");
        QVERIFY2(form->windowTitle().endsWith(QStringLiteral(" (demo)")),
                 qPrintable(form->windowTitle()));
        auto* note = form->findChild<QLabel*>(QStringLiteral("DemoNote"));
        QVERIFY(note && note->isVisible());
        QVERIFY(!form->Edit1->text().isEmpty());
        // The made-up token serves this run only: it never reaches the secret store,
        // so a later ordinary start does not find it.
        QVERIFY(!store_.token_.has_value());
    }
};

QTEST_MAIN(ChatWindowTest)
#include "tst_chat_window.moc"
