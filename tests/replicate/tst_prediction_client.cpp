// The prediction client against real HTTP and HTTPS servers on loopback.
#include "loopback_server.h"
#include "platform/error.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace larkspan;
using larkspan::test::RecordedMessage;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::RefusingPort;
using larkspan::test::TestServer;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("r8_test_token");
const QString kCertDir = QStringLiteral(LARKSPAN_TEST_CERT_DIR);

QByteArray Pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return data;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QString DeepJsonObject(int depth) {
    return QStringLiteral(R"({"status":"Starting","id":"deep","input":)") + QString(depth, u'[') +
           QString(depth, u']') + u'}';
}

} // namespace

class PredictionClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void createPrediction_data();
    void createPrediction();
    void createPredictionSendsTokenAndBodyExactly();
    void createPredictionReadsADeeplyNestedBody();
    void fetchPredictionReturnsTheBodyWhateverTheStatus_data();
    void fetchPredictionReturnsTheBodyWhateverTheStatus();
    void fetchPredictionSendsTheIdAsOnePathSegment_data();
    void fetchPredictionSendsTheIdAsOnePathSegment();
    void tokenWithALineBreakIsNotSent();
    void refusedConnectionShowsTheError();
    void stalledServerTimesOut();
    void downloadStreamsTheBodyToDisk();
    void downloadFollowsFiveRedirects();
    void downloadKeepsGoingWhileBytesFlow();
    void downloadFailureLeavesNoFile_data();
    void downloadFailureLeavesNoFile();
    void httpsWithTheTestCa();
    void httpsRefusesAnUntrustedServer();

private:
    RecordingMessageDisplay messages_;
    CurlTransport transport_;
    QTemporaryDir dir_;
};

void PredictionClientTest::initTestCase() {
    // Requests to loopback must never go through a proxy of the machine.
    qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
    qputenv("no_proxy", "127.0.0.1,localhost,::1");
    QVERIFY(QFile::exists(kCertDir + "/ca.pem"));
    QVERIFY(dir_.isValid());
}

void PredictionClientTest::init() {
    messages_.Clear();
    qputenv("LARKSPAN_CA_FILE", (kCertDir + "/ca.pem").toLocal8Bit());
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir_.filePath(name));
}

void PredictionClientTest::createPrediction_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("predictionStatus");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("message"); // empty: no message expected

    const QByteArray created =
        R"({"id":"q7m2x9c4v1b8n3k5z6w0r4t2ya","model":"acme/painter","input":{"prompt":"a fox"},)"
        R"("logs":"","error":null,"status":"Starting"})";
    QTest::newRow("201 Starting") << 201 << QByteArray("application/json") << created
                                  << QString::fromUtf8(created) << "starting"
                                  << "q7m2x9c4v1b8n3k5z6w0r4t2ya"
                                  << "";
    QTest::newRow("201 status and id as numbers")
        << 201 << QByteArray("application/json; charset=utf-8")
        << QByteArray(R"({"status": 42, "id": 7.0})") << R"({"status": 42, "id": 7.0})"
        << "42"
        << "7.0"
        << "";
    QTest::newRow("201 only ASCII letters lower-cased")
        << 201 << QByteArray("application/json") << QByteArray(R"({"status":"\u00c9TAT Ready"})")
        << R"({"status":"\u00c9TAT Ready"})" << QStringLiteral("\u00c9tat ready") << ""
        << "";
    QTest::newRow("201 not JSON, body trimmed")
        << 201 << QByteArray("text/plain") << QByteArray("\r\n  Starting soon \t\n")
        << "Starting soon"
        << ""
        << ""
        << "";
    QTest::newRow("201 JSON array") << 201 << QByteArray("application/json")
                                    << QByteArray(R"([{"status":"starting","id":"x"}])")
                                    << R"([{"status":"starting","id":"x"}])"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("201 Latin-1 declared")
        << 201 << QByteArray("application/json; charset=\"ISO-8859-1\"")
        << QByteArray("{\"status\":\"starting\",\"id\":\"caf\xe9\"}")
        << QStringLiteral("{\"status\":\"starting\",\"id\":\"caf\u00e9\"}") << "starting"
        << QStringLiteral("caf\u00e9") << "";
    QTest::newRow("201 unknown charset read as UTF-8")
        << 201 << QByteArray("application/json; charset=x-unheard-of")
        << QByteArray("{\"status\":\"starting\",\"id\":\"caf\xc3\xa9\"}")
        << QStringLiteral("{\"status\":\"starting\",\"id\":\"caf\u00e9\"}") << "starting"
        << QStringLiteral("caf\u00e9") << "";
    QTest::newRow("402 payment required")
        << 402 << QByteArray("application/problem+json")
        << QByteArray(R"({"title":"Insufficient credit","status":402})") << ""
        << ""
        << ""
        << "HTTP response code: 402\r\rPayment Required!";
    QTest::newRow("401 body kept, trimmed")
        << 401 << QByteArray("application/problem+json")
        << QByteArray("\n {\"title\":\"Unauthenticated\",\"status\":401}\r\n")
        << R"({"title":"Unauthenticated","status":401})"
        << ""
        << ""
        << "HTTP response code: 401";
    QTest::newRow("422 body kept")
        << 422 << QByteArray("application/problem+json")
        << QByteArray(R"({"title":"Input validation failed","status":422})")
        << R"({"title":"Input validation failed","status":422})"
        << ""
        << ""
        << "HTTP response code: 422";
    QTest::newRow("200 is not 201")
        << 200 << QByteArray("application/json") << QByteArray(R"({"status":"starting","id":"x"})")
        << R"({"status":"starting","id":"x"})"
        << ""
        << ""
        << "HTTP response code: 200";
    QTest::newRow("500 empty body") << 500 << QByteArray("text/plain") << QByteArray() << ""
                                    << ""
                                    << ""
                                    << "HTTP response code: 500";
}

