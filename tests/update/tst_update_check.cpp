// The update check thread against the stand-in maker service: which starts send a
// request, what the store holds afterwards, when the popup is due, the notice box,
// and what a failure or an invalid answer leaves behind.

#include "platform/error.h"
#include "recording_message_display.h"
#include "standin/standin_server.h"
#include "standin_https.h"
#include "update/checker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace larkspan;
using larkspan::standin::Scheme;
using larkspan::standin::StandinServer;
using larkspan::test::RecordedMessage;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::StartOverHttps;

namespace {

// Runs the update check thread against two local services, one over HTTPS and one over plain HTTP,
// and compares the requests they recorded with the resulting state, the store file and the
// recorded notices. A test sets up the store and members such as today_ or the failure flags, then
// calls RunCheck, which builds a config from them and returns after the thread object is gone. The
// two services live for the whole run, while init gives each test and each data row a new folder
// and resets the members. Only the store file carries anything from one check to the next.
const QString kUrl = QStringLiteral("https://www.example.test/download/larkspan-1.8.exe");
const QString kOldUrl = QStringLiteral("https://www.example.test/old");

// The address is fixed to kUrl, so a test that finds kOldUrl afterwards knows it came from the
// store and not from the answer.
QByteArray Answer(const QString& version, const QString& result = QStringLiteral("0"),
                  const QString& important = QString()) {
    return StandinServer::CheckAnswer(version, kUrl, result, important);
}

// The value of `key` in the [Settings] section as the file on disk holds it now.
QString OnDisk(const QString& path, const QString& key) {
    // Reads the raw file instead of going through UpdateStore, so a value that an open store still
    // holds only in memory is not found.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    bool inSection = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // A header line switches matching on for [Settings] and off for another section. The '='
        // added to the key keeps LastUpdateCheck from matching the line LastUpdateCheckCount=1.
        if (line.startsWith(QLatin1Char('[')))
            inSection = line == QLatin1String("[Settings]");
        else if (inSection && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    // Differs from a key that is present with no value, which gives an empty string.
    return QStringLiteral("<missing>");
}

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip all the test functions, so none of them runs without
        // its service.
        QVERIFY2(StartOverHttps(https_), qPrintable(https_.LastError()));
        QVERIFY2(http_.Start(Scheme::Http), qPrintable(http_.LastError()));
    }
    void cleanupTestCase() {
        https_.Stop();
        http_.Stop();
    }

    // Qt Test calls this before each test function and before each row of a data table, so rows do
    // not see each other's store or counts.
    void init() {
        // Replacing the pointer deletes the previous folder together with its store file.
        dir_ = std::make_unique<QTemporaryDir>();
        storePath_ = dir_->filePath(QStringLiteral("update.ini"));
        // A fixed day, handed to the check through Config, so that a run across midnight cannot
        // reset the daily count.
        today_ = QDate(2025, 3, 14);
        machineId_ = QStringLiteral("8c0e4b9a-2f3d-4a61-9d1e-5b7c3a2f9e10");
        machineIdFails_ = false;
        storeFails_ = false;
        allowPlainHttp_ = false;
        messages_.Clear();
        messages_.SetOnMessage(nullptr);
        // The default answer, 1.8, differs from the running version 1.7 in Config, so a test that
        // changes nothing gets the popup.
        for (StandinServer* s : {&https_, &http_}) {
            s->ClearRecords();
            s->SetRefusing(false);
            s->SetCheckAnswer(Answer(QStringLiteral("1.8")));
        }
        // Set again each time because transportFailures may have pointed the variable at the plain
        // service.
        qputenv("LARKSPAN_MAKER_HOST", https_.HostPort().toUtf8());
    }

