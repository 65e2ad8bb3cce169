// Ending the client while its update check still waits for the service: the exit
// is neither held up nor aborted, and a notice that arrives after the event loop
// has ended is dropped. The client runs as a process of its own (update_probe).

#include "standin/standin_server.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A maker service that holds each update check until the test releases it, then
// answers with a notice.
class HeldService {
public:
    HeldService()
        : server_(LARKSPAN_TEST_CERT_DIR "/server.pem", LARKSPAN_TEST_CERT_DIR "/server.key") {
        server_.Post("/php/check2.php", [this](const httplib::Request&, httplib::Response& res) {
            ++arrived;
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
            res.set_content(larkspan::standin::StandinServer::CheckAnswer(
                                "1.8", "https://www.example.test/dl", "0", "Please update")
                                .toStdString(),
                            "text/plain; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HeldService() {
        Release();
        server_.stop();
        thread_.join();
    }
    void Release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    QByteArray HostPort() const { return "127.0.0.1:" + QByteArray::number(port_); }
    bool Valid() { return server_.is_valid() && port_ > 0; }

    std::atomic<int> arrived{0};

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

class UpdateExitTest : public QObject {
    Q_OBJECT

private slots:
    void exitWhileCheckWaits_data() {
        QTest::addColumn<bool>("answerAfterLoopEnds");
        QTest::newRow("exit at once") << false;
        QTest::newRow("answer with a notice after the loop has ended") << true;
    }
    void exitWhileCheckWaits() {
        QFETCH(bool, answerAfterLoopEnds);
        HeldService service;
        QVERIFY(service.Valid());
        QTemporaryDir dir;

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LARKSPAN_MAKER_HOST", service.HostPort());
        env.insert("LARKSPAN_CA_FILE", LARKSPAN_TEST_CERT_DIR "/ca.pem");
        client.setProcessEnvironment(env);
        client.start(LARKSPAN_BIN_DIR "/update_probe",
                     {"exit-while-checking", dir.filePath("update.ini"),
                      answerAfterLoopEnds ? "wait" : "exit"});
        QVERIFY(client.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(service.arrived.load() == 1, 60000);

        client.write("quit\n");
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine() || client.state() == QProcess::NotRunning,
                                 60000);
        QCOMPARE(client.readLine().trimmed(), QByteArray("loop-ended"));
        if (answerAfterLoopEnds)
            service.Release();

        // The check would hold the client for two minutes if the exit waited for it.
        if (client.state() != QProcess::NotRunning)
            QVERIFY2(client.waitForFinished(90000), "the client did not end");
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        if (answerAfterLoopEnds)
            QCOMPARE(client.readAll().trimmed(), QByteArray("finished notices=0"));
        else
            QCOMPARE(service.arrived.load(), 1);
    }
};

QTEST_GUILESS_MAIN(UpdateExitTest)
#include "tst_update_exit.moc"
