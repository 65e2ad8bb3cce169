// The prediction client against real HTTP and HTTPS servers on loopback: creating and
// fetching predictions, the token, refused and stalled connections, and TLS.
#include "file_bytes.h"
#include "prediction_client_fixture.h"

// Each test builds its own TestServer, whose route lambdas play the service, makes blocking calls
// on a PredictionClient and then checks three sides: what the call returned, what the handler saw
// and what messages_ recorded. CreatePrediction and DownloadToFile are given a whole address,
// while the fetch, cancel and upload calls are not, so tests that use those point
// LARKSPAN_API_BASE at the server first. Routes are put in place before Start(), because httplib
// looks them up without a lock.
class PredictionClientTest : public PredictionClientFixture {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareOnce(); }
    // Qt Test runs this before every test function and again before every data row. The exact
    // message counts below rely on messages_ being empty at that point.
    void init() { PrepareEach(); }

    // Qt Test pairs a table with its test through the _data suffix, so the two must be renamed
    // together.
    void createPrediction_data();
    void createPrediction();
    void createPredictionSendsTokenAndBodyExactly();
    void createPredictionReadsADeeplyNestedBody();
    void errorAnswerShowsTheServiceExplanation_data();
    void errorAnswerShowsTheServiceExplanation();
    void fetchPredictionReturnsTheBodyWhateverTheStatus_data();
    void fetchPredictionReturnsTheBodyWhateverTheStatus();
    void fetchPredictionSendsTheIdAsOnePathSegment_data();
    void fetchPredictionSendsTheIdAsOnePathSegment();
    void tokenWithALineBreakIsNotSent();
    void refusedConnectionShowsTheError();
    void stalledServerTimesOut();
    void httpsWithTheTestCa();
    void httpsRefusesAnUntrustedServer();
};

// Values are streamed in the order of the columns and must have exactly their types. The rows with
// status 201 expect no message, the others expect one warning and an empty status and id.
void PredictionClientTest::createPrediction_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("predictionStatus");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("message"); // empty: no message expected

    // The response text must come back as sent, with its capital S in "Starting", while the
    // separate status field is lower-cased to "starting".
    const QByteArray created =
        R"({"id":"q7m2x9c4v1b8n3k5z6w0r4t2ya","model":"acme/painter","input":{"prompt":"a fox"},)"
        R"("logs":"","error":null,"status":"Starting"})";
    QTest::newRow("201 Starting") << 201 << QByteArray("application/json") << created
                                  << QString::fromUtf8(created) << "starting"
                                  << "q7m2x9c4v1b8n3k5z6w0r4t2ya"
                                  << "";
    // Numbers are taken over as they are spelled in the JSON. An id read through a double would
    // come out as "7" instead of "7.0".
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
    // A 201 whose body cannot be parsed still counts as success: no message, just no status and no
    // id. Only the outer white space goes, the blank inside stays.
    QTest::newRow("201 not JSON, body trimmed")
        << 201 << QByteArray("text/plain") << QByteArray("\r\n  Starting soon \t\n")
        << "Starting soon"
        << ""
        << ""
        << "";
    // Only a top-level object is read. The status and id inside the array's element must not be
    // picked up.
    QTest::newRow("201 JSON array") << 201 << QByteArray("application/json")
                                    << QByteArray(R"([{"status":"starting","id":"x"}])")
                                    << R"([{"status":"starting","id":"x"}])"
                                    << ""
                                    << ""
                                    << "";
    // The lone byte E9 is not valid UTF-8, so the id can only come out right if the declared
    // charset is used. The quotes around the charset name must not get in the way.
    QTest::newRow("201 Latin-1 declared")
        << 201 << QByteArray("application/json; charset=\"ISO-8859-1\"")
        << QByteArray("{\"status\":\"starting\",\"id\":\"caf\xe9\"}")
        << QStringLiteral("{\"status\":\"starting\",\"id\":\"caf\u00e9\"}") << "starting"
        << QStringLiteral("caf\u00e9") << "";
    // The bytes C3 A9 must become one character. Read as Latin-1 they would become two, and the id
    // would not match.
    QTest::newRow("201 unknown charset read as UTF-8")
        << 201 << QByteArray("application/json; charset=x-unheard-of")
        << QByteArray("{\"status\":\"starting\",\"id\":\"caf\xc3\xa9\"}")
        << QStringLiteral("{\"status\":\"starting\",\"id\":\"caf\u00e9\"}") << "starting"
        << QStringLiteral("caf\u00e9") << "";
    // The 402 row is the one where a body that was sent is not handed back: the response is empty
    // and the message has a second line of its own.
    QTest::newRow("402 payment required")
        << 402 << QByteArray("application/problem+json")
        << QByteArray(R"({"title":"Insufficient credit","status":402})") << ""
        << ""
        << ""
        << "HTTP response code: 402\r\rPayment Required!";
    // The body is kept for the caller, but its "status" of 401 is not taken for a prediction
    // status, which stays empty.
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
    // The body alone would pass for a started prediction. The HTTP status decides, so neither
    // "starting" nor "x" may reach the result.
    QTest::newRow("200 is not 201")
        << 200 << QByteArray("application/json") << QByteArray(R"({"status":"starting","id":"x"})")
        << R"({"status":"starting","id":"x"})"
        << ""
        << ""
        << "HTTP response code: 200";
    // With nothing in the body the message must still appear, made from the status code alone.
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
    // The lambda uses the row's values by reference. That holds because CreatePrediction blocks
    // until the answer is in, so these locals outlive the request, which another thread serves.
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
    // An empty column asks for silence here, not for a message with an empty text.
    if (message.isEmpty()) {
        QCOMPARE(messages_.Count(), 0);
    } else {
        // Comparing whole lists checks the count as well, so a second message would fail the row.
        QCOMPARE(messages_.Messages(), QList<RecordedMessage>({{message, QStringLiteral("WARNING"),
                                                                MessageDisplay::Icon::Warning}}));
    }
}

