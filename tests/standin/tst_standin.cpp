// The stand-in prediction service, driven over real HTTP and HTTPS with an independent
// client: authorization, refused requests, predictions, their stages and outputs, the
// media files and cancelling.

#include "standin_client.h"

class StandinTest : public StandinClientFixture {
    Q_OBJECT

private slots:
    void init() { StartServer(); }
    // Runs after a failed test too, so a server left in an odd state does not reach the next row.
    void cleanup() { server.reset(); }

    // Creating and fetching have separate expected statuses because they can differ for one token.
    // An empty title marks the rows where creation succeeds and no problem document is expected.
    void authorization_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<int>("createStatus");
        QTest::addColumn<int>("fetchStatus");
        QTest::addColumn<QString>("title");
        QTest::newRow("Token accepted") << "Token " + kToken << 201 << 200 << QString();
        QTest::newRow("Bearer accepted") << "Bearer " + kToken << 201 << 200 << QString();
        QTest::newRow("no header") << QString() << 401 << 401 << "Unauthenticated";
        QTest::newRow("wrong token")
            << QStringLiteral("Token r8_other") << 401 << 401 << "Unauthenticated";
        QTest::newRow("token without scheme") << kToken << 401 << 401 << "Unauthenticated";
        // The only row where the two statuses part: a token without credit is recognised, so
        // reading works (200), but creating is refused (402).
        QTest::newRow("no credit") << "Token " + kNoCredit << 402 << 200 << "Insufficient credit";
    }

    void authorization() {
        QFETCH(QString, authorization);
        QFETCH(int, createStatus);
        QFETCH(int, fetchStatus);
        QFETCH(QString, title);
        // Created with the fixture's default token, so that the fetch below asks for an id that
        // exists. A 401 there can then only come from the row's authorization, and the 200 rows
        // have something to find.
        const QString existing = CreateChat();
        QVERIFY(!existing.isEmpty());

        const Reply created = Post(QStringLiteral("/v1/predictions"),
                                   QByteArray("{\"version\": \"") + kImageVersion +
                                       "\", \"input\": {\"prompt\": \"x\"}}",
                                   authorization);
        QCOMPARE(created.status, createStatus);
        const Reply fetched = Get("/v1/predictions/" + existing, authorization);
        QCOMPARE(fetched.status, fetchStatus);
        // A refusal must be a problem document whose own "status" field repeats the HTTP status,
        // for example 402 in both places.
        if (!title.isEmpty()) {
            QCOMPARE(created.contentType, std::string("application/problem+json"));
            QCOMPARE(created.json().value("title").toString(), title);
            QCOMPARE(created.json().value("status").toInt(), createStatus);
            QVERIFY(!created.json().value("detail").toString().isEmpty());
        }
        // Compared as raw bytes, not as parsed JSON: a QJsonObject sorts its keys, so parsing
        // would hide a changed field order or added spaces.
        if (createStatus == 401) {
            QCOMPARE(
                QByteArray::fromStdString(created.body),
                QByteArray("{\"title\":\"Unauthenticated\",\"detail\":\"You did not pass a valid "
                           "authentication token\",\"status\":401}"));
        }
    }

    // For demonstrations any token passes, but a missing or empty one still does not.
    void acceptAnyToken() {
        // This relaxes only the comparison of the token. The scheme word and a non-empty token are
        // still required, as the three 401 cases below show.
        server->SetAcceptAnyToken(true);
        const QByteArray body =
            QByteArray("{\"version\": \"") + kImageVersion + "\", \"input\": {\"prompt\": \"x\"}}";
        QCOMPARE(Post("/v1/predictions", body, "Token made-up").status, 201);
        QCOMPARE(Post("/v1/predictions", body, "Bearer made-up").status, 201);
        QCOMPARE(Post("/v1/predictions", body, "Token ").status, 401);
        QCOMPARE(Post("/v1/predictions", body, "made-up").status, 401);
        QCOMPARE(Post("/v1/predictions", body, QString()).status, 401);
        // The token without credit keeps its meaning even now, so clients can still be shown the
        // 402 answer.
        QCOMPARE(Post("/v1/predictions", body, "Token " + kNoCredit).status, 402);
    }

    // The title is left empty in the 404 rows, because refusedRequests() compares the detail text
    // for those instead.
    void refusedRequests_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        // Unreadable JSON, JSON that is not an object and an unknown version all get the same 422
        // title, so a client cannot tell them apart by it.
        QTest::newRow("body not JSON") << "POST"
                                       << "/v1/predictions" << QByteArray("version=1") << 422
                                       << "Invalid version or not permitted";
        QTest::newRow("body a JSON array")
            << "POST"
            << "/v1/predictions" << QByteArray("[1]") << 422 << "Invalid version or not permitted";
        QTest::newRow("unknown version")
            << "POST"
            << "/v1/predictions"
            << QByteArray("{\"version\": \"0000\", \"input\": {\"prompt\": \"x\"}}") << 422
            << "Invalid version or not permitted";
        // The version is known here, so the request gets past the version check and is refused for
        // its missing input, with a different title from the rows above.
        QTest::newRow("version without input")
            << "POST"
            << "/v1/predictions" << QByteArray("{\"version\": \"") + kImageVersion + "\"}" << 422
            << "Input validation failed";
        QTest::newRow("unknown model")
            << "POST"
            << "/v1/models/nobody/nothing/predictions"
            << QByteArray("{\"input\": {\"prompt\": \"x\"}}") << 404 << QString();
        // The id uses only characters that a real id may contain, so it is refused for being
        // unknown and not for its form.
        QTest::newRow("unknown prediction")
            << "GET"
            << "/v1/predictions/aaaaaaaaaaaaaaaaaaaaaaaaaa" << QByteArray() << 404 << QString();
        QTest::newRow("upload that is no form")
            << "POST"
            << "/v1/files" << QByteArray("{}") << 400 << QString("Bad request");
        QTest::newRow("unknown upload")
            << "GET"
            << "/v1/files/aaaaaaaaaaaaaaaaaaaaaaaaaa" << QByteArray() << 404 << QString();
        QTest::newRow("unknown path") << "GET"
                                      << "/v2/anything" << QByteArray() << 404 << QString();
    }

    void refusedRequests() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, title);
        // No authorization is passed, so the fixture's default token is sent and the refusal comes
        // from the request's content. Any method other than POST is sent as a GET.
        const Reply r = method == "POST" ? Post(path, body) : Get(path);
        QCOMPARE(r.status, status);
        QCOMPARE(r.contentType, std::string("application/problem+json"));
        const QJsonObject problem = r.json();
        QCOMPARE(problem.value("status").toInt(), status);
        // Every 404 carries the same fixed detail text, whichever path was asked for. The other
        // refusals are told apart by their title.
        if (status == 404) {
            QCOMPARE(problem.value("detail").toString(),
                     QStringLiteral("The requested resource could not be found."));
        } else {
            QCOMPARE(problem.value("title").toString(), title);
        }
    }

    // A new prediction as the service writes it, and the request as it arrived.
    void createdPrediction() {
        const QByteArray body =
            QByteArray("{\"version\": \"") + kImageVersion +
            "\", \"input\": {\"prompt\": \"A teddy bear\", \"width\": 1024, \"height\": 768}}";
        const Reply r = Post(QStringLiteral("/v1/predictions"), body);
        QCOMPARE(r.status, 201);
        QVERIFY(QString::fromStdString(r.contentType).startsWith("application/json"));
        const QJsonObject p = r.json();
        const QString id = p.value("id").toString();
        // The id goes into the get and cancel addresses checked below, so it is held to 26
        // lowercase letters and digits, which need no escaping in a path.
        QVERIFY2(QRegularExpression("^[a-z0-9]{26}$").match(id).hasMatch(), qPrintable(id));
        QCOMPARE(p.value("status").toString(), QStringLiteral("starting"));
        QCOMPARE(p.value("version").toString(), QString::fromLatin1(kImageVersion));
        // isNull() is false for a key that is absent, since QJsonObject then returns an undefined
        // value. The service must therefore write "output" and "error" as explicit nulls.
        QVERIFY(p.value("output").isNull());
        QVERIFY(p.value("error").isNull());
        QCOMPARE(p.value("logs").toString(), QString());
        QVERIFY(!p.value("model").toString().isEmpty());
        QCOMPARE(p.value("input").toObject().value("prompt").toString(),
                 QStringLiteral("A teddy bear"));
        QCOMPARE(p.value("input").toObject().value("height").toInt(), 768);
        QVERIFY(
            QDateTime::fromString(p.value("created_at").toString(), Qt::ISODateWithMs).isValid());
        const QJsonObject urls = p.value("urls").toObject();
        // These addresses are built on the server's own base address, so a client that follows
        // them comes back to this server whatever port it listens on.
        QCOMPARE(urls.value("get").toString(), server->BaseUrl() + "/v1/predictions/" + id);
        QCOMPARE(urls.value("cancel").toString(),
                 server->BaseUrl() + "/v1/predictions/" + id + "/cancel");
        QVERIFY(urls.value("web").toString().startsWith(server->BaseUrl()));

        const QList<RecordedRequest> requests = server->Requests();
        // The server is new for this test, so the POST above must be the only request it has
        // recorded.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/v1/predictions"));
        // The recorded body must match byte for byte; a copy that had been parsed and written
        // again could differ in spacing or key order.
        QCOMPARE(requests[0].body, body);
        // Shows what the fixture sends when a test passes no authorization: the "Token" scheme
        // with the valid token. Many other tests rely on this default.
        QCOMPARE(requests[0].header("authorization"), "Token " + kToken.toUtf8());
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!requests[0].hasHeader("X-Not-Sent"));

        const QList<PredictionInfo> predictions = server->Predictions();
        QCOMPARE(predictions.size(), 1);
        QCOMPARE(predictions[0].id, id);
        QCOMPARE(predictions[0].kind, ModelKind::Image);
        // Creating a prediction is not a poll. The count starts at 0 and the first GET of the
        // prediction makes it 1.
        QCOMPARE(predictions[0].polls, 0);
    }

    // Polls see the chat answer grow token by token, then the end.
    void chatStreamsTokens() {
        // Three tokens give five distinct steps: "starting", one "processing" poll for each token,
        // then "succeeded". The sixth poll in the loop shows that the end state stays.
        server->SetChatTokens({QStringLiteral("Hel"), QStringLiteral("lo"), QStringLiteral("!")});
        const QString id = CreateChat();
        QStringList statuses;
        QStringList texts;
        for (int i = 0; i < 6; ++i) {
            const QJsonObject p = Get("/v1/predictions/" + id).json();
            statuses << p.value("status").toString();
            const QJsonValue output = p.value("output");
            // Null output and an empty array would both yield no tokens in the loop below, so null
            // is given a visible text of its own to keep them apart.
            QString text = output.isNull() ? QStringLiteral("null") : QString();
            for (const QJsonValue& token : output.toArray()) {
                text += token.toString();
            }
            texts << text;
        }
        // The fourth poll already has the whole text "Hello!" but still says "processing"; only
        // the fifth says "succeeded". A client must go by the status, not by the text looking
        // complete.
        QCOMPARE(statuses, QStringList({"starting", "processing", "processing", "processing",
                                        "succeeded", "succeeded"}));
        QCOMPARE(texts, QStringList({"null", "Hel", "Hello", "Hello!", "Hello!", "Hello!"}));
        // Polls made after the prediction has finished are counted as well, hence 6 and not 5.
        QCOMPARE(server->Predictions().value(0).polls, 6);
    }

    // A stepMs of -1 means that no step time is set and progress is counted in polls. From 0
    // upwards, stepTiming() sets the time and progress follows the clock.
    void stepTiming_data() {
        QTest::addColumn<int>("stepPolls");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("a step every poll")
            << 1 << -1 << QStringList({"starting", "processing", "succeeded"});
        // Each stage now lasts two polls: polls 1 and 2 are "starting", 3 and 4 "processing", and
        // the fifth is the first to see "succeeded".
        QTest::newRow("a step every second poll")
            << 2 << -1
            << QStringList({"starting", "starting", "processing", "processing", "succeeded"});
        QTest::newRow("no step time: done at the first poll")
            << 1 << 0 << QStringList({"succeeded", "succeeded"});
        // 3600000 ms is an hour, far longer than the test runs, so polling alone must not move the
        // prediction.
        QTest::newRow("a step an hour: still starting")
            << 1 << 3600000 << QStringList({"starting", "starting", "starting"});
    }

    void stepTiming() {
        QFETCH(int, stepPolls);
        QFETCH(int, stepMs);
        QFETCH(QStringList, statuses);
        server->SetStepPolls(stepPolls);
        // Left uncalled for negative values, so those rows run with the server's default, where
        // polls drive the steps.
        if (stepMs >= 0) {
            server->SetStepMs(stepMs);
        }
        const Reply created =
            Post("/v1/predictions", QByteArray("{\"version\": \"") + kCloneVoice +
                                        "\", \"input\": {\"text\": \"x\", \"speaker\": \"y\"}}");
        const QString id = created.json().value("id").toString();
        QStringList seen;
        // The row's list also sets how many polls are made, so a row can be made longer or shorter
        // without touching this loop.
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            seen << Get("/v1/predictions/" + id).json().value("status").toString();
        }
        QCOMPARE(seen, statuses);
    }

    // A prompt with the trigger word ends "failed" with an error text.
    void failureTrigger() {
        // The match is case-sensitive: "Break It" in the first prompt must not set it off, while
        // "break it" inside the second does.
        server->SetFailTrigger(QStringLiteral("break it"));
        const QString ok = CreateChat(QStringLiteral("please do not Break It"));
        const QString failing = CreateChat(QStringLiteral("please break it now"));
        QStringList statuses;
        QJsonObject last;
        for (int i = 0; i < 3; ++i) {
            last = Get("/v1/predictions/" + failing).json();
            statuses << last.value("status").toString();
        }
        // The failure comes only at the third poll, after a normal "starting" and "processing", so
        // clients meet it while they are already waiting for a result.
        QCOMPARE(statuses, QStringList({"starting", "processing", "failed"}));
        QVERIFY(last.value("output").isNull());
        QVERIFY(last.value("error").toString().contains('\n'));
        // The JSON text carries the line break escaped, as the service writes it.
        QVERIFY(Get("/v1/predictions/" + failing).body.find("\\n") != std::string::npos);
        // Three polls here and a fourth in the check below must be enough for the untriggered chat
        // to finish.
        for (int i = 0; i < 3; ++i) {
            Get("/v1/predictions/" + ok);
        }
        QCOMPARE(Get("/v1/predictions/" + ok).json().value("status").toString(),
                 QStringLiteral("succeeded"));
    }

    // Each model's output shape, and the file behind the address.
    void outputShapes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shape"); // "array", "string" or "audio_out"
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("contentType");
        // An unfinished JSON object: it ends after the comma, and each row that uses it appends
        // its own "input" and the closing braces.
        const QByteArray image = QByteArray("{\"version\": \"") + kImageVersion + "\", ";
        QTest::newRow("image version: PNG")
            << "/v1/predictions" << image + "\"input\": {\"prompt\": \"A cat\"}}"
            << "array"
            << "sample.png"
            << "image/png";
        // Differs from the row above only in the prompt. The words "as WebP" in it are what switch
        // the file from PNG to WebP.
        QTest::newRow("image version asked for WebP")
            << "/v1/predictions" << image + "\"input\": {\"prompt\": \"A cat as WebP\"}}"
            << "array"
            << "sample.webp"
            << "image/webp";
        // Addressed by model name in the path instead of by a version in the body. The picture is
        // the same sample as above, but its address arrives as a plain string, not in an array.
        QTest::newRow("image editing model")
            << "/v1/models/black-forest-labs/flux-kontext-dev/predictions"
            << QByteArray("{\"input\": {\"prompt\": \"cartoon\", \"input_image\": \"x\"}}")
            << "string"
            << "sample.png"
            << "image/png";
        QTest::newRow("video model")
            << "/v1/models/wavespeedai/wan-2.1-t2v-480p/predictions"
            << QByteArray("{\"input\": {\"prompt\": \"The girl talks\"}}") << "string"
            << "sample.mp4"
            << "video/mp4";
        // The one shape where the address sits inside an object, under the key "audio_out".
        QTest::newRow("sample-voice speech")
            << "/v1/predictions"
            << QByteArray("{\"version\": \"") + kSampleVoice +
                   "\", \"input\": {\"prompt\": \"Hello\", \"history_prompt\": \"announcer\"}}"
            << "audio_out"
            << "sample.wav"
            << "audio/wav";
        QTest::newRow("voice-cloning speech")
            << "/v1/predictions"
            << QByteArray("{\"version\": \"") + kCloneVoice +
                   "\", \"input\": {\"text\": \"Hello\", \"language\": \"en\"}}"
            << "string"
            << "sample.wav"
            << "audio/wav";
    }

    void outputShapes() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, shape);
        QFETCH(QString, fixture);
        QFETCH(QString, contentType);
        // With no step time the prediction is finished at its first poll, so the single fetch
        // below already holds the output.
        server->SetStepMs(0);
        const QString id = Post(path, body).json().value("id").toString();
        QVERIFY(!id.isEmpty());
        const QJsonObject p = Get("/v1/predictions/" + id).json();
        QCOMPARE(p.value("status").toString(), QStringLiteral("succeeded"));
        const QJsonValue output = p.value("output");
        QString address;
        // Each branch checks the JSON type before taking the address, because toString() on a
        // value of the wrong type gives an empty string without any error.
        if (shape == "array") {
            QCOMPARE(output.toArray().size(), 1);
            address = output.toArray().at(0).toString();
        } else if (shape == "string") {
            QVERIFY(output.isString());
            address = output.toString();
        } else {
            QVERIFY(output.isObject());
            address = output.toObject().value("audio_out").toString();
        }
        // The prediction's id is part of the file's path, which ties the file to this prediction
        // and not to another one.
        QVERIFY2(address.startsWith(server->BaseUrl() + "/files/" + id + "/"), qPrintable(address));

        // Files are served without a token, and they are the real media files.
        const Reply file = Get(address, QString());
        QCOMPARE(file.status, 200);
        QCOMPARE(QString::fromStdString(file.contentType), contentType);
        const QByteArray bytes = QByteArray::fromStdString(file.body);
        QCOMPARE(bytes, Fixture(fixture));
        // Only pictures are decoded here; the structure of the sound and video samples is checked
        // in mediaFixturesAreWellFormed().
        if (contentType.startsWith("image/")) {
            QImage picture;
            QVERIFY(picture.loadFromData(bytes));
            QVERIFY(!picture.isNull());
        }
    }

    // Checks the sample files themselves, without any request, so that a damaged sample is noticed
    // here and not as a puzzling failure in a client that plays it.
    void mediaFixturesAreWellFormed() {
        const QByteArray wav = Fixture("sample.wav");
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
        // The RIFF length field leaves out the "RIFF" tag and itself, 4 bytes each. A file of 1044
        // bytes therefore has to store 1036, in little-endian order whatever the machine.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
        const QByteArray mp4 = Fixture("sample.mp4");
        // An MP4 file is a row of boxes, each with a 4-byte size followed by a 4-byte type, so the
        // first type starts at offset 4.
        QCOMPARE(mp4.mid(4, 4), QByteArray("ftyp"));
        QVERIFY(mp4.contains("moov") && mp4.contains("mdat"));
        QImage webp;
        // Naming the format stops Qt from guessing it. This also fails when Qt's WebP image plugin
        // is not installed.
        QVERIFY(webp.loadFromData(Fixture("sample.webp"), "WEBP"));
        QCOMPARE(webp.size(), QSize(64, 64));
    }

    void unknownFile() {
        const QString id = CreateChat();
        // First an existing prediction with a file name it does not have, then a plausible name
        // under an unknown id. Both go without a token, so the answer must be 404 and not 401.
        QCOMPARE(Get("/files/" + id + "/output.wav", QString()).status, 404);
        QCOMPARE(Get("/files/nothing/out-0.png", QString()).status, 404);
    }

    // Outputs and statuses on demand, for clients' edge cases.
    void outputOverrides_data() {
        // expectedShape is a small notation read by outputOverrides(): "array:2" is an array of
        // two addresses, "string:wav" a string ending in "wav", and "null" a JSON null.
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("override");
        QTest::addColumn<QString>("finalStatus");
        QTest::addColumn<QString>("expectedShape");
        QTest::newRow("speech as an array of one")
            << QByteArray(kCloneVoice) << int(OutputOverride::ArrayOfOne) << "succeeded"
            << "array:1";
        QTest::newRow("two picture addresses")
            << QByteArray(kImageVersion) << int(OutputOverride::TwoAddresses) << "succeeded"
            << "array:2";
        QTest::newRow("empty array")
            << QByteArray(kImageVersion) << int(OutputOverride::EmptyArray) << "succeeded"
            << "array:0";
        QTest::newRow("empty string")
            << QByteArray(kCloneVoice) << int(OutputOverride::EmptyString) << "succeeded"
            << "string:";
        QTest::newRow("null output")
            << QByteArray(kSampleVoice) << int(OutputOverride::Null) << "succeeded"
            << "null";
        // The output stays as usual and only the spelling of the status changes, for clients that
        // compare the status with regard to case.
        QTest::newRow("status written Succeeded")
            << QByteArray(kCloneVoice) << int(OutputOverride::None) << "Succeeded"
            << "string:wav";
    }

    void outputOverrides() {
        QFETCH(QByteArray, version);
        QFETCH(int, override);
        QFETCH(QString, finalStatus);
        QFETCH(QString, expectedShape);
        server->SetStepMs(0);
        server->SetOutputOverride(static_cast<OutputOverride>(override));
        server->SetFinalStatusText(finalStatus);
        // The input has both "prompt" and "text", so that one body suits the picture version and
        // both speech versions used in the rows.
        const QString id =
            Post("/v1/predictions", "{\"version\": \"" + version +
                                        "\", \"input\": {\"prompt\": \"x\", \"text\": \"x\"}}")
                .json()
                .value("id")
                .toString();
        const QJsonObject p = Get("/v1/predictions/" + id).json();
        QCOMPARE(p.value("status").toString(), finalStatus);
        const QJsonValue output = p.value("output");
        if (expectedShape.startsWith("array:")) {
            QVERIFY(output.isArray());
            const QJsonArray items = output.toArray();
            QCOMPARE(items.size(), expectedShape.mid(6).toInt());
            QStringList addresses;
            for (const QJsonValue& v : items) {
                addresses << v.toString();
                // Overridden addresses must still lead to files, and these are served without a
                // token.
                QCOMPARE(Get(v.toString(), QString()).status, 200);
            }
            // Two equal addresses would shrink this list to one entry while items still has two,
            // so the comparison proves that they differ.
            addresses.removeDuplicates();
            QCOMPARE(addresses.size(), items.size());
        } else if (expectedShape == "null") {
            QVERIFY(output.isNull());
        } else {
            QVERIFY(output.isString());
            QVERIFY(output.toString().endsWith(expectedShape.mid(7)));
        }
    }

    void cancel() {
        const QString id = CreateChat();
        // Cancelled before any poll, so the prediction is still at its beginning. The answer
        // already carries the new status.
        const Reply r = Post("/v1/predictions/" + id + "/cancel", QByteArray());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value("status").toString(), QStringLiteral("canceled"));
        // A later poll must not restart the progress: it finds "canceled" and not "starting".
        QCOMPARE(Get("/v1/predictions/" + id).json().value("status").toString(),
                 QStringLiteral("canceled"));
    }

    // The account's list: newest first in pages, "next" to the older and "previous" back
    // to the newer page, the web's predictions among them, and removed data said so.
    void accountListInCursorPages() {
        // Two entries to a page and three predictions give one full page and one page with a
        // single entry, the least that needs both links.
        server->SetListPageSize(2);
        QStringList ids; // oldest first
        for (int minute = 1; minute <= 3; ++minute) {
            AccountPrediction made;
            // The minute is the only difference, from 10:01 to 10:03, so ids[2] is the newest. The
            // pattern has room for one digit, which limits the loop to 9.
            made.createdAt = QStringLiteral("2026-01-02T10:0%1:00.000Z").arg(minute);
            // Only the oldest entry has its data removed, which puts it alone on the second page.
            made.dataRemoved = minute == 1;
            ids << server->AddAccountPrediction(made);
        }
        // The links are whole addresses; the fixture's client takes a path and a query.
        auto local = [](const QString& link) {
            const QUrl url(link);
            // FullyEncoded keeps percent escapes in the cursor. Decoding them here could change
            // the query before it is sent back to the server.
            return url.path() + QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        };
        auto idsOf = [](const QJsonObject& page) {
            QStringList found;
            for (const QJsonValue& entry : page.value(QStringLiteral("results")).toArray())
                found << entry.toObject().value(QStringLiteral("id")).toString();
            return found;
        };
        const QJsonObject first = Get(QStringLiteral("/v1/predictions")).json();
        // The extra parentheses are needed: braces do not protect a comma from the preprocessor,
        // so QCOMPARE would otherwise see three arguments.
        QCOMPARE(idsOf(first), (QStringList{ids[2], ids[1]}));
        // The first page must write "previous" as an explicit null, since isNull() is false for a
        // missing key. The same holds for "next" on the last page.
        QVERIFY(first.value(QStringLiteral("previous")).isNull());
        const QJsonObject entry = first.value(QStringLiteral("results")).toArray()[0].toObject();
        QCOMPARE(entry.value(QStringLiteral("source")).toString(), QStringLiteral("web"));
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("succeeded"));
        const QString next = first.value(QStringLiteral("next")).toString();
        QVERIFY2(next.startsWith(server->BaseUrl() + QStringLiteral("/v1/predictions?cursor=")),
                 qPrintable(next));

        const QJsonObject second = Get(local(next)).json();
        QCOMPARE(idsOf(second), QStringList{ids[0]});
        QVERIFY(second.value(QStringLiteral("next")).isNull());
        const QJsonObject removed = second.value(QStringLiteral("results")).toArray()[0].toObject();
        QCOMPARE(removed.value(QStringLiteral("data_removed")).toBool(), true);
        QVERIFY(removed.value(QStringLiteral("output")).isNull());
        // Going back from the second page must give the full first page again, in the same order.
        QCOMPARE(idsOf(Get(local(second.value(QStringLiteral("previous")).toString())).json()),
                 (QStringList{ids[2], ids[1]}));
        // Unlike the media files, the list needs a token.
        QCOMPARE(Get(QStringLiteral("/v1/predictions"), QString()).status, 401);
    }

    // A prediction kept "processing" for a number of polls, then done; and files of its own.
    void processingForChosenPollsWithFilesOfItsOwn() {
        // The number of "processing" polls is now set directly: one "starting", three
        // "processing", and the fifth poll sees the end.
        server->SetProcessingPolls(3);
        server->SetDistinctFiles(true);
        const QString id = CreateChat();
        QStringList statuses;
        for (int poll = 0; poll < 5; ++poll)
            statuses << Get("/v1/predictions/" + id).json().value("status").toString();
        QCOMPARE(statuses, (QStringList{"starting", "processing", "processing", "processing",
                                        "succeeded"}));
        const QByteArray mine = server->ServedFile(id, QStringLiteral("out-0.png"));
        // The file's bytes contain the prediction's id, so a client that mixes up the files of two
        // predictions can be caught by their content.
        QVERIFY(mine.contains(id.toUtf8()));
        QCOMPARE(QByteArray::fromStdString(Get("/files/" + id + "/out-0.png").body), mine);
    }
};

// No GUI application is needed, as QImage decodes pictures without a display. The moc output is
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(StandinTest)
#include "tst_standin.moc"
