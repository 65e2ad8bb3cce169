// The prediction client against a service that misbehaves: answers too large to keep,
// a trickle that never falls silent, a wait the user ends, redirects from https to
// plain http, plain http for the token, Retry-After, a file size limit while saving.
#include "loopback_server.h"
#include "part_files.h"
#include "platform/error.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"
#include "replicate/retry_after.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace larkspan;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::TestServer;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("r8_test_token");

// A transport that counts what it is asked to send and sends it for real.
class CountingTransport : public HttpTransport {
public:
    // The count goes up before the request leaves, so an attempt that fails counts as well.
    HttpResponse Send(const HttpRequest& request) override {
        ++sent;
        return curl.Send(request);
    }
    CurlTransport curl;
    int sent = 0;
};

// Streams `size` bytes of JSON-looking filler in 64 KiB chunks.
void ServeFiller(httplib::Response& res, size_t size) {
    // The provider is called again and again until `size` bytes are out, so an answer above the
    // bound never has to exist as one string in the server.
    res.set_content_provider(size, "application/json",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // `length` is what is still to be sent. For a size one byte above
                                 // a multiple of 64 KiB, the last call writes that single byte.
                                 const std::string chunk(std::min<size_t>(length, 64 * 1024), ' ');
                                 sink.write(chunk.data(), chunk.size());
                                 (void)offset;
                                 // Returning false here would break off the answer before its
                                 // announced length.
                                 return true;
                             });
}

} // namespace

// Qt Test runs initTestCase() once and init() before each test function and data row. The members
// below live through all of them, so what a test leaves in the folder or the environment is there
// for the next one.
class HostileServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void answerAboveTheBoundIsRefusedBeforeParsing();
    void trickleEndsAtTheWholeExchangeBound();
    void abortFlagEndsAStalledWait_data();
    void abortFlagEndsAStalledWait();
    void downloadNeverFollowsHttpsToHttp();
    void apiAddressProblem_data();
    void apiAddressProblem();
    void tokenIsNeverSentInTheClear();
    void retryAfterOfTheFinalResponse();
    void retryAfterMs_data();
    void retryAfterMs();
    void downloadNamesTheSystemsReasonWhenAWriteFails();
    void staleDownloadsOfOursAreRemoved();
    void uploadOfAFifoIsRefusedAtOnce();

private:
    RecordingMessageDisplay messages_;
    CurlTransport transport_;
    QTemporaryDir dir_;
};

void HostileServiceTest::initTestCase() {
    // Both spellings are set because curl reads either one; a proxy from the environment would
    // otherwise get the loopback requests.
    qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
    qputenv("no_proxy", "127.0.0.1,localhost,::1");
    // The https downloads succeed only if the transport accepts the test server's certificate,
    // which this test CA is there for.
    qputenv("LARKSPAN_CA_FILE", QByteArray(LARKSPAN_TEST_CERT_DIR "/ca.pem"));
    QVERIFY(dir_.isValid());
}

void HostileServiceTest::init() {
    // Just the messages are reset. LARKSPAN_API_BASE keeps the value of an earlier test, so a test
    // that fetches by id sets it again, before it builds its client.
    messages_.Clear();
}

void HostileServiceTest::answerAboveTheBoundIsRefusedBeforeParsing() {
    constexpr size_t kBound = PredictionClient::kMaxAnswerBytes;
    // Atomic, because the server's threads read the size while the test lowers it for the second
    // half.
    std::atomic<size_t> size{kBound + 1};
    TestServer server;
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        ServeFiller(res, size);
    });
    server.routes().Get(
        ".*", [&](const httplib::Request&, httplib::Response& res) { ServeFiller(res, size); });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());
    PredictionClient client(transport_, messages_);

    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FResponse, QString());
    // FetchPrediction takes no address: it finds the server through LARKSPAN_API_BASE, while
    // CreatePrediction above is given the full URL.
    QCOMPARE(client.FetchPrediction(kToken, "p1"), PredictionClient::kFetchErrorMarker);
    // One message for the refused creation and one for the refused fetch.
    QCOMPARE(messages_.Count(), 2);
    for (const auto& message : messages_.Messages()) {
        QCOMPARE(message.caption, QStringLiteral("ERROR"));
        QVERIFY2(message.text.contains(QStringLiteral("32 MiB")), qPrintable(message.text));
    }

    // An answer of exactly the bound is read.
    size = kBound;
    messages_.Clear();
    QCOMPARE(client.FetchPrediction(kToken, "p1").size(), 0); // all blanks, trimmed
    QCOMPARE(messages_.Count(), 0);
}