void PredictionClientTest::createPrediction() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, response);
    QFETCH(QString, predictionStatus);
    QFETCH(QString, id);
    QFETCH(QString, message);

    TestServer server;
    server.routes().Post("/v1/predictions", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body.toStdString(), contentType.toStdString());
    });
    QVERIFY(server.Start());

    PredictionClient client(transport_, messages_);
    const TReplicateResponse result =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, R"({"input": {}})");
    QCOMPARE(result.FResponse, response);
    QCOMPARE(result.FStatus, predictionStatus);
    QCOMPARE(result.FID, id);
    if (message.isEmpty()) {
        QCOMPARE(messages_.Count(), 0);
    } else {
        QCOMPARE(messages_.Messages(), QList<RecordedMessage>({{message, QStringLiteral("WARNING"),
                                                                MessageDisplay::Icon::Warning}}));
    }
}

void PredictionClientTest::createPredictionSendsTokenAndBodyExactly() {
    struct Seen {
        std::string method, target, authorization, contentType, body;
        size_t authorizationCount = 0;
    } seen;
    TestServer server;
    server.routes().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        seen = {req.method,
                req.target,
                req.get_header_value("Authorization"),
                req.get_header_value("Content-Type"),
                req.body,
                req.get_header_value_count("Authorization")};
        res.status = 201;
        res.set_content(R"({"status":"starting","id":"a1"})", "application/json");
    });
    QVERIFY(server.Start());

    // Non-ASCII text, an escaped quote and a raw tab must arrive as these very bytes.
    const QString body = QStringLiteral(
        "{\"version\": \"5c7d\", \"input\": {\"prompt\": \"caf\u00e9 \u4e16\u754c \U0001F600 "
        "\\\"q\\\" \\n\", \"max_new_tokens\": 512}}");
    PredictionClient client(transport_, messages_);
    const TReplicateResponse result =
        client.CreatePrediction(server.Url("/v1/models/acme/painter/predictions"), kToken, body);

    QCOMPARE(result.FStatus, QStringLiteral("starting"));
    QCOMPARE(messages_.Count(), 0);
    QCOMPARE(QByteArray::fromStdString(seen.method), QByteArray("POST"));
    QCOMPARE(QByteArray::fromStdString(seen.target),
             QByteArray("/v1/models/acme/painter/predictions"));
    QCOMPARE(seen.authorizationCount, size_t(1));
    QCOMPARE(QString::fromStdString(seen.authorization), QStringLiteral("Token ") + kToken);
    QCOMPARE(QByteArray::fromStdString(seen.contentType), QByteArray("application/json"));
    QCOMPARE(QByteArray::fromStdString(seen.body), body.toUtf8());
}

