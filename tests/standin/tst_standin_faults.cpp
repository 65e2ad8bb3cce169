// The stand-in service's faults on demand, refusing and stopping, other schemes and
// hosts, and the maker's service, driven with an independent client.

#include "standin_client.h"

class StandinFaultsTest : public StandinClientFixture {
    Q_OBJECT

    // Starts an image prediction (finished at once when the steps take no time) and
    // returns its id and the address of its output file.
    std::pair<QString, QString> StartImageAndReadItsFile() {
        // Fetches only once, so callers must set the step time to 0 first. Otherwise the
        // prediction is still "starting", its output is null, and the returned address is an empty
        // string, because QJsonArray::at() gives an undefined value when out of range.
        const QString id = Post("/v1/predictions", QByteArray("{\"version\": \"") + kImageVersion +
                                                       "\", \"input\": {\"prompt\": \"x\"}}")
                               .json()
                               .value("id")
                               .toString();
        return {id, Get("/v1/predictions/" + id).json().value("output").toArray().at(0).toString()};
    }

private slots:
    void init() { StartServer(); }
    void cleanup() { server.reset(); }

    // Faults that change what arrives, observed by a client that reads the whole answer.
    void faultsOnTheAnswer_data() {
        // The last column names the group of checks that faultsOnTheAnswer() applies to the body.
        // The route is stored as an int and cast back there.
        QTest::addColumn<int>("route");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("check");
        // WrongStatus changes only the status code: the body is still the normal prediction, which
        // the "prediction" check confirms. ErrorAnswer below replaces the body as well.
        Fault wrong{FaultKind::WrongStatus};
        wrong.status = 200;
        QTest::newRow("create answered 200") << int(Route::Create) << wrong << 200 << "prediction";
        // No status is set here, so this row also pins down the default, 500.
        Fault failing{FaultKind::WrongStatus};
        QTest::newRow("fetch answered 500") << int(Route::Fetch) << failing << 500 << "prediction";
        Fault down{FaultKind::ErrorAnswer};
        down.status = 503;
        QTest::newRow("fetch answered 503 and a problem")
            << int(Route::Fetch) << down << 503 << "problem";
        QTest::newRow("invalid JSON")
            << int(Route::Fetch) << Fault{FaultKind::InvalidJson} << 200 << "invalid";
        Fault deep{FaultKind::DeepJson};
        QTest::newRow("a million levels deep") << int(Route::Fetch) << deep << 200 << "deep";
        Fault huge{FaultKind::HugeBody};
        huge.bytes = 48ll * 1024 * 1024;
        QTest::newRow("huge body") << int(Route::Fetch) << huge << 200 << "huge";
        Fault trickle{FaultKind::Trickle};
        // 64 bytes every 5 ms: slow, but the whole answer arrives in the end. With a byte limit
        // the same fault breaks off, as in faultsThatBreakTheTransfer_data().
        trickle.chunkBytes = 64;
        trickle.delayMs = 5;
        QTest::newRow("slow trickle") << int(Route::Fetch) << trickle << 200 << "prediction";
        Fault delay{FaultKind::Delay};
        delay.delayMs = 300;
        // Set for any route, yet observed on a fetch, because the test sends a POST only for
        // Route::Create.
        QTest::newRow("delayed") << int(Route::Any) << delay << 200 << "delayed";
    }