void HostileServiceTest::trickleEndsAtTheWholeExchangeBound() {
    // A byte now and then: the line never falls silent for the silence time-out.
    std::atomic<bool> stillSending{true};
    TestServer server;
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            // 300 bytes at 100 ms apart last about 30 seconds. The check of the sink ends the loop
            // early once the client has hung up, so the server need not sit out the rest.
            for (int i = 0; i < 300 && sink.is_writable(); ++i) {
                sink.write(" ", 1);
                std::this_thread::sleep_for(100ms);
            }
            stillSending = false;
            return false;
        });
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());

    PredictionClient client(transport_, messages_, 20000, 1500);
    // A byte arrives about every 100 ms, so a limit on silence does not strike; what ends this
    // fetch is the limit on the exchange as a whole.
    QCOMPARE(client.FetchPrediction(kToken, "p1"), PredictionClient::kFetchErrorMarker);
    QVERIFY2(stillSending, "the fetch lasted as long as the trickle");
    QCOMPARE(messages_.Count(), 1);
    QVERIFY2(messages_.Last().text.contains(QStringLiteral("timed out")),
             qPrintable(messages_.Last().text));
}

// The stages differ in how far the exchange has come when it stalls. The download stage gets the
// same half-sent body as the body stage, but through DownloadToFile, which writes to disk and
// reports failure in another way.
void HostileServiceTest::abortFlagEndsAStalledWait_data() {
    QTest::addColumn<QString>("stage");
    QTest::newRow("waiting for the answer") << "answer";
    QTest::newRow("in the middle of the body") << "body";
    QTest::newRow("download in the middle of the body") << "download";
}

void HostileServiceTest::abortFlagEndsAStalledWait() {
    QFETCH(QString, stage);
    TestServer server;
    server.routes().Get("/v1/predictions/p1", [&](const httplib::Request&, httplib::Response& res) {
        if (stage == u"answer") {
            // The handler stays here, so the client has not even a status line yet.
            server.gate.Wait();
            return;
        }
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            // These 10 bytes put the client in the middle of the body: the headers and a first
            // piece have arrived, and then nothing more comes.
            sink.write("{\"status\":", 10);
            server.gate.Wait();
            return false;
        });
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());

    // The client is given a pointer to this flag, so the flag is declared before the client and
    // outlives it. It is atomic because another thread sets it during the request.
    std::atomic<bool> abort{false};
    PredictionClient client(transport_, messages_);
    client.SetAbortFlag(&abort);
    // The pause gives the request time to reach the server and stall; a flag set at once would
    // test a request that had hardly begun.
    std::thread user([&] {
        std::this_thread::sleep_for(300ms);
        abort = true;
    });
    QElapsedTimer waited;
    waited.start();
    QString error;
    // DownloadToFile throws its error, while FetchPrediction returns a marker and shows a message.
    // Both texts end up in `error`, so one comparison below serves all three stages.
    if (stage == u"download") {
        try {
            client.DownloadToFile(server.Url("/v1/predictions/p1"), dir_.filePath("temp.png"));
        } catch (const Error& e) {
            error = e.Message();
        }
    } else {
        QCOMPARE(client.FetchPrediction(kToken, "p1"), PredictionClient::kFetchErrorMarker);
        QCOMPARE(messages_.Count(), 1);
        error = messages_.Last().text;
    }
    // Taken before the join, so that waiting for the thread does not count as part of the request.
    const qint64 elapsed = waited.elapsed();
    // A std::thread that is destroyed unjoined ends the program, and the thread uses `abort`, a
    // local of this function.
    user.join();
    // The server holds the request for a minute; the flag ended it long before.
    qInfo("ended %lld ms after the start, 300 ms of it before the flag was set", elapsed);
    // The limit is wide to allow for a slow machine, yet only half of the minute the server would
    // hold on.
    QVERIFY2(elapsed < 30000, "the request was not ended by the flag");
    QCOMPARE(error, kCanceledByUser);
    QVERIFY(!QFile::exists(dir_.filePath("temp.png")));
    // A canceled download must take its part file with it as well as leave no finished file.
    QCOMPARE(larkspan::test::FilesLeftIn(dir_.path()), QStringList());
}