void PredictionClientTest::createPredictionReadsADeeplyNestedBody() {
    const QByteArray deep = DeepJsonObject(1000000).toUtf8();
    TestServer server;
    server.routes().Post("/v1/predictions", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content(deep.toStdString(), "application/json");
    });
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(deep.toStdString(), "application/json");
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());

    PredictionClient client(transport_, messages_);
    const TReplicateResponse result =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(result.FStatus, QStringLiteral("starting"));
    QCOMPARE(result.FID, QStringLiteral("deep"));
    QCOMPARE(result.FResponse.size(), deep.size());
    QCOMPARE(client.FetchPrediction(kToken, "deep").toUtf8(), deep);
}

void PredictionClientTest::fetchPredictionReturnsTheBodyWhateverTheStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("200 processing")
        << 200
        << QByteArray(
               " {\"id\":\"k1\",\"status\":\"processing\",\"output\":[\"Fuzzy\",\" llama\"]}\n");
    QTest::newRow("404 unknown id")
        << 404
        << QByteArray(R"({"detail":"The requested resource could not be found.","status":404})");
    QTest::newRow("401 refused token")
        << 401 << QByteArray(R"({"title":"Unauthenticated","status":401})");
    QTest::newRow("200 empty") << 200 << QByteArray();
}

void PredictionClientTest::fetchPredictionReturnsTheBodyWhateverTheStatus() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    std::string authorization, method;
    TestServer server;
    server.routes().Get("/v1/predictions/k1",
                        [&](const httplib::Request& req, httplib::Response& res) {
                            authorization = req.get_header_value("Authorization");
                            method = req.method;
                            res.status = status;
                            res.set_content(body.toStdString(), "application/json");
                        });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("/").toUtf8()); // a trailing slash is dropped

    PredictionClient client(transport_, messages_);
    QCOMPARE(client.FetchPrediction(kToken, "k1"), QString::fromUtf8(body).trimmed());
    QCOMPARE(messages_.Count(), 0);
    QCOMPARE(QString::fromStdString(authorization), QStringLiteral("Token ") + kToken);
    QCOMPARE(method, std::string("GET"));
}

void PredictionClientTest::fetchPredictionSendsTheIdAsOnePathSegment_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("service id") << "gm3qorzdhgbfurvjtvhg6dckhu";
    QTest::newRow("climbs out") << "../../v1/account";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("query and fragment") << "a/b?c=d#e";
    QTest::newRow("blank and percent") << "x y%2Fz";
    QTest::newRow("non-ASCII") << QStringLiteral("\u00fcn\u00ef");
}

void PredictionClientTest::fetchPredictionSendsTheIdAsOnePathSegment() {
    QFETCH(QString, id);
    std::string target;
    TestServer server;
    server.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        target = req.target;
        res.set_content("{}", "application/json");
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());

    PredictionClient client(transport_, messages_);
    QCOMPARE(client.FetchPrediction(kToken, id), QStringLiteral("{}"));
    const QByteArray sent = QByteArray::fromStdString(target);
    const QByteArray prefix = "/v1/predictions/";
    QVERIFY2(sent.startsWith(prefix), sent.constData());
    const QByteArray segment = sent.mid(prefix.size());
    for (const char c : {'/', '?', '#', ' '})
        QVERIFY2(!segment.contains(c), sent.constData());
    QCOMPARE(QUrl::fromPercentEncoding(segment), id);
}

void PredictionClientTest::tokenWithALineBreakIsNotSent() {
    // A pasted token with a line break inside must not add a header of its own.
    TestServer server;
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++server.hits;
        res.status = 201;
        res.set_content(R"({"status":"starting","id":"x"})", "application/json");
    });
    QVERIFY(server.Start());

    PredictionClient client(transport_, messages_);
    const QString token = QStringLiteral("r8_test\r\nX-Injected: 1");
    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), token, "{}");
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(server.hits.load(), 0);
    QCOMPARE(messages_.Count(), 1);
    QCOMPARE(messages_.Last().caption, QStringLiteral("ERROR"));
    QVERIFY(!messages_.Last().text.contains(QStringLiteral("r8_test")));
}

