// The request of an answer stream: which addresses are opened, which hosts get the
// token (a table, and servers on loopback that see the header or not), and the
// transport handing the body over as it arrives, with its silence and size bounds.

#include "loopback_server.h"
#include "replicate/curl_transport.h"
#include "replicate/stream_request.h"

#include <QtTest>

#include <future>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Passed to StreamMayCarryToken and NewStreamRequest as the listed domains. A host qualifies by
// being one of them or by ending in a dot plus one of them; the rows of tokenRule probe both sides
// of that border.
const QStringList kServiceDomains{QStringLiteral("replicate.com"), QStringLiteral("replicate.net")};
const QString kApiBase = QStringLiteral("https://api.replicate.com");

// A server that answers every GET of /stream with `body` and remembers the headers.
struct StreamServer {
    TestServer server;
    std::mutex mutex;
    httplib::Headers seen;

    // The handler keeps `this`, so the object has to stay where it was built for as long as the
    // server answers. The body is copied into the handler and may be a temporary.
    explicit StreamServer(const std::string& body) {
        server.routes().Get("/stream",
                            [this, body](const httplib::Request& req, httplib::Response& res) {
                                {
                                    // The handler runs on a server thread while the test reads
                                    // from its own, so `seen` is touched only under the mutex.
                                    // Each request replaces the headers of the one before.
                                    std::lock_guard lock(mutex);
                                    seen = req.headers;
                                }
                                res.set_content(body, "text/event-stream");
                            });
    }
    bool HasHeader(const char* name) {
        std::lock_guard lock(mutex);
        return seen.count(name) > 0;
    }
    // A missing header and an empty one both give an empty string; HasHeader tells them apart.
    std::string Header(const char* name) {
        std::lock_guard lock(mutex);
        auto it = seen.find(name);
        return it == seen.end() ? std::string() : it->second;
    }
};

} // namespace

// Works from the inside out: tokenRule and addresses check the decisions on plain strings,
// tokenOnTheWire checks that a real request obeys them, and bodyAsItArrives checks how the
// transport delivers and limits the body. Qt Test runs a slot once per row of the slot with the
// same name plus _data.
class StreamRequestTest : public QObject {
    Q_OBJECT

private slots:
    // libcurl takes proxy settings from the environment, so a proxy set on the machine would
    // otherwise receive the loopback requests. Both spellings are set because either may be
    // consulted, and this slot runs before the first transfer.
    void initTestCase() {
        qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
        qputenv("no_proxy", "127.0.0.1,localhost,::1");
    }