void HostileServiceTest::downloadNeverFollowsHttpsToHttp() {
    TestServer plain;
    plain.routes().Get("/out.png", [&](const httplib::Request&, httplib::Response& res) {
        // The count tells a redirect refused before the request from one that was followed and
        // whose answer was then thrown away.
        ++plain.hits;
        res.set_content("picture", "image/png");
    });
    QVERIFY(plain.Start());
    TestServer secure(true);
    secure.routes().Get("/moved.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.Url("/out.png").toStdString());
    });
    // The counterpart to /moved.png: this redirect stays on https, so a client that refused every
    // redirect would fail the second half.
    secure.routes().Get("/hop.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(secure.Url("/final.png").toStdString());
    });
    secure.routes().Get("/final.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure picture", "image/png");
    });
    QVERIFY(secure.Start());

    PredictionClient client(transport_, messages_);
    const QString path = dir_.filePath("temp.png");
    QString error;
    try {
        client.DownloadToFile(secure.Url("/moved.png"), path);
    } catch (const Error& e) {
        error = e.Message();
    }
    // The message must name the address it refused to go to, not just the one that was asked for.
    QVERIFY2(error.contains(QStringLiteral("refused")) && error.contains(plain.Url("/out.png")),
             qPrintable(error));
    // The plain server was never contacted, so nothing of the download went over http.
    QCOMPARE(plain.hits.load(), 0);
    QVERIFY(!QFile::exists(path));

    // Redirects that stay on https, and from http to https or http, are followed.
    client.DownloadToFile(secure.Url("/hop.png"), path);
    // The body of /final.png in the file proves that the redirect was followed and that the
    // earlier refusal does not block a later download with the same client and path.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("secure picture"));
}

void HostileServiceTest::apiAddressProblem_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example.test/v1/predictions" << true;
    // Schemes and host names are compared without regard to case; the rows with HTTP and LocalHost
    // check the same for a refusal and for loopback.
    QTest::newRow("https in capitals") << "HTTPS://API.EXAMPLE.TEST" << true;
    QTest::newRow("plain http") << "http://api.example.test/v1/predictions" << false;
    QTest::newRow("plain http in capitals") << "HTTP://api.example.test" << false;
    QTest::newRow("loopback IPv4") << "http://127.0.0.1:8080/v1" << true;
    QTest::newRow("loopback IPv4, other address") << "http://127.1.2.3/v1" << true;
    QTest::newRow("localhost") << "http://LocalHost:5000" << true;
    QTest::newRow("loopback IPv6") << "http://[::1]:5000/v1" << true;
    // The same address as [::1] in another spelling, so a comparison of the text alone would miss
    // it.
    QTest::newRow("loopback IPv6 written out") << "http://[0:0:0:0:0:0:0:1]/v1" << true;
    // The whole host must be loopback. A test for a leading "127." or "localhost" would let this
    // row and the next one through and send the token over plain http to another machine.
    QTest::newRow("name that begins like loopback") << "http://127.0.0.1.example.test" << false;
    QTest::newRow("name that begins like localhost") << "http://localhost.example.test" << false;
    // The host here is evil.test; what stands before the @ is a user name.
    QTest::newRow("user part that looks like loopback") << "http://127.0.0.1@evil.test" << false;
    QTest::newRow("other scheme") << "ftp://api.example.test" << false;
}