void PredictionClientTest::refusedConnectionShowsTheError() {
    RefusingPort port;
    QVERIFY(port.port() > 0);
    qputenv("LARKSPAN_API_BASE", port.Url("").toUtf8());
    PredictionClient client(transport_, messages_);

    const TReplicateResponse created =
        client.CreatePrediction(port.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FResponse, QString());
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(created.FID, QString());
    QCOMPARE(client.FetchPrediction(kToken, "k1"), QStringLiteral("!!!ERROR!!!"));

    // The transport's own words, once for each call.
    const QList<RecordedMessage> shown = messages_.Messages();
    QCOMPARE(shown.size(), 2);
    for (const RecordedMessage& message : shown) {
        QCOMPARE(message.caption, QStringLiteral("ERROR"));
        QCOMPARE(message.icon, MessageDisplay::Icon::Error);
        QVERIFY2(message.text.contains(QString::number(port.port())), qPrintable(message.text));
        QVERIFY(!message.text.contains(kToken));
    }
}

void PredictionClientTest::stalledServerTimesOut() {
    TestServer server;
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++server.hits;
        server.gate.Wait();
        res.status = 201;
        res.set_content(R"({"status":"starting","id":"late"})", "application/json");
    });
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++server.hits;
        // Headers and the start of the body, then nothing.
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            sink.write("{\"status\":", 10);
            server.gate.Wait();
            return false;
        });
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());

    PredictionClient client(transport_, messages_, 20000, 1000);
    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(created.FResponse, QString());
    QCOMPARE(client.FetchPrediction(kToken, "k1"), QStringLiteral("!!!ERROR!!!"));

    QCOMPARE(server.hits.load(), 2);
    const QList<RecordedMessage> shown = messages_.Messages();
    QCOMPARE(shown.size(), 2);
    for (const RecordedMessage& message : shown) {
        QCOMPARE(message.caption, QStringLiteral("ERROR"));
        QCOMPARE(message.icon, MessageDisplay::Icon::Error);
        QVERIFY2(message.text.contains(QStringLiteral("timed out")), qPrintable(message.text));
    }
}

void PredictionClientTest::downloadStreamsTheBodyToDisk() {
    const QByteArray content = Pattern(6 * 1024 * 1024 + 17);
    bool sawAuthorization = true;
    TestServer server;
    server.routes().Get("/out-0.wav", [&](const httplib::Request& req, httplib::Response& res) {
        sawAuthorization = req.has_header("Authorization");
        res.set_chunked_content_provider("audio/wav", [&](size_t offset, httplib::DataSink& sink) {
            const size_t chunk = std::min<size_t>(64 * 1024, content.size() - offset);
            sink.write(content.constData() + offset, chunk);
            if (offset + chunk == static_cast<size_t>(content.size()))
                sink.done();
            return true;
        });
    });
    QVERIFY(server.Start());

    const QString path = dir_.filePath("temp.wav");
    WriteFile(path, "an earlier, longer result that must not survive in any part");
    PredictionClient client(transport_, messages_);
    client.DownloadToFile(server.Url("/out-0.wav"), path);

    QVERIFY(ReadFile(path) == content);
    QVERIFY(!sawAuthorization);
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"temp.wav"});
    QCOMPARE(messages_.Count(), 0);
}

void PredictionClientTest::downloadFollowsFiveRedirects() {
    TestServer server;
    server.routes().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_content("final picture", "image/png");
        else
            res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    QVERIFY(server.Start());

    const QString path = dir_.filePath("temp.png");
    PredictionClient client(transport_, messages_);
    client.DownloadToFile(server.Url("/hop/5"), path);
    QCOMPARE(ReadFile(path), QByteArray("final picture"));
}

void PredictionClientTest::downloadKeepsGoingWhileBytesFlow() {
    // Far longer in all than the silence time-out, but never quiet for long.
    constexpr int kChunks = 50;
    TestServer server;
    server.routes().Get("/slow.mp4", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("video/mp4", [](size_t offset, httplib::DataSink& sink) {
            std::this_thread::sleep_for(100ms);
            sink.write("0123456789", 10);
            if (offset + 10 == kChunks * 10)
                sink.done();
            return true;
        });
    });
    QVERIFY(server.Start());

    const QString path = dir_.filePath("temp.mp4");
    PredictionClient client(transport_, messages_, 20000, 3000);
    client.DownloadToFile(server.Url("/slow.mp4"), path);
    QCOMPARE(ReadFile(path), QByteArray("0123456789").repeated(kChunks));
}