void PredictionClientTest::createPredictionSendsTokenAndBodyExactly() {
    // Copies of the request's parts, since httplib's Request is gone once the handler has returned
    // and the checks run after that.
    struct Seen {
        std::string method, target, authorization, contentType, body;
        size_t authorizationCount = 0;
    } seen;
    TestServer server;
    server.routes().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        // The values fill Seen by position, so their order must follow its members.
        // get_header_value gives just the first header of that name; the count is what reveals a
        // second one.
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
    // A byte comparison, so parsing the body and writing it out again, with other spacing or key
    // order, would fail even if the JSON meant the same.
    QCOMPARE(QByteArray::fromStdString(seen.body), body.toUtf8());
}

// Guards against a reader that calls itself once for each nesting level: at such a depth it would
// run out of stack and crash instead of returning a wrong value.
void PredictionClientTest::createPredictionReadsADeeplyNestedBody() {
    const QByteArray deep = DeepJsonObject(1000000).toUtf8();
    TestServer server;
    server.routes().Post("/v1/predictions", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content(deep.toStdString(), "application/json");
    });
    // No status is set here, so httplib answers 200, which is enough for a fetch.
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
    // The left side counts UTF-16 units and the right side bytes. They agree only because the body
    // is plain ASCII and has no outer white space to trim.
    QCOMPARE(result.FResponse.size(), deep.size());
    QCOMPARE(client.FetchPrediction(kToken, "deep").toUtf8(), deep);
}

void PredictionClientTest::errorAnswerShowsTheServiceExplanation_data() {
    // Picks the client method in the test below, where any word other than "create" and "cancel"
    // means an upload.
    QTest::addColumn<QString>("call"); // create, cancel, upload
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message"); // the box's own text, as before
    QTest::addColumn<QString>("details"); // shown below it

    const QString credit =
        QStringLiteral("You have insufficient credit to run this model. Go to "
                       "https://replicate.com/account/billing#billing to purchase credit.");
    // The plus signs bind tighter than <<, so the three pieces are joined into one body before it
    // is streamed as a single column. The same text then serves as the expected details.
    QTest::newRow("create 402: its detail")
        << "create" << 402
        << QByteArray(R"({"title":"Insufficient credit","detail":")") + credit.toUtf8() +
               R"(","status":402})"
        << "HTTP response code: 402\r\rPayment Required!" << credit;
    // The title is the fallback, used when the body has no "detail" member.
    QTest::newRow("create 422: the title when there is no detail")
        << "create" << 422 << QByteArray(R"({"title":"Input validation failed","status":422})")
        << "HTTP response code: 422"
        << "Input validation failed";
    // The \n sits in a raw string, so it travels as a JSON escape and becomes a line break only
    // when decoded. Trimming therefore has to come after decoding.
    QTest::newRow("create 401: detail trimmed")
        << "create" << 401
        << QByteArray(R"({"detail":"  You did not pass a valid authentication token\n"})")
        << "HTTP response code: 401"
        << "You did not pass a valid authentication token";
    // The handler labels each body as problem JSON, so this page reaches the parser and fails
    // there. The box still appears, with its details left empty.
    QTest::newRow("create 500: a page of HTML explains nothing")
        << "create" << 500 << QByteArray("<html><body>Oops</body></html>")
        << "HTTP response code: 500"
        << "";
    // An object under "detail" is not turned into text for the user, and with no title to fall
    // back on the details stay empty.
    QTest::newRow("create 400: a detail that is no text")
        << "create" << 400 << QByteArray(R"({"detail":{"field":"x"}})") << "HTTP response code: 400"
        << "";
    // The ellipsis counts towards the limit: kMaxProblemDetailSize - 1 letters and one U+2026 make
    // exactly kMaxProblemDetailSize characters. The 5000 letters must stay above that limit, or
    // nothing would be cut.
    QTest::newRow("create 400: a very long detail is cut")
        << "create" << 400
        << QByteArray(R"({"detail":")") + QByteArray(5000, 'x') + QByteArray(R"("})")
        << "HTTP response code: 400" << QString(kMaxProblemDetailSize - 1, u'x') + QChar(0x2026);
    QTest::newRow("cancel 404")
        << "cancel" << 404
        << QByteArray(R"({"detail":"The requested resource could not be found.","status":404})")
        << "HTTP response code: 404"
        << "The requested resource could not be found.";
    // Title and detail are both present, and the detail wins. The empty message column means that
    // the box's own text is not compared for this row.
    QTest::newRow("upload 400") << "upload" << 400
                                << QByteArray(R"({"title":"Bad request","detail":"Expected a )"
                                              R"(multipart form with a file","status":400})")
                                << ""
                                << "Expected a multipart form with a file";
}