void HostileServiceTest::apiAddressProblem() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    const QString problem = ApiAddressProblem(address);
    // An empty string means that the address may be used. Otherwise the text must quote the
    // address just as it was given, capitals included, and mention https.
    QCOMPARE(problem.isEmpty(), allowed);
    if (!allowed)
        QVERIFY2(problem.contains(address) && problem.contains(QStringLiteral("https")),
                 qPrintable(problem));
}

void HostileServiceTest::tokenIsNeverSentInTheClear() {
    // No server of ours can stand at an outside address: the counting transport shows
    // that nothing was sent at all.
    const QString base = QStringLiteral("http://api.example.test");
    qputenv("LARKSPAN_API_BASE", base.toUtf8());
    CountingTransport transport;
    PredictionClient client(transport, messages_);
    // The create call gets the plain http address as an argument, the fetch below takes it from
    // LARKSPAN_API_BASE, so both ways to an address are checked.
    const TReplicateResponse created =
        client.CreatePrediction(base + QStringLiteral("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(client.FetchPrediction(kToken, "p1"), PredictionClient::kFetchErrorMarker);
    // The transport counts attempts, so even one that failed at the name lookup would show here.
    QCOMPARE(transport.sent, 0);
    QCOMPARE(messages_.Count(), 2);
    for (const auto& message : messages_.Messages()) {
        QCOMPARE(message.caption, QStringLiteral("ERROR"));
        QVERIFY2(message.text.contains(base), qPrintable(message.text));
        // The messages are shown to the user, so the token must not slip into them either.
        QVERIFY(!message.text.contains(kToken));
    }
}

void HostileServiceTest::retryAfterOfTheFinalResponse() {
    TestServer server;
    server.routes().Get("/busy", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_header("Retry-After", "7");
    });
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        // The 99 is bait: it would turn up in the answer below if the transport kept a header from
        // an earlier hop.
        res.set_header("Retry-After", "99");
        res.set_redirect("/plain");
    });
    server.routes().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    server.routes().Get("/v1/predictions/p1", [](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("Retry-After", "3");
        res.set_content(R"({"detail":"slow down"})", "application/json");
    });
    QVERIFY(server.Start());

    HttpRequest request;
    request.url = server.Url("/busy");
    HttpResponse response = transport_.Send(request);
    QVERIFY(response.completed);
    QCOMPARE(response.status, 503);
    // The transport passes the value on as raw bytes; turning it into milliseconds is left to the
    // client, as the check for 3000 below shows.
    QCOMPARE(response.retryAfter, QByteArray("7"));

    // A redirect's header belongs to the redirect, not to the answer.
    request.url = server.Url("/moved");
    // One redirect is just enough to get from /moved to /plain.
    request.maxRedirects = 1;
    response = transport_.Send(request);
    QCOMPARE(response.status, 200);
    QCOMPARE(response.retryAfter, QByteArray());

    // The client hands the status and the wait on to the poll loop.
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());
    PredictionClient client(transport_, messages_);
    const PredictionClient::Fetched fetched = client.FetchPredictionAndStatus(kToken, "p1");
    QCOMPARE(fetched.status, 429);
    QCOMPARE(fetched.retryAfterMs, std::optional<qint64>(3000));
    QCOMPARE(fetched.text, QStringLiteral(R"({"detail":"slow down"})"));
    // A 429 is no error to show: the caller gets status, wait and body, and the user sees no
    // message.
    QCOMPARE(messages_.Count(), 0);
}