    void firstStartSendsRequestAndStoresAnswer() {
        UpdateCheckState state;
        RunCheck(state);

        const QList<standin::MakerRequest> requests = https_.MakerRequests();
        // QCOMPARE leaves the function when it fails, so requests[0] is not reached with an empty
        // list.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QByteArray("/php/check2.php"));
        QStringList names;
        for (const auto& field : requests[0].fields)
            names << field.first;
        // Comparing the whole list fixes the order of the fields as well as their names, and an
        // extra field fails too.
        QCOMPARE(names, (QStringList{"cmd", "appname", "version", "os", "local", "guid"}));
        QCOMPARE(requests[0].field("cmd"), QStringLiteral("check"));
        QCOMPARE(requests[0].field("appname"), QStringLiteral("ZORVANE - Larkspan"));
        QCOMPARE(requests[0].field("version"), QStringLiteral("1.7"));
        QCOMPARE(requests[0].field("os"), OsDescription());
        QCOMPARE(requests[0].field("local"), ReadLocaleCode());
        QCOMPARE(requests[0].field("guid"), machineId_);

        QVERIFY2(!state.CheckFailed, qPrintable(state.CheckErrorText));
        QCOMPARE(state.ServerVersion, QStringLiteral("1.8"));
        QCOMPARE(state.DownloadAddress, kUrl);
        QCOMPARE(state.ShowUpdateValue, 1);
        QVERIFY(state.NewVersionFound);
        // On disk at once, although the store is still open.
        QVERIFY(state.Store);
        QCOMPARE(OnDisk(storePath_, "LastUpdateCheck"), DateText(today_));
        QCOMPARE(OnDisk(storePath_, "LastUpdateCheckCount"), QStringLiteral("1"));
        QCOMPARE(OnDisk(storePath_, "CurrentVersion"), QStringLiteral("1.8"));
        // The store keeps the address in its ScrambleText form, while DownloadAddress in the state
        // holds it in plain form.
        QCOMPARE(OnDisk(storePath_, "CurrentURL"), ScrambleText(kUrl));
        QCOMPARE(messages_.Count(), 0);
    }

    // All seven starts share one day and one store file. The fourth start still sends a request
    // and raises the count to 4 but shows no popup; the sixth finds 5, sends nothing and leaves
    // the count at 5.
    void fiveRequestsAndThreePopupsADay() {
        struct Expect {
            bool request;
            bool popup;
            int count;
        };
        const QList<Expect> day{{true, true, 1},  {true, true, 2},  {true, true, 3},
                                {true, false, 4}, {true, false, 5}, {false, false, 5},
                                {false, false, 5}};
        for (int start = 0; start < day.size(); ++start) {
            https_.ClearRecords();
            // A new state for each start, so the count can only come from the store file.
            UpdateCheckState state;
            RunCheck(state);
            // The loop has no data row names, so this label tells which start failed.
            const QByteArray where = "start " + QByteArray::number(start + 1);
            QVERIFY2(state.CheckFinished, where);
            QVERIFY2(https_.MakerRequests().size() == (day[start].request ? 1 : 0), where);
            QVERIFY2(state.NewVersionFound == day[start].popup, where);
            // The default of -1 cannot be mistaken for a real count if the key is absent.
            QVERIFY2(Store()->ReadInteger("LastUpdateCheckCount", -1) == day[start].count, where);
        }
        // The stored address is still known on a start without a request.
        https_.ClearRecords();
        UpdateCheckState held;
        RunCheck(held);
        QCOMPARE(held.DownloadAddress, kUrl);

        // With the stored date no longer today's, the count starts over: 1 after this request,
        // where carrying on would give 6.
        today_ = today_.addDays(1);
        https_.ClearRecords();
        UpdateCheckState nextDay;
        RunCheck(nextDay);
        QCOMPARE(https_.MakerRequests().size(), 1);
        QVERIFY(nextDay.NewVersionFound);
        QCOMPARE(Store()->ReadString("LastUpdateCheck"), DateText(today_));
        QCOMPARE(Store()->ReadInteger("LastUpdateCheckCount", -1), 1);
    }