void PredictionClientTest::errorAnswerShowsTheServiceExplanation() {
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, details);
    TestServer server;
    // One pattern serves all three calls, as creating, cancelling and uploading are all POST
    // requests, whatever their paths.
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body.toStdString(), "application/problem+json");
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("voice.wav"));
    // The upload needs a real file to get as far as the server's answer. Its content does not
    // matter to the checks.
    WriteFile(file, "RIFF");

    PredictionClient client(transport_, messages_);
    // QVERIFY returns from the test on failure, so a cancel or upload that wrongly reports success
    // stops here, before the message is looked at.
    if (call == QLatin1String("create"))
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    else if (call == QLatin1String("cancel"))
        QVERIFY(!client.CancelPrediction(kToken, QStringLiteral("k1")));
    else
        QVERIFY(!client.UploadFile(kToken, file));

    QCOMPARE(messages_.Count(), 1);
    const RecordedMessage shown = messages_.Last();
    if (!message.isEmpty())
        QCOMPARE(shown.text, message);
    QCOMPARE(shown.icon, MessageDisplay::Icon::Warning);
    // Compared even when the column is empty, so a page of HTML or a non-text detail leaking into
    // the box would fail.
    QCOMPARE(shown.details, details);
}

// Unlike creating, fetching does not judge the HTTP status: the caller gets the trimmed body of a
// 404 or 401 just as that of a 200, and no message is shown.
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
    // An empty answer gives an empty string, not the "!!!ERROR!!!" that a failed transfer gives.
    QTest::newRow("200 empty") << 200 << QByteArray();
}

void PredictionClientTest::fetchPredictionReturnsTheBodyWhateverTheStatus() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    std::string authorization, method;
    TestServer server;
    // The exact path matters. If the base's trailing slash were kept, the request would go to
    // "//v1/predictions/k1", miss this route and leave both strings empty.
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
    // Also proves that the handler ran, because method stays empty otherwise. In the row with the
    // empty body the returned text alone could not show that.
    QCOMPARE(method, std::string("GET"));
}

void PredictionClientTest::fetchPredictionSendsTheIdAsOnePathSegment_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("service id") << "gm3qorzdhgbfurvjtvhg6dckhu";
    // Sent unescaped, "/v1/predictions/../../v1/account" would resolve to "/v1/account", a
    // different resource.
    QTest::newRow("climbs out") << "../../v1/account";
    // Percent-encoding normally leaves dots alone, and a URL library may then resolve
    // "/v1/predictions/.." to "/v1/". That would lose the prefix checked below.
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("query and fragment") << "a/b?c=d#e";
    // The percent sign must itself be escaped, giving "%252F". Left as it is, "%2F" would decode
    // to a slash and name another id.
    QTest::newRow("blank and percent") << "x y%2Fz";
    QTest::newRow("non-ASCII") << QStringLiteral("\u00fcn\u00ef");
}

void PredictionClientTest::fetchPredictionSendsTheIdAsOnePathSegment() {
    QFETCH(QString, id);
    std::string target;
    TestServer server;
    server.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        // target is the request line's own text, still encoded. httplib's path is already decoded
        // and would hide whether the id was escaped.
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
    // Any of these left bare would end the segment, begin a query or fragment, or break the
    // request line.
    for (const char c : {'/', '?', '#', ' '})
        QVERIFY2(!segment.contains(c), sent.constData());
    // One round of decoding must give back the id exactly, which catches both a missing and a
    // doubled escape.
    QCOMPARE(QUrl::fromPercentEncoding(segment), id);
}