    void faultsOnTheAnswer() {
        QFETCH(int, route);
        QFETCH(Fault, fault);
        QFETCH(int, status);
        QFETCH(QString, check);
        server->SetStepMs(3600000); // every fetch sees the same state
        const QString id = CreateChat();
        // Read before the fault is set, as the undamaged text that the "invalid" check compares
        // with.
        const QByteArray normal = QByteArray::fromStdString(Get("/v1/predictions/" + id).body);
        server->SetFault(static_cast<Route>(route), fault);
        QElapsedTimer clock;
        clock.start();
        const Reply r = static_cast<Route>(route) == Route::Create
                            ? Post("/v1/models/meta/meta-llama-3-8b/predictions",
                                   "{\"input\": {\"prompt\": \"x\"}}")
                            : Get("/v1/predictions/" + id);
        // All faults in this test leave the transfer itself complete, however odd the content is.
        QVERIFY(r.ok);
        QCOMPARE(r.status, status);
        const QByteArray body = QByteArray::fromStdString(r.body);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (check == "prediction" || check == "delayed") {
            QCOMPARE(doc.object().value("model").toString(),
                     QStringLiteral("meta/meta-llama-3-8b"));
        }
        if (check == "delayed") {
            // 10 ms less than the 300 ms asked for, which leaves room for rounding in the timers
            // on both sides.
            QVERIFY(clock.elapsed() >= 290);
        }
        if (check == "problem") {
            QCOMPARE(doc.object().value("status").toInt(), status);
            QVERIFY(!doc.object().contains("model"));
        }
        if (check == "invalid") {
            QVERIFY(error.error != QJsonParseError::NoError);
            // The broken JSON is the normal answer cut off early: a true prefix, shorter than the
            // whole. This holds only because the hour-long step keeps both fetches in the same
            // state.
            QVERIFY(normal.startsWith(body));
            QVERIFY(body.size() < normal.size());
        }
        if (check == "deep") {
            // One million opening brackets and as many closing ones make 2000000 bytes. The checks
            // use the raw bytes because Qt's JSON parser gives up on nesting this deep.
            QCOMPARE(body.size(), 2000000);
            QVERIFY(body.startsWith("[[[[") && body.endsWith("]]]]"));
            QCOMPARE(body.count('['), 1000000);
        }
        if (check == "huge") {
            QCOMPARE(body.size(), 48ll * 1024 * 1024);
            QVERIFY(error.error == QJsonParseError::NoError);
            // The frozen prediction would still say "starting", so "processing" shows that the
            // huge body brings a status of its own. It is valid JSON and exactly 50331648 bytes
            // long.
            QCOMPARE(doc.object().value("status").toString(), QStringLiteral("processing"));
        }
    }