void PredictionClientTest::downloadFailureLeavesNoFile_data() {
    QTest::addColumn<QString>("address"); // a path on the test server, or a whole address
    QTest::addColumn<QString>("message"); // the whole message, or empty: any message
    QTest::newRow("404") << "/missing.png"
                         << "HTTP response code: 404";
    QTest::newRow("refused") << "refused"
                             << "";
    QTest::newRow("ftp address") << "ftp://127.0.0.1/out.png"
                                 << "";
    QTest::newRow("file address") << "file:///etc/hostname"
                                  << "";
    QTest::newRow("not an address") << "out.png"
                                    << "";
    QTest::newRow("redirect to a file address") << "/to-file"
                                                << "";
    QTest::newRow("six redirects") << "/hop/6"
                                   << "";
    QTest::newRow("connection closed mid-body") << "/short"
                                                << "";
    QTest::newRow("stalled mid-body") << "/stall"
                                      << "";
    QTest::newRow("folder missing") << "/hop/0"
                                    << "";
}

void PredictionClientTest::downloadFailureLeavesNoFile() {
    QFETCH(QString, address);
    QFETCH(QString, message);

    TestServer server;
    server.routes().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_content("final picture", "image/png");
        else
            res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    server.routes().Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"detail":"Not found."})", "application/json");
    });
    server.routes().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
    server.routes().Get("/short", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100000, "image/png", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("\x89PNG partial", 12);
            return false;
        });
    });
    server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [&](size_t, httplib::DataSink& sink) {
            sink.write("\x89PNG partial", 12);
            server.gate.Wait();
            return false;
        });
    });
    QVERIFY(server.Start());
    RefusingPort refusing;

    QString url = address;
    if (address == u"refused")
        url = refusing.Url("/out.png");
    else if (address.startsWith(u'/'))
        url = server.Url(address);
    const bool missingFolder = QTest::currentDataTag() == QByteArray("folder missing");
    const QString path =
        missingFolder ? dir_.filePath("no/such/folder/temp.png") : dir_.filePath("temp.png");
    if (!missingFolder)
        WriteFile(path, "the previous picture");

    PredictionClient client(transport_, messages_, 20000, 1000);
    QString error;
    try {
        client.DownloadToFile(url, path);
    } catch (const Error& e) {
        error = e.Message();
    }
    QVERIFY2(!error.isEmpty(), "no error was raised");
    if (!message.isEmpty())
        QCOMPARE(error, message);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(messages_.Count(), 0);
}

void PredictionClientTest::httpsWithTheTestCa() {
    std::string authorization;
    TestServer server(true);
    server.routes().Post(
        "/v1/predictions", [&](const httplib::Request& req, httplib::Response& res) {
            authorization = req.get_header_value("Authorization");
            res.status = 201;
            res.set_content(R"({"id":"s1","status":"starting"})", "application/json");
        });
    server.routes().Get("/v1/predictions/s1", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"id":"s1","status":"succeeded","output":["/out.png"]})",
                        "application/json");
    });
    server.routes().Get("/out.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("png bytes", "image/png");
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());

    PredictionClient client(transport_, messages_);
    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FStatus, QStringLiteral("starting"));
    QCOMPARE(created.FID, QStringLiteral("s1"));
    QCOMPARE(QString::fromStdString(authorization), QStringLiteral("Token ") + kToken);
    QCOMPARE(client.FetchPrediction(kToken, created.FID),
             QStringLiteral(R"({"id":"s1","status":"succeeded","output":["/out.png"]})"));
    const QString path = dir_.filePath("temp.png");
    client.DownloadToFile(server.Url("/out.png"), path);
    QCOMPARE(ReadFile(path), QByteArray("png bytes"));
    QCOMPARE(messages_.Count(), 0);
}

void PredictionClientTest::httpsRefusesAnUntrustedServer() {
    TestServer server(true);
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++server.hits;
        res.status = 201;
        res.set_content(R"({"id":"s1","status":"starting"})", "application/json");
    });
    QVERIFY(server.Start());
    qunsetenv("LARKSPAN_CA_FILE"); // only the system CAs: the test CA is not among them

    PredictionClient client(transport_, messages_);
    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(created.FResponse, QString());
    QCOMPARE(server.hits.load(), 0);
    QCOMPARE(messages_.Count(), 1);
    QCOMPARE(messages_.Last().caption, QStringLiteral("ERROR"));
    QVERIFY2(messages_.Last().text.contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
             qPrintable(messages_.Last().text));
}

QTEST_GUILESS_MAIN(PredictionClientTest)
#include "tst_prediction_client.moc"