void PredictionClientTest::tokenWithALineBreakIsNotSent() {
    // A pasted token with a line break inside must not add a header of its own.
    TestServer server;
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        // Counted so that the test can tell a request that was never sent from one whose answer
        // was dropped.
        ++server.hits;
        res.status = 201;
        res.set_content(R"({"status":"starting","id":"x"})", "application/json");
    });
    QVERIFY(server.Start());

    PredictionClient client(transport_, messages_);
    // Copied into a header as it is, the CR LF would end the Authorization line and make
    // "X-Injected: 1" a header of its own.
    const QString token = QStringLiteral("r8_test\r\nX-Injected: 1");
    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), token, "{}");
    QCOMPARE(created.FStatus, QString());
    // Zero hits means the call is given up before sending. Dropping the line break and sending the
    // rest would not pass.
    QCOMPARE(server.hits.load(), 0);
    QCOMPARE(messages_.Count(), 1);
    QCOMPARE(messages_.Last().caption, QStringLiteral("ERROR"));
    // The error must not quote the token, because message text is shown on screen.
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
    // When there is no HTTP answer at all, fetching returns this fixed marker, whereas creating
    // returns three empty strings.
    QCOMPARE(client.FetchPrediction(kToken, "k1"), QStringLiteral("!!!ERROR!!!"));

    // The transport's own words, once for each call.
    const QList<RecordedMessage> shown = messages_.Messages();
    QCOMPARE(shown.size(), 2);
    for (const RecordedMessage& message : shown) {
        QCOMPARE(message.caption, QStringLiteral("ERROR"));
        QCOMPARE(message.icon, MessageDisplay::Icon::Error);
        // Naming the port shows that the text is about this very connection and not a general
        // phrase.
        QVERIFY2(message.text.contains(QString::number(port.port())), qPrintable(message.text));
        QVERIFY(!message.text.contains(kToken));
    }
}

void PredictionClientTest::stalledServerTimesOut() {
    TestServer server;
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++server.hits;
        // Nothing in this test opens the gate before the calls return, so the client must give up
        // by itself. The "late" answer must never show up in a result.
        server.gate.Wait();
        res.status = 201;
        res.set_content(R"({"status":"starting","id":"late"})", "application/json");
    });
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++server.hits;
        // Headers and the start of the body, then nothing.
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            // The 10 is the exact length of {"status": in bytes. Having sent them, the server
            // falls silent mid-body, so a time-out covering just the wait for headers would not be
            // enough.
            sink.write("{\"status\":", 10);
            server.gate.Wait();
            return false;
        });
    });
    QVERIFY(server.Start());
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());

    // The last argument shortens the silence time-out to 1000 ms, so that two stalled calls cost
    // the test about two seconds.
    PredictionClient client(transport_, messages_, 20000, 1000);
    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(created.FResponse, QString());
    QCOMPARE(client.FetchPrediction(kToken, "k1"), QStringLiteral("!!!ERROR!!!"));

    // One hit for each call: both reached the server, so the errors are not refusals, and neither
    // request was tried again.
    QCOMPARE(server.hits.load(), 2);
    const QList<RecordedMessage> shown = messages_.Messages();
    QCOMPARE(shown.size(), 2);
    for (const RecordedMessage& message : shown) {
        QCOMPARE(message.caption, QStringLiteral("ERROR"));
        QCOMPARE(message.icon, MessageDisplay::Icon::Error);
        QVERIFY2(message.text.contains(QStringLiteral("timed out")), qPrintable(message.text));
    }
}

void PredictionClientTest::httpsWithTheTestCa() {
    std::string authorization;
    // The true makes this an HTTPS server. One pass then covers creating, fetching and
    // downloading, each of which has to accept the test CA's certificate.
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
    // The id from the first answer leads to the second request, as in real use. The route exists
    // for "s1" only.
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
    // The variable belongs to the whole process, so it is removed before the client is built and
    // has to be set anew for any test that runs later and needs it.
    qunsetenv("LARKSPAN_CA_FILE"); // only the system CAs: the test CA is not among them

    PredictionClient client(transport_, messages_);
    const TReplicateResponse created =
        client.CreatePrediction(server.Url("/v1/predictions"), kToken, "{}");
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(created.FResponse, QString());
    // The handshake fails before any HTTP is spoken, so neither the token nor the body has left
    // the client.
    QCOMPARE(server.hits.load(), 0);
    QCOMPARE(messages_.Count(), 1);
    QCOMPARE(messages_.Last().caption, QStringLiteral("ERROR"));
    // The wording comes from the TLS layer, so only the one telling word is looked for, in any
    // case.
    QVERIFY2(messages_.Last().text.contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
             qPrintable(messages_.Last().text));
}

// Runs the tests on a QCoreApplication, without a display. The .moc include after it is needed
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(PredictionClientTest)
#include "tst_prediction_client.moc"