    void tokenRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<bool>("carries");
        const QString api = kApiBase;
        // Several labels stand before the listed domain: depth does not matter, only that the name
        // ends in ".replicate.net".
        QTest::newRow("the service's stream host, under a listed domain")
            << "https://streaming-api.svc.rno2.c.replicate.net/v1/streams/abc" << api << true;
        QTest::newRow("the API base's own host") << "https://api.replicate.com/x" << api << true;
        // With api.example.org as the API base, only the listed replicate.com can make this row
        // true.
        QTest::newRow("a subdomain of the API base's host") << "https://eu.api.replicate.com/x"
                                                            << "https://api.example.org" << true;
        QTest::newRow("a listed domain itself") << "https://replicate.com/s" << api << true;
        // A bare ends-with test would accept this name, since "evilreplicate.net" does end in
        // "replicate.net". The character before the match has to be a dot.
        QTest::newRow("letters before a listed domain, no dot")
            << "https://evilreplicate.net/s" << api << false;
        // Here the listed domain stands at the front, so a search anywhere in the name would
        // accept it. Only the end of a host name says who owns it.
        QTest::newRow("a listed domain inside a longer name")
            << "https://replicate.net.evil.example/s" << api << false;
        QTest::newRow("another host") << "https://stream.example.org/s" << api << false;
        // Host names ignore case, and a final dot only marks the DNS root, so both must be evened
        // out before comparing.
        QTest::newRow("capitals and a trailing dot")
            << "https://STREAM.Replicate.NET./s" << api << true;
        QTest::newRow("user info naming a listed domain")
            << "https://replicate.net@evil.example/s" << api << false;
        // The relation to the API base does not run upwards: api.example.org as base says nothing
        // for example.org.
        QTest::newRow("the parent of the API base's host") << "https://example.org/s"
                                                           << "https://api.example.org" << false;
        // The text ends in ".127.0.0.1", just as a subdomain would, but an IP address has no
        // subdomains, so the dot rule must not apply to it.
        QTest::newRow("a name under an IP address of the API base")
            << "https://x.127.0.0.1/s"
            << "https://127.0.0.1:8443" << false;
        // Only hosts are compared: scheme (http against https) and port (9 against 8443) both
        // differ here, and the token still goes along.
        QTest::newRow("the loopback API base's own address, another port")
            << "http://127.0.0.1:9/s"
            << "https://127.0.0.1:8443" << true;
        QTest::newRow("not a web address") << "nonsense" << api << false;
    }

    void tokenRule() {
        QFETCH(QString, url);
        QFETCH(QString, apiBase);
        QFETCH(bool, carries);
        // The rule is checked twice, once by itself and once through the headers NewStreamRequest
        // builds, so the builder cannot drift away from the rule unnoticed.
        QCOMPARE(StreamMayCarryToken(url, apiBase, kServiceDomains), carries);
        const HttpRequest request = NewStreamRequest(url, QStringLiteral("r8_secret"), QString(),
                                                     apiBase, kServiceDomains, nullptr);
        bool hasToken = false;
        for (const auto& [name, value] : request.headers)
            hasToken = hasToken || name == "Authorization";
        QCOMPARE(hasToken, carries);
    }

    void addresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://stream.replicate.net/s" << kApiBase << true;
        QTest::newRow("http to the internet")
            << "http://stream.replicate.net/s" << kApiBase << false;
        // Plain http passes only when both ends are on loopback. The next row keeps the same
        // stream address and changes just the API base, which turns the answer to false.
        QTest::newRow("http on loopback with a loopback API base")
            << "http://127.0.0.1:8080/s"
            << "https://127.0.0.1:8443" << true;
        QTest::newRow("http on loopback with the real API base")
            << "http://127.0.0.1:8080/s" << kApiBase << false;
        // libcurl can be built to open file addresses too, so the scheme has to be refused before
        // a request is made.
        QTest::newRow("a file address") << "file:///etc/passwd" << kApiBase << false;
    }

    void addresses() {
        QFETCH(QString, url);
        QFETCH(QString, apiBase);
        QFETCH(bool, opened);
        // StreamAddressProblem returns a description of the problem; an empty one means the
        // address may be opened.
        QCOMPARE(StreamAddressProblem(url, apiBase).isEmpty(), opened);
    }

    // Real requests: the header arrives only where the rule says, with the stream's own
    // headers, and the body arrives through the callback, not in the response.
    void tokenOnTheWire_data() {
        QTest::addColumn<QString>("host"); // of the stream; the API base is 127.0.0.1
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<bool>("seen");
        QTest::newRow("same host as the API base") << "127.0.0.1" << QStringList() << true;
        QTest::newRow("another host") << "localhost" << kServiceDomains << false;
        QTest::newRow("another host under a listed domain")
            << "localhost" << QStringList{QStringLiteral("localhost")} << true;
    }

    void tokenOnTheWire() {
        QFETCH(QString, host);
        QFETCH(QStringList, domains);
        QFETCH(bool, seen);
        StreamServer stream("event: output\ndata: hi\n\n");
        QVERIFY(stream.server.Start());
        QString url = stream.server.Url(QStringLiteral("/stream"));
        url.replace(QStringLiteral("127.0.0.1"), host);

        // Nothing is sent to port 1: the API base only lends its host to the rule. The "41" is the
        // event id that must come back as Last-Event-ID below.
        HttpRequest request =
            NewStreamRequest(url, QStringLiteral("r8_secret"), QStringLiteral("41"),
                             QStringLiteral("http://127.0.0.1:1"), domains, nullptr);
        QByteArray received;
        // Pieces are appended because one body may come in several calls; returning true lets the
        // transfer go on.
        request.bodyReceived = [&](const char* data, qsizetype size) {
            received.append(data, size);
            return true;
        };
        CurlTransport transport;
        const HttpResponse response = transport.Send(request);
        QVERIFY2(response.completed, qPrintable(response.errorMessage));
        QCOMPARE(response.status, 200);
        QCOMPARE(received, QByteArray("event: output\ndata: hi\n\n"));
        // With a callback set, a successful body is handed over and not stored a second time.
        QVERIFY(response.body.isEmpty());
        QCOMPARE(stream.HasHeader("Authorization"), seen);
        if (seen)
            QCOMPARE(stream.Header("Authorization"), std::string("Token r8_secret"));
        // These two headers are checked in every row, as they go to any host; only Authorization
        // depends on the rule.
        QCOMPARE(stream.Header("Accept"), std::string("text/event-stream"));
        QCOMPARE(stream.Header("Last-Event-ID"), std::string("41"));
    }

    // Each piece reaches the callback while the server still holds the rest back; the
    // silence bound ends a stream that stops talking, and the size bound one that
    // grows too long; an error answer's body is kept, not handed over.
    void bodyAsItArrives() {
        TestServer server;
        // The promise is fulfilled by the client's callback and awaited by the server's provider.
        // The future is shared because the handlers are stored as copyable functions, and a plain
        // std::future cannot be copied.
        std::promise<void> firstSeen;
        std::shared_future<void> seenFuture = firstSeen.get_future().share();
        server.routes().Get("/pieces", [seenFuture](const httplib::Request&,
                                                    httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/event-stream", [seenFuture](size_t offset, httplib::DataSink& sink) {
                    // `offset` counts the bytes already written, so 0 marks the first call; after
                    // the 9 bytes of the first piece the second call comes with 9.
                    if (offset == 0)
                        return sink.write("data: 1\n\n", 9);
                    // A transport that collected the whole body first would never fulfil the
                    // promise. After ten seconds the provider then gives up, and the request fails
                    // instead of hanging.
                    if (seenFuture.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                        return false;
                    sink.write("data: 2\n\n", 9);
                    // Ends the chunked body; without it the provider would be called again for
                    // more.
                    sink.done();
                    return true;
                });
        });
        server.routes().Get("/silent", [&server](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream",
                                             [&server](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0)
                                                     return sink.write(": hello\n\n", 9);
                                                 // Keeps the connection open without sending a byte,
                                                 // until the test opens the gate at its end.
                                                 server.gate.Wait();
                                                 return false;
                                             });
        });
        server.routes().Get("/long", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/event-stream", [](size_t, httplib::DataSink& sink) {
                    // Never calls done(), so the body has no end. The write fails once the client
                    // has hung up, and its false stops the provider.
                    return sink.write("data: xxxxxxxxxxxxxxxxxxxxxxxxxx\n\n", 34);
                });
        });
        server.routes().Get("/refused", [](const httplib::Request&, httplib::Response& res) {
            res.status = 403;
            res.set_content("{\"detail\":\"no\"}", "application/problem+json");
        });
        QVERIFY(server.Start());
        CurlTransport transport;
        const QString base = QStringLiteral("http://127.0.0.1:1");

        HttpRequest pieces =
            NewStreamRequest(server.Url("/pieces"), QString(), QString(), base, {}, nullptr);
        QList<QByteArray> received;
        bool signalled = false;
        pieces.bodyReceived = [&](const char* data, qsizetype size) {
            received << QByteArray(data, size);
            // A promise may be fulfilled only once; a second set_value, for the second piece,
            // would throw.
            if (!signalled) {
                signalled = true;
                firstSeen.set_value();
            }
            return true;
        };
        QVERIFY(transport.Send(pieces).completed);
        // Two separate entries are certain here, because the second piece is not sent before the
        // first has reached the callback.
        QCOMPARE(received, (QList<QByteArray>{"data: 1\n\n", "data: 2\n\n"}));

        HttpRequest silent =
            NewStreamRequest(server.Url("/silent"), QString(), QString(), base, {}, nullptr);
        // Shortened to 1.5 s so the test does not wait long; the greeting arrives at once and then
        // nothing follows.
        silent.responseTimeoutMs = 1500;
        silent.bodyReceived = [](const char*, qsizetype) {
            return true;
        };
        const HttpResponse quiet = transport.Send(silent);
        QVERIFY(!quiet.completed && quiet.silent && !quiet.bodyTooLarge);

        HttpRequest long_ =
            NewStreamRequest(server.Url("/long"), QString(), QString(), base, {}, nullptr);
        // 65536 bytes hold 1927 pieces of 34 bytes (65518); piece 1928 would reach 65552 and cross
        // the bound. The callback must not be given more than the bound in total.
        long_.maxBodyBytes = 64 * 1024;
        qint64 handed = 0;
        long_.bodyReceived = [&](const char*, qsizetype size) {
            handed += size;
            return true;
        };
        const HttpResponse tooLong = transport.Send(long_);
        QVERIFY(!tooLong.completed && tooLong.bodyTooLarge);
        QVERIFY(handed <= 64 * 1024);

        HttpRequest refused =
            NewStreamRequest(server.Url("/refused"), QString(), QString(), base, {}, nullptr);
        bool called = false;
        refused.bodyReceived = [&](const char*, qsizetype) {
            // Assigns and returns true in one step, so a wrong call is recorded without also
            // aborting the transfer.
            return called = true;
        };
        const HttpResponse answer = transport.Send(refused);
        QCOMPARE(answer.status, 403);
        QVERIFY(!called);
        QCOMPARE(answer.body, QByteArray("{\"detail\":\"no\"}"));
        // The /silent provider still waits on this gate; opening it lets the provider return and
        // frees its server thread.
        server.gate.Open();
    }
};

// Runs without a GUI application object. The .moc include after it is needed because a Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(StreamRequestTest)
#include "tst_stream_request.moc"