    // Faults that cut the answer short: the client sees a broken transfer.
    void faultsThatBreakTheTransfer_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("readTimeoutSec");
        QTest::addColumn<qsizetype>("received"); // -1: half the file
        QTest::newRow("reset mid-body") << Fault{FaultKind::ResetMidBody} << 30 << qsizetype(-1);
        Fault stall{FaultKind::Stall};
        // The server would hold the rest for two minutes, but this row gives the client a read
        // timeout of 1 second, so it is the client that ends the transfer.
        stall.delayMs = 120000;
        QTest::newRow("stalled mid-body") << stall << 1 << qsizetype(-1);
        Fault givesUp{FaultKind::Trickle};
        // Chunks of 40 bytes would reach 80 and then 120, so the limit of 100 falls inside the
        // third chunk. Exactly 100 bytes must arrive.
        givesUp.chunkBytes = 40;
        givesUp.delayMs = 5;
        givesUp.bytes = 100;
        QTest::newRow("trickle that gives up") << givesUp << 30 << qsizetype(100);
    }

    void faultsThatBreakTheTransfer() {
        QFETCH(Fault, fault);
        QFETCH(int, readTimeoutSec);
        QFETCH(qsizetype, received);
        // Has to come before StartImageAndReadItsFile(), which expects the prediction to be
        // finished at its first fetch.
        server->SetStepMs(0);
        const auto [id, address] = StartImageAndReadItsFile();
        server->SetFault(Route::File, fault);
        // The client is already bound to the server's host and port, so it takes only the path of
        // the full address.
        const std::string path = QUrl(address).path().toStdString();
        std::string body;
        // The receiver collects the bytes as they come in, so the part that arrived is still there
        // when the result is an error. Returning true keeps the transfer going; false would cancel
        // it and look like a fault.
        const httplib::Result r =
            Client(readTimeoutSec)->Get(path, [&](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
        QVERIFY(!r);
        const QByteArray png = Fixture("sample.png");
        // Half is an integer division, so for a file of 101 bytes the expected count would be 50.
        QCOMPARE(qsizetype(body.size()), received < 0 ? png.size() / 2 : received);
        // What did arrive must be the unchanged start of the real file: the fault shortens the
        // data but does not alter it.
        QVERIFY(png.startsWith(QByteArray::fromStdString(body)));
    }

    // Output files can be given under another host's address, as the real service does.
    void fileBaseNamesTheOutputHost() {
        server->SetStepMs(0);
        // Nothing is fetched from this address. Only the text of the output address is compared,
        // so no server has to listen there.
        server->SetFileBase(QStringLiteral("https://127.0.0.1:9"));
        const auto [id, address] = StartImageAndReadItsFile();
        QCOMPARE(address, QStringLiteral("https://127.0.0.1:9/files/%1/out-0.png").arg(id));
    }

    void faultCountAndRoutes() {
        Fault once{FaultKind::WrongStatus};
        once.status = 503;
        // The fault is used up by one matching request: the first fetch below gets 503, the second
        // is normal again.
        once.count = 1;
        server->SetFault(Route::Fetch, once);
        const QString id = CreateChat(); // a create is not a fetch: untouched
        QVERIFY(!id.isEmpty());
        QCOMPARE(Get("/v1/predictions/" + id).status, 503);
        QCOMPARE(Get("/v1/predictions/" + id).status, 200);

        // With no count given the fault stays in force for fetch after fetch until ClearFaults()
        // removes it.
        Fault always{FaultKind::WrongStatus};
        always.status = 502;
        server->SetFault(Route::Fetch, always);
        QCOMPARE(Get("/v1/predictions/" + id).status, 502);
        QCOMPARE(Get("/v1/predictions/" + id).status, 502);
        server->ClearFaults();
        QCOMPARE(Get("/v1/predictions/" + id).status, 200);
    }

    // An error answer or a redirect in place of the prediction: the prediction's polls
    // do not advance.
    void answersInPlaceOfThePrediction_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("header"); // the header that matters, and its value
        QTest::addColumn<QByteArray>("value");
        Fault busy{FaultKind::ErrorAnswer};
        busy.status = 429;
        busy.retryAfter = "7";
        QTest::newRow("429 with Retry-After")
            << busy << 429 << QByteArray("Retry-After") << QByteArray("7");
        // Without a location of its own, a redirect points to the default "/moved" on the same
        // server.
        Fault redirect{FaultKind::Redirect};
        QTest::newRow("redirect") << redirect << 302 << QByteArray("Location")
                                  << QByteArray("/moved");
        Fault elsewhere{FaultKind::Redirect};
        elsewhere.location = "http://127.0.0.1:9/elsewhere";
        QTest::newRow("redirect elsewhere") << elsewhere << 302 << QByteArray("Location")
                                            << QByteArray("http://127.0.0.1:9/elsewhere");
    }

    void answersInPlaceOfThePrediction() {
        QFETCH(Fault, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        const QString id = CreateChat();
        // Changes the local copy that QFETCH made, not the row. One use is enough: the last fetch
        // in this test has to reach the real prediction.
        fault.count = 1;
        server->SetFault(Route::Fetch, fault);
        httplib::Headers headers{{"Authorization", "Token " + kToken.toStdString()}};
        // Uses the HTTP library directly because the response headers are needed. The 302 rows
        // also require that the client does not follow the redirect by itself.
        const httplib::Result r = Client()->Get(("/v1/predictions/" + id).toStdString(), headers);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QCOMPARE(QByteArray::fromStdString(r->get_header_value(header.toStdString())), value);
        if (status == 429)
            QCOMPARE(Object(r->body).value("status").toInt(), 429);
        // The faulty answer was not counted as a poll, so the next fetch is the first and sees
        // "starting". A client that retries therefore misses no stage.
        QCOMPARE(server->Predictions().value(0).polls, 0);
        QCOMPARE(Get("/v1/predictions/" + id).json().value("status").toString(),
                 QStringLiteral("starting"));
    }

    // While refusing, connections fail; afterwards the same address serves again, with
    // the predictions it knew.
    void refusingConnections() {
        // Kept for the comparison below: after refusing, the server must come back on the same
        // port, or addresses handed out earlier would lead nowhere.
        const QString base = server->BaseUrl();
        const QString id = CreateChat();
        QVERIFY(server->SetRefusing(true));
        const httplib::Result refused = Client()->Get("/v1/predictions/" + id.toStdString());
        QVERIFY(!refused);
        // The failure must be in connecting. A read error or a timeout would mean that the
        // connection had been accepted first.
        QCOMPARE(refused.error(), httplib::Error::Connection);
        QVERIFY(server->SetRefusing(false));
        QCOMPARE(server->BaseUrl(), base);
        QCOMPARE(Get("/v1/predictions/" + id).status, 200);
    }

    // Stopping ends an answer that is being held back, instead of waiting for it.
    void stopEndsHeldAnswers() {
        Fault held{FaultKind::Delay};
        held.delayMs = 600000;
        // Limited to fetches, so that the CreateChat() below is answered at once.
        server->SetFault(Route::Fetch, held);
        const QString id = CreateChat();
        // Needs its own thread, since this call blocks until the held answer ends, and it is
        // Stop() in the main thread that ends it.
        std::thread client([&] { Get("/v1/predictions/" + id); });
        // The create and the held fetch make two requests. Without this wait Stop() could run
        // before the fetch has arrived, and nothing would be held back.
        QTRY_COMPARE_WITH_TIMEOUT(server->RequestCount(), 2, 20000);
        QElapsedTimer clock;
        clock.start();
        server->Stop();
        // Joined after Stop() and inside the measured time: the thread can finish only once its
        // request has ended.
        client.join();
        QVERIFY(!server->IsRunning());
        // The answer is held for 600 seconds, so staying under 60 leaves ample room for a slow
        // machine and still shows that it was cut short.
        QVERIFY2(clock.elapsed() < 60000, "Stop waited for the held answer");
    }

    void plainHttpAndIpv6_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("http on 127.0.0.1") << int(Scheme::Http) << "127.0.0.1"
                                           << "http://127.0.0.1:";
        // An IPv6 address stands in square brackets in a URL, because its colons would otherwise
        // run into the one before the port.
        QTest::newRow("https on ::1") << int(Scheme::Https) << "::1"
                                      << "https://[::1]:";
    }

    void plainHttpAndIpv6() {
        QFETCH(int, scheme);
        QFETCH(QString, host);
        QFETCH(QString, prefix);
        // Replaces the server that init() started. The new one knows no token yet, so the
        // fixture's token has to be set before CreateChat() can succeed.
        server = std::make_unique<StandinServer>();
        server->SetToken(kToken);
        if (!server->Start(static_cast<Scheme>(scheme), QStringLiteral(LARKSPAN_TEST_CERT_DIR),
                           host)) {
            if (host == "::1") {
                QSKIP("no IPv6 loopback here");
            }
            QFAIL(qPrintable(server->LastError()));
        }
        QVERIFY(server->BaseUrl().startsWith(prefix));
        QCOMPARE(server->BaseUrl(), prefix + QString::number(server->Port()));
        QCOMPARE(server->HostPort(), server->BaseUrl().mid(server->BaseUrl().indexOf("//") + 2));
        const QString id = CreateChat();
        QVERIFY(!id.isEmpty());
        QCOMPARE(Get("/v1/predictions/" + id).status, 200);
    }

    void startFailures() {
        StandinServer other;
        // HTTPS needs a certificate, and there is none in a directory that does not exist. Start()
        // must return false and leave a message in LastError().
        QVERIFY(!other.Start(Scheme::Https, QStringLiteral("/nonexistent")));
        QVERIFY(!other.LastError().isEmpty());
        QVERIFY(!other.IsRunning());
        // The port is already taken by the server from init(), so a second one cannot listen on
        // it. Plain HTTP is used, so the empty certificate directory is not the cause.
        QVERIFY(!other.Start(Scheme::Http, QString(), QStringLiteral("127.0.0.1"), server->Port()));
    }

    // --- the maker's service ----------------------------------------------------------------

    void makerFormFieldsArriveDecodedInOrder() {
        // Each field tries one decoding rule: "+" and "%20" both become a space, "%2B" a real
        // plus, and only the first "=" separates name from value. "novalue" has no "=" at all, and
        // "%zz%4" is no valid escape and must stay as written.
        const std::string body = "cmd=check&appname=ZORVANE+-+Larkspan&version=1.7"
                                 "&os=Linux%20(Version%206.1%2C%20Build%200)"
                                 "&odd=a%26b%3Dc+%2B%25&local=de-DE&empty=&novalue"
                                 "&text=caf%C3%A9%0D%0Anext=line&bad=%zz%4";
        const httplib::Result r =
            Client()->Post("/php/check2.php", body, "application/x-www-form-urlencoded");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        const QList<MakerRequest> posts = server->MakerRequests();
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].path, QByteArray("/php/check2.php"));
        QCOMPARE(posts[0].contentType, QByteArray("application/x-www-form-urlencoded"));
        // The undecoded body is kept beside the fields, so tests can also check how a client
        // encoded its text.
        QCOMPARE(posts[0].rawBody, QByteArray::fromStdString(body));
        // A list of pairs, not a map, so the comparison covers the order of the fields as well as
        // their values.
        const QList<QPair<QString, QString>> expected{
            {"cmd", "check"},
            {"appname", "ZORVANE - Larkspan"},
            {"version", "1.7"},
            {"os", "Linux (Version 6.1, Build 0)"},
            {"odd", "a&b=c +%"},
            {"local", "de-DE"},
            {"empty", ""},
            {"novalue", ""},
            {"text", QStringLiteral("caf\u00e9\r\nnext=line")},
            {"bad", "%zz%4"},
        };
        QCOMPARE(posts[0].fields, expected);
        // "empty" was sent without a value and "guid" was not sent at all; hasField() tells the
        // two apart.
        QVERIFY(posts[0].hasField("empty"));
        QVERIFY(!posts[0].hasField("guid"));
        QCOMPARE(posts[0].field("odd"), QStringLiteral("a&b=c +%"));
    }

    void makerAnswers() {
        // A failed transfer gives a text that no expected answer equals, so the comparison fails
        // readably instead of reading from an empty result.
        auto post = [&](const char* path) {
            const httplib::Result r =
                Client()->Post(path, "cmd=x", "application/x-www-form-urlencoded");
            return r ? QByteArray::fromStdString(r->body) : QByteArray("(no answer)");
        };
        // The default update answer names the program's own version on the usual lines.
        const QList<QByteArray> lines = post("/php/check2.php").split('\n');
        // Splitting at the line feed leaves the carriage return on each piece, so these checks
        // also prove that lines end in CR LF.
        QCOMPARE(lines.value(0), QByteArray("<version>1.7</version>\r"));
        QCOMPARE(lines.value(1), "<url>" + server->BaseUrl().toUtf8() + "/download/</url>\r");
        QCOMPARE(lines.value(2), QByteArray("\r"));
        QCOMPARE(lines.value(3), QByteArray("<result>0</result>\r"));
        QCOMPARE(lines.value(5), QByteArray("<important></important>\r"));
        QCOMPARE(post("/php/feedback.php"), QByteArray("OK"));

        // Answers set by hand are sent exactly as given. No line ending is added to the first and
        // none is removed from the second.
        server->SetCheckAnswer("ERROR: no such product");
        server->SetFeedbackAnswer("ok\r\n");
        QCOMPARE(post("/php/check2.php"), QByteArray("ERROR: no such product"));
        QCOMPARE(post("/php/feedback.php"), QByteArray("ok\r\n"));
        QCOMPARE(StandinServer::CheckAnswer("1.8", "https://x/dl", "1", "Please update"),
                 QByteArray("<version>1.8</version>\r\n<url>https://x/dl</url>\r\n\r\n"
                            "<result>1</result>\r\n\r\n<important>Please update</important>\r\n"));

        Fault down{FaultKind::WrongStatus};
        down.status = 500;
        // The fault is set for the feedback route, and the POST below goes to the feedback page.
        server->SetFault(Route::Feedback, down);
        const httplib::Result failed = Client()->Post("/php/feedback.php", "cmd=feedback",
                                                      "application/x-www-form-urlencoded");
        QVERIFY(failed);
        QCOMPARE(failed->status, 500);
        // Two posts to each page above plus the failed one make five: a request is recorded even
        // when a fault replaces its status.
        QCOMPARE(server->MakerRequests().size(), 5);
    }
};

// A core application without a GUI is enough for these tests. The moc output follows because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(StandinFaultsTest)
#include "tst_standin_faults.moc"