void HostileServiceTest::retryAfterMs_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("ms"); // -1: nothing
    QTest::newRow("seconds") << QByteArray("120") << qint64(120000);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("blanks around") << QByteArray(" 5 ") << qint64(5000);
    // The number does not fit into 64 bits. It still consists of digits, so it must give the
    // longest wait and not count as unreadable or wrap around.
    QTest::newRow("huge number capped")
        << QByteArray("99999999999999999999999999") << kMaxRetryAfterMs;
    // The test's clock stands at 07:28:00, so 07:28:30 is 30 seconds ahead. The next two rows
    // write the same moment in the older HTTP date forms; in the first of them the year 15 has to
    // be read as 2015.
    QTest::newRow("IMF date") << QByteArray("Wed, 21 Oct 2015 07:28:30 GMT") << qint64(30000);
    QTest::newRow("RFC 850 date") << QByteArray("Wednesday, 21-Oct-15 07:28:30 GMT")
                                  << qint64(30000);
    QTest::newRow("asctime date") << QByteArray("Wed Oct 21 07:28:30 2015") << qint64(30000);
    // A date that has passed is a valid value and means no wait, unlike the unreadable values at
    // the end of the table, which give nothing.
    QTest::newRow("date in the past") << QByteArray("Wed, 21 Oct 2015 07:00:00 GMT") << qint64(0);
    QTest::newRow("date far ahead capped")
        << QByteArray("Thu, 21 Oct 2027 07:28:00 GMT") << kMaxRetryAfterMs;
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    QTest::newRow("words") << QByteArray("soon") << qint64(-1);
}

void HostileServiceTest::retryAfterMs() {
    QFETCH(QByteArray, value);
    QFETCH(qint64, ms);
    // A fixed present makes the date rows give the same waits on every run.
    const QDateTime now(QDate(2015, 10, 21), QTime(7, 28, 0), QTimeZone::utc());
    const std::optional<qint64> wait = RetryAfterMs(value, now);
    // A row with -1 expects no value at all, and any other row expects one, zero included.
    QCOMPARE(wait.has_value(), ms >= 0);
    if (wait)
        QCOMPARE(*wait, ms);
}

void HostileServiceTest::downloadNamesTheSystemsReasonWhenAWriteFails() {
    // A file size limit fails the write as a full disk does; the message names the
    // system's reason, not "Unknown error".
    const QByteArray content(256 * 1024, 'x');
    TestServer server;
    server.routes().Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(content.toStdString(), "image/png");
    });
    QVERIFY(server.Start());

    PredictionClient client(transport_, messages_);
    const QString path = dir_.filePath("temp.png");
    // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the
    // limit fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // may raise the soft one again afterwards.
    limited.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    try {
        client.DownloadToFile(server.Url("/big.png"), path);
    } catch (const Error& e) {
        error = e.Message();
    }
    // The limit holds for the whole process, test log included. It is restored before the checks
    // on the download, because a failed check leaves the function at once.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    // EFBIG is what the system reports for a file above the limit, so its text shows that the
    // error code survived the cleanup up to the message.
    QVERIFY2(error.contains(qt_error_string(EFBIG)), qPrintable(error));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(larkspan::test::FilesLeftIn(dir_.path()), QStringList());
}