    void showUpdateSetting_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("request");
        QTest::addColumn<bool>("popup");
        QTest::newRow("0: no request") << "0" << 0 << false << false;
        QTest::newRow("1: request and popup") << "1" << 1 << true << true;
        // The value 2 holds back only the popup: the request goes out, the notice is shown and the
        // new address is taken over.
        QTest::newRow("2: request and notice, never the popup") << "2" << 2 << true << false;
        QTest::newRow("not a number reads as 1") << "yes" << 1 << true << true;
    }
    void showUpdateSetting() {
        QFETCH(QString, stored);
        QFETCH(int, value);
        QFETCH(bool, request);
        QFETCH(bool, popup);
        Store()->WriteString("ShowUpdate", stored);
        // A known earlier address shows which source was used: kUrl after a request, kOldUrl when
        // ShowUpdate is 0 and nothing was asked.
        Store()->WriteString("CurrentURL", ScrambleText(kOldUrl));
        // Result 1 is accepted like result 0. The notice is included to show that it depends on
        // the request and not on the popup.
        https_.SetCheckAnswer(Answer("1.8", "1", "Service notice"));

        UpdateCheckState state;
        RunCheck(state);
        QCOMPARE(state.ShowUpdateValue, value);
        QCOMPARE(https_.MakerRequests().size(), request ? 1 : 0);
        QCOMPARE(state.NewVersionFound, popup);
        QCOMPARE(messages_.Count(), request ? 1 : 0);
        QCOMPARE(state.DownloadAddress, request ? kUrl : kOldUrl);
        // Without a request the date is not written either, so the key reads as an empty string.
        QCOMPARE(Store()->ReadString("LastUpdateCheck"), request ? DateText(today_) : QString());
    }

    // The popup does not depend on the answer being newer. 1.6 is due, and so is 1.7.0, because
    // its text differs from 1.7; text with letters or a number out of range is not.
    void versionDecision_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<bool>("popup");
        QTest::newRow("older version 1.6") << Answer("1.6") << "1.6" << true;
        QTest::newRow("the running version 1.7") << Answer("1.7") << "1.7" << false;
        QTest::newRow("same number, other text 1.7.0") << Answer("1.7.0") << "1.7.0" << true;
        QTest::newRow("letters: 2.0 beta") << Answer("2.0 beta") << "2.0 beta" << false;
        // The capital in the version tag costs only the version, which reads as empty. The answer
        // as a whole still counts as valid, unlike one with a capital in the result tag.
        QTest::newRow("malformed version line")
            << QByteArray("<Version>1.8</Version>\r\n<url>u</url>\r\n\r\n<result>1</result>\r\n")
            << "" << false;
        QTest::newRow("too large for a number")
            << Answer("99999.99999.99") << "99999.99999.99" << false;
    }
    void versionDecision() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, serverVersion);
        QFETCH(bool, popup);
        https_.SetCheckAnswer(answer);
        UpdateCheckState state;
        RunCheck(state);
        QVERIFY2(!state.CheckFailed, qPrintable(state.CheckErrorText));
        QCOMPARE(state.ServerVersion, serverVersion);
        // The version is stored even when no popup is due. The default tells the empty version of
        // the malformed row from a key that was not written.
        QCOMPARE(Store()->ReadString("CurrentVersion", "<missing>"), serverVersion);
        QCOMPARE(state.NewVersionFound, popup);
    }

    void invalidAnswerIsNotUsed_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("ERROR answer")
            << QByteArray("ERROR\r\n<url>x</url>\r\n\r\n<result>0</result>\r\n");
        QTest::newRow("result 2") << Answer("1.8", "2", "Please update");
        QTest::newRow("result tag in capitals")
            << QByteArray("<version>1.8</version>\r\n<url>x</url>\r\n\r\n<Result>0</Result>\r\n");
        // The tags are those of a valid answer, but without the blank line the result stands on
        // the third line instead of the fourth.
        QTest::newRow("three lines")
            << QByteArray("<version>1.8</version>\r\n<url>x</url>\r\n<result>0</result>\r\n");
        QTest::newRow("empty body") << QByteArray();
    }
    void invalidAnswerIsNotUsed() {
        QFETCH(QByteArray, answer);
        Store()->WriteString("CurrentVersion", "1.5");
        Store()->WriteString("CurrentURL", ScrambleText(kOldUrl));
        // Yesterday's date with a count of 4 makes the reset visible: the count must end at 1, not
        // 5, although the answer is rejected.
        Store()->WriteString("LastUpdateCheck", DateText(today_.addDays(-1)));
        Store()->WriteInteger("LastUpdateCheckCount", 4);
        https_.SetCheckAnswer(answer);

        UpdateCheckState state;
        RunCheck(state);
        QCOMPARE(https_.MakerRequests().size(), 1);
        QVERIFY(state.CheckFailed);
        QCOMPARE(state.CheckErrorText, QStringLiteral("INVALIDSERVERRESPONSE"));
        QVERIFY(!state.NewVersionFound);
        QCOMPARE(messages_.Count(), 0);
        // The rejected answer changes neither the address in the state nor the version and address
        // in the store.
        QCOMPARE(state.DownloadAddress, kOldUrl);
        QCOMPARE(Store()->ReadString("CurrentVersion"), QStringLiteral("1.5"));
        QCOMPARE(Store()->ReadString("CurrentURL"), ScrambleText(kOldUrl));
        // The date and count were written before the request.
        QCOMPARE(Store()->ReadString("LastUpdateCheck"), DateText(today_));
        QCOMPARE(Store()->ReadInteger("LastUpdateCheckCount", -1), 1);
    }

    void notice_data() {
        QTest::addColumn<QString>("important");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("blanks only") << "   "
                                     << "";
        QTest::newRow("a notice, untrimmed") << " Please update "
                                             << " Please update ";
    }
    void notice() {
        QFETCH(QString, important);
        QFETCH(QString, shown);
        https_.SetCheckAnswer(Answer("1.8", "0", important));
        UpdateCheckState state;
        // Both flags start at the value that fails the test, so a handler that is not called
        // cannot pass unnoticed.
        bool finishedWhileOpen = true;
        bool onEventThread = false;
        // Runs at the moment the box would be open and samples the state then. It refers to locals
        // of this test, so init drops it before the next one.
        messages_.SetOnMessage([&](const RecordedMessage&) {
            finishedWhileOpen = state.CheckFinished.load();
            onEventThread = QThread::currentThread() == qApp->thread();
        });
        RunCheck(state);
        if (shown.isEmpty()) {
            QCOMPARE(messages_.Count(), 0);
            return;
        }
        QCOMPARE(messages_.Count(), 1);
        QCOMPARE(messages_.Last(),
                 (RecordedMessage{shown, "IMPORTANT", MessageDisplay::Icon::Warning}));
        // The check runs on its own thread, yet its notice must appear on the application's
        // thread, where widgets may be used.
        QVERIFY(onEventThread);
        QVERIFY2(!finishedWhileOpen, "the check finished while its notice was open");
        QVERIFY(state.NewVersionFound);
    }

    // With plainServer the host names the plain service, so the HTTPS attempt fails there and the
    // outcome depends on the fallback. The parts of the error text are separated by carriage
    // returns, which the patterns spell out.
    void transportFailures_data() {
        QTest::addColumn<bool>("plainServer");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("allowPlainHttp");
        QTest::addColumn<bool>("machineIdFails");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QString>("errorPattern");
        QTest::newRow("HTTPS fails, fallback off: no plain request")
            << true << false << false << false << false << "^HTTPS Response:\r.+$";
        QTest::newRow("HTTPS fails, plain answer used")
            << true << false << true << false << true << "^$";
        // Compare with the last row: a usable plain answer wipes the machine id error, while an
        // HTTPS answer leaves it standing and so stays unused.
        QTest::newRow("plain answer clears an earlier failure")
            << true << false << true << true << true << "^$";
        QTest::newRow("both refused") << true << true << true << false << false
                                      << "^HTTPS Response:\r.+\r\rHTTP Response:\r.+$";
        QTest::newRow("machine id error keeps an HTTPS answer unused")
            << false << false << false << true << false << "^Error: GUID generate problem!$";
    }
    void transportFailures() {
        QFETCH(bool, plainServer);
        QFETCH(bool, refused);
        QFETCH(bool, allowPlainHttp);
        QFETCH(bool, machineIdFails);
        QFETCH(bool, used);
        QFETCH(QString, errorPattern);
        StandinServer& server = plainServer ? http_ : https_;
        qputenv("LARKSPAN_MAKER_HOST", server.HostPort().toUtf8());
        server.SetRefusing(refused);
        allowPlainHttp_ = allowPlainHttp;
        machineIdFails_ = machineIdFails;
        Store()->WriteString("CurrentVersion", "1.5");

        UpdateCheckState state;
        RunCheck(state);
        server.SetRefusing(false);
        // The plain service records a request only if the fallback is allowed and it does not
        // refuse: one for the second and third rows, none for the first and fourth.
        const bool plainRequestExpected = plainServer && allowPlainHttp && !refused;
        if (plainServer)
            QCOMPARE(http_.MakerRequests().size(), plainRequestExpected ? 1 : 0);
        // The dot must also match line breaks inside the error text. In the failure message each
        // carriage return is spelled out, since a raw one would make a terminal overwrite the
        // line.
        QVERIFY2(QRegularExpression(errorPattern, QRegularExpression::DotMatchesEverythingOption)
                     .match(state.CheckErrorText)
                     .hasMatch(),
                 qPrintable(QString(state.CheckErrorText).replace('\r', "\\r")));
        QCOMPARE(state.CheckFailed, !used);
        QCOMPARE(state.NewVersionFound, used);
        QCOMPARE(Store()->ReadString("CurrentVersion"), used ? "1.8" : "1.5");
        // The count is 1 in each row, because it is written before the request and a failed
        // attempt uses up one of the day's five.
        QCOMPARE(Store()->ReadInteger("LastUpdateCheckCount", -1), 1);
        // Applies to the two rows where the machine id fails and a request still arrives. The guid
        // field must be sent empty, not left out.
        if (machineIdFails && (plainRequestExpected || !plainServer)) {
            const auto requests = server.MakerRequests();
            QCOMPARE(requests.size(), 1);
            QVERIFY(requests[0].hasField("guid"));
            QCOMPARE(requests[0].field("guid"), QString());
        }
    }

    void storeThatCannotBeOpened() {
        storeFails_ = true;
        UpdateCheckState state;
        RunCheck(state);
        QCOMPARE(state.CheckErrorText, QStringLiteral("Error: Registry open problem!"));
        // Defaults: notifications on, no earlier check; the request still goes out.
        QCOMPARE(state.ShowUpdateValue, 1);
        // The answer arrives but is not used, because the open error stands, so no popup is due.
        QCOMPARE(https_.MakerRequests().size(), 1);
        QVERIFY(!state.NewVersionFound);
    }

    void storeThatCannotBeReadGivesDefaults() {
        // A store file the settings parser rejects still yields the lines it could
        // read; the check must not act on them.
        QFile file(storePath_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // ShowUpdate=0 comes before the broken lines, so a parser may well have read it. If the
        // check obeyed it, the value would be 0 and no request would go out.
        file.write("[Settings]\nShowUpdate=0\n[Settings\n\"broken\n");
        file.close();
        UpdateCheckState state;
        RunCheck(state);
        QCOMPARE(state.CheckErrorText, QStringLiteral("Error: Registry open problem!"));
        QCOMPARE(state.ShowUpdateValue, 1);
        QCOMPARE(https_.MakerRequests().size(), 1);
    }

    void storeWriteErrorAfterAnswerIsRecorded() {
        // The store's folder is a file: nothing can be written there.
        QFile blocker(dir_->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A path below a regular file can be neither created nor written. The error text expected
        // further down differs from the one for a failed open, so the store does open and the
        // failure comes later.
        storePath_ = dir_->filePath("blocker/update.ini");

        UpdateCheckState state;
        RunCheck(state);
        QCOMPARE(https_.MakerRequests().size(), 1);
        QVERIFY(state.CheckFailed);
        QVERIFY2(state.CheckErrorText.startsWith(QLatin1String("larkspan::Error Error:\r")),
                 qPrintable(state.CheckErrorText));
        QVERIFY(!state.NewVersionFound);
    }

    void nativeStoreLivesInUserConfig() {
        const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        // The native store is the user's real configuration, and this test writes to it, so it
        // runs only where the configuration folder lies under /tmp/.
        if (configHome.isEmpty() || !configHome.startsWith(QLatin1String("/tmp/")))
            QSKIP("runs only with a private XDG_CONFIG_HOME (scripts/test-env)");
        std::unique_ptr<UpdateStore> store = UpdateStore::OpenNative();
        QVERIFY(store->IsOk());
        QCOMPARE(store->Location(), configHome + "/ZORVANE/Larkspan.conf");
        // Written from a thread without an event loop, on disk before the store closes.
        std::thread writer([&] { store->WriteInteger("ShowUpdate", 0); });
        // The thread has to end first, or the file could be read before the value is written.
        writer.join();
        QCOMPARE(OnDisk(store->Location(), "ShowUpdate"), QStringLiteral("0"));
        QCOMPARE(store->ReadInteger("ShowUpdate", 1), 0);
    }

private:
    // Opens the file anew on each call. The store is destroyed at the end of the calling
    // statement, so values set up by a test are not held open when the check starts.
    std::unique_ptr<UpdateStore> Store() { return UpdateStore::OpenFile(storePath_); }

    // The callbacks read the members when they are called, not when the config is built, so a test
    // must leave those members alone until RunCheck returns. allowPlainHttp_ is copied at once and
    // has to be set before RunCheck.
    UpdateCheckConfig Config() {
        UpdateCheckConfig config;
        config.app = {QStringLiteral("ZORVANE - Larkspan"), QStringLiteral("1.7"),
                      QStringLiteral("Larkspan")};
        config.today = [this] {
            return today_;
        };
        config.readMachineId = [this]() -> QString {
            // The text thrown here does not reach the state; the check reports its own fixed
            // message instead.
            if (machineIdFails_)
                throw Error(QStringLiteral("machine id unreadable"));
            return machineId_;
        };
        config.openStore = [this]() -> std::unique_ptr<UpdateStore> {
            // A standard exception rather than larkspan::Error, so the check has to cope with both
            // kinds from its callbacks.
            if (storeFails_)
                throw std::runtime_error("cannot open the store");
            return UpdateStore::OpenFile(storePath_);
        };
        config.messages = &messages_;
        config.allowPlainHttp = allowPlainHttp_;
        config.timeoutMs = 10000;
        return config;
    }

    // Runs one check on its own thread, as the window starts it, and waits for it.
    void RunCheck(UpdateCheckState& state) {
        // Nothing here deletes the checker. It goes away by itself, so the pointer must not be
        // used once the thread has been started and may have ended.
        auto* checker = new TChecker(state, Config());
        // Attached before start, because a quick check could otherwise be gone before the spy
        // listens.
        QSignalSpy destroyed(checker, &QObject::destroyed);
        checker->start();
        // The wait keeps handling events, which a notice needs: it is shown on this thread while
        // the check holds back its finish. A blocking wait would leave both stuck.
        QTRY_VERIFY_WITH_TIMEOUT(state.CheckFinished.load(std::memory_order_acquire), 90000);
        // The thread object deletes itself once its body has ended.
        QTRY_COMPARE_WITH_TIMEOUT(destroyed.count(), 1, 30000);
    }

    StandinServer https_;
    StandinServer http_;
    RecordingMessageDisplay messages_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString storePath_;
    QDate today_;
    QString machineId_;
    // Failure switches for the callbacks in Config; a test sets them before RunCheck and init
    // clears them.
    bool machineIdFails_ = false;
    bool storeFails_ = false;
    bool allowPlainHttp_ = false;
};

// No widgets are needed because notices go to the recording display, but the application object
// still supplies the event loop that RunCheck depends on.
QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