void HostileServiceTest::staleDownloadsOfOursAreRemoved() {
    // The data folder can be the program's own folder: only the part-file folder in it
    // is cleared, and there only the part files that no running copy claims, however
    // old they are (a trickling download leaves its file unchanged for long).
    QTemporaryDir folder;
    const QString parts = PartialDownloadsFolder(folder.path());
    QVERIFY(QDir().mkpath(parts));
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-2);
    const auto make = [&](const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("partial");
        // The bytes must be on their way before the time is set; written later, on closing, they
        // would make the file new again.
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    };
    const QDir in(parts);
    make(in.filePath(QStringLiteral("temp.png.aB3xZ9.part")));     // cut off: removed
    // Taken with the row above, this makes the two files that the first call has to remove.
    make(in.filePath(QStringLiteral(".temp.wav.000000.part")));    // hidden: removed
    make(in.filePath(QStringLiteral("temp.mp4.Qw12Er.part")));     // claimed: kept
    make(in.filePath(QStringLiteral("notes.part")));               // not our pattern: kept
    // The six characters hold a hyphen and an underscore, which the pattern does not take.
    make(in.filePath(QStringLiteral("temp.png.ab-12_.part")));     // not our letters: kept
    make(in.filePath(QStringLiteral("temp.png.aB3xZ9.part.txt"))); // kept
    // This folder, and the link and the pipe after it, have names that fit the pattern. They must
    // stay because they are not regular files.
    QVERIFY(QDir().mkdir(in.filePath(QStringLiteral("old.aB3xZ9.part"))));
    QVERIFY(QFile::link(in.filePath(QStringLiteral("notes.part")),
                        in.filePath(QStringLiteral("link.aB3xZ9.part"))));
    QCOMPARE(mkfifo(QFile::encodeName(in.filePath(QStringLiteral("pipe.aB3xZ9.part"))).constData(),
                    0600),
             0);
    // Beside the data, outside the part-file folder: never ours to remove.
    make(folder.filePath(QStringLiteral("tool.aB3xZ9.part")));

    // Another running copy downloads into the claimed file: it holds the lock.
    QProcess copy;
    // With --no-fork, flock becomes the command instead of starting it as a child, and exec does
    // the same for the shell. The lock thus belongs to the one process that kill() ends; a sleep
    // left running as a child would go on holding it.
    copy.start(QStringLiteral("flock"),
               {QStringLiteral("--no-fork"), in.filePath(QStringLiteral("temp.mp4.Qw12Er.part")),
                QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 60")});
    // "held" is printed once the lock is taken. Without this wait, the removal could run first and
    // find the file unclaimed.
    QVERIFY(copy.waitForReadyRead(10000));
    QCOMPARE(copy.readLine().trimmed(), QByteArray("held"));

    QCOMPARE(RemoveStaleDownloads(folder.path()), 2);
    copy.kill();
    // The lock goes when the process has ended, so the second removal below must not start before
    // that.
    copy.waitForFinished();
    // Hidden is needed to notice a dot file that was left behind, and System to list the pipe.
    QStringList left =
        in.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    // A plain sort goes by character code, where capitals come first: "temp.png.aB3" stands before
    // "temp.png.ab-". The expected list is written in that order.
    left.sort();
    QCOMPARE(left, (QStringList{"link.aB3xZ9.part", "notes.part", "old.aB3xZ9.part",
                                "pipe.aB3xZ9.part", "temp.mp4.Qw12Er.part",
                                "temp.png.aB3xZ9.part.txt", "temp.png.ab-12_.part"}));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("tool.aB3xZ9.part"))));

    // Once the copy has ended, its file is left behind and goes.
    QCOMPARE(RemoveStaleDownloads(folder.path()), 1);
    QVERIFY(!in.exists(QStringLiteral("temp.mp4.Qw12Er.part")));
}

void HostileServiceTest::uploadOfAFifoIsRefusedAtOnce() {
    // Reading a FIFO would wait for a writer for ever, with the window waiting on it.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("voice.wav"));
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // A loopback address passes the check for plain http, so the refusal can come only from the
    // file.
    qputenv("LARKSPAN_API_BASE", QByteArray("http://127.0.0.1:9"));
    CountingTransport transport;
    PredictionClient client(transport, messages_);
    // If the client opened the pipe for an ordinary blocking read, this call would not return, as
    // nobody writes to it.
    QCOMPARE(client.UploadFile(kToken, path), std::nullopt);
    // The file is judged before any request is made, so no upload is begun and then broken off.
    QCOMPARE(transport.sent, 0);
    QCOMPARE(messages_.Count(), 1);
    QVERIFY2(messages_.Last().text.contains(QStringLiteral("named pipe")),
             qPrintable(messages_.Last().text));
}

QTEST_GUILESS_MAIN(HostileServiceTest)
#include "tst_hostile_service.moc"
