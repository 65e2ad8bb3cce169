// The stand-in service, driven over real HTTP and HTTPS with an independent client.

#include "standin_server.h"

#include <httplib.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <memory>
#include <thread>

using namespace larkspan::standin;

Q_DECLARE_METATYPE(Fault)

namespace {

const QString kToken = QStringLiteral("r8_test_token");
const QString kNoCredit = QStringLiteral("r8_no_credit_token");
const char kImageVersion[] = "ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4";
const char kSampleVoice[] = "b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787";
const char kCloneVoice[] = "684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e";

QByteArray Fixture(const QString& name) {
    QFile f(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject Object(const std::string& body) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

struct Reply {
    bool ok = false; // an HTTP answer arrived whole
    int status = 0;
    std::string body;
    std::string contentType;
    QJsonObject json() const { return Object(body); }
};

} // namespace

class StandinTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<StandinServer> server;

    std::unique_ptr<httplib::Client> Client(int readTimeoutSec = 30) const {
        auto c = std::make_unique<httplib::Client>(server->BaseUrl().toStdString());
        c->set_ca_cert_path(LARKSPAN_TEST_CERT_DIR "/ca.pem");
        c->enable_server_certificate_verification(true);
        c->set_connection_timeout(10);
        c->set_read_timeout(readTimeoutSec);
        return c;
    }

    static Reply Convert(const httplib::Result& r) {
        Reply reply;
        if (r) {
            reply.ok = true;
            reply.status = r->status;
            reply.body = r->body;
            reply.contentType = r->get_header_value("Content-Type");
        }
        return reply;
    }

    Reply Post(const QString& path, const QByteArray& body,
               const QString& authorization = QStringLiteral("Token ") + kToken) const {
        httplib::Headers headers;
        if (!authorization.isNull()) {
            headers.emplace("Authorization", authorization.toStdString());
        }
        return Convert(
            Client()->Post(path.toStdString(), headers, body.toStdString(), "application/json"));
    }

    Reply Get(const QString& pathOrUrl,
              const QString& authorization = QStringLiteral("Token ") + kToken) const {
        httplib::Headers headers;
        if (!authorization.isNull()) {
            headers.emplace("Authorization", authorization.toStdString());
        }
        const QUrl url(pathOrUrl);
        const QString path = url.isRelative() ? pathOrUrl : url.path();
        return Convert(Client()->Get(path.toStdString(), headers));
    }

    QString CreateChat(const QString& prompt = QStringLiteral("Hi")) const {
        const Reply r = Post(QStringLiteral("/v1/models/meta/meta-llama-3-8b/predictions"),
                             "{\"input\": {\"prompt\": \"" + prompt.toUtf8() + "\"}}");
        return r.json().value(QStringLiteral("id")).toString();
    }

private slots:
    void init() {
        server = std::make_unique<StandinServer>();
        server->SetToken(kToken);
        server->SetNoCreditToken(kNoCredit);
        QVERIFY2(server->Start(Scheme::Https, QStringLiteral(LARKSPAN_TEST_CERT_DIR)),
                 qPrintable(server->LastError()));
    }

    void cleanup() { server.reset(); }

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
        QTest::newRow("no credit") << "Token " + kNoCredit << 402 << 200 << "Insufficient credit";
    }

    void authorization() {
        QFETCH(QString, authorization);
        QFETCH(int, createStatus);
        QFETCH(int, fetchStatus);
        QFETCH(QString, title);
        const QString existing = CreateChat();
        QVERIFY(!existing.isEmpty());

        const Reply created = Post(QStringLiteral("/v1/predictions"),
                                   QByteArray("{\"version\": \"") + kImageVersion +
                                       "\", \"input\": {\"prompt\": \"x\"}}",
                                   authorization);
        QCOMPARE(created.status, createStatus);
        const Reply fetched = Get("/v1/predictions/" + existing, authorization);
        QCOMPARE(fetched.status, fetchStatus);
        if (!title.isEmpty()) {
            QCOMPARE(created.contentType, std::string("application/problem+json"));
            QCOMPARE(created.json().value("title").toString(), title);
            QCOMPARE(created.json().value("status").toInt(), createStatus);
            QVERIFY(!created.json().value("detail").toString().isEmpty());
        }
        if (createStatus == 401) {
            QCOMPARE(
                QByteArray::fromStdString(created.body),
                QByteArray("{\"title\":\"Unauthenticated\",\"detail\":\"You did not pass a valid "
                           "authentication token\",\"status\":401}"));
        }
    }

    // For demonstrations any token passes, but a missing or empty one still does not.
    void acceptAnyToken() {
        server->SetAcceptAnyToken(true);
        const QByteArray body =
            QByteArray("{\"version\": \"") + kImageVersion + "\", \"input\": {\"prompt\": \"x\"}}";
        QCOMPARE(Post("/v1/predictions", body, "Token made-up").status, 201);
        QCOMPARE(Post("/v1/predictions", body, "Bearer made-up").status, 201);
        QCOMPARE(Post("/v1/predictions", body, "Token ").status, 401);
        QCOMPARE(Post("/v1/predictions", body, "made-up").status, 401);
        QCOMPARE(Post("/v1/predictions", body, QString()).status, 401);
        QCOMPARE(Post("/v1/predictions", body, "Token " + kNoCredit).status, 402);
    }

    void refusedRequests_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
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
        QTest::newRow("version without input")
            << "POST"
            << "/v1/predictions" << QByteArray("{\"version\": \"") + kImageVersion + "\"}" << 422
            << "Input validation failed";
        QTest::newRow("unknown model")
            << "POST"
            << "/v1/models/nobody/nothing/predictions"
            << QByteArray("{\"input\": {\"prompt\": \"x\"}}") << 404 << QString();
        QTest::newRow("unknown prediction")
            << "GET"
            << "/v1/predictions/aaaaaaaaaaaaaaaaaaaaaaaaaa" << QByteArray() << 404 << QString();
        QTest::newRow("unknown path") << "GET"
                                      << "/v2/anything" << QByteArray() << 404 << QString();
    }

    void refusedRequests() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, title);
        const Reply r = method == "POST" ? Post(path, body) : Get(path);
        QCOMPARE(r.status, status);
        QCOMPARE(r.contentType, std::string("application/problem+json"));
        const QJsonObject problem = r.json();
        QCOMPARE(problem.value("status").toInt(), status);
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
        QVERIFY2(QRegularExpression("^[a-z0-9]{26}$").match(id).hasMatch(), qPrintable(id));
        QCOMPARE(p.value("status").toString(), QStringLiteral("starting"));
        QCOMPARE(p.value("version").toString(), QString::fromLatin1(kImageVersion));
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
        QCOMPARE(urls.value("get").toString(), server->BaseUrl() + "/v1/predictions/" + id);
        QCOMPARE(urls.value("cancel").toString(),
                 server->BaseUrl() + "/v1/predictions/" + id + "/cancel");
        QVERIFY(urls.value("web").toString().startsWith(server->BaseUrl()));

        const QList<RecordedRequest> requests = server->Requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/v1/predictions"));
        QCOMPARE(requests[0].body, body);
        QCOMPARE(requests[0].header("authorization"), "Token " + kToken.toUtf8());
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!requests[0].hasHeader("X-Not-Sent"));

        const QList<PredictionInfo> predictions = server->Predictions();
        QCOMPARE(predictions.size(), 1);
        QCOMPARE(predictions[0].id, id);
        QCOMPARE(predictions[0].kind, ModelKind::Image);
        QCOMPARE(predictions[0].polls, 0);
    }

    // Polls see the chat answer grow token by token, then the end.
    void chatStreamsTokens() {
        server->SetChatTokens({QStringLiteral("Hel"), QStringLiteral("lo"), QStringLiteral("!")});
        const QString id = CreateChat();
        QStringList statuses;
        QStringList texts;
        for (int i = 0; i < 6; ++i) {
            const QJsonObject p = Get("/v1/predictions/" + id).json();
            statuses << p.value("status").toString();
            const QJsonValue output = p.value("output");
            QString text = output.isNull() ? QStringLiteral("null") : QString();
            for (const QJsonValue& token : output.toArray()) {
                text += token.toString();
            }
            texts << text;
        }
        QCOMPARE(statuses, QStringList({"starting", "processing", "processing", "processing",
                                        "succeeded", "succeeded"}));
        QCOMPARE(texts, QStringList({"null", "Hel", "Hello", "Hello!", "Hello!", "Hello!"}));
        QCOMPARE(server->Predictions().value(0).polls, 6);
    }

    void stepTiming_data() {
        QTest::addColumn<int>("stepPolls");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("a step every poll")
            << 1 << -1 << QStringList({"starting", "processing", "succeeded"});
        QTest::newRow("a step every second poll")
            << 2 << -1
            << QStringList({"starting", "starting", "processing", "processing", "succeeded"});
        QTest::newRow("no step time: done at the first poll")
            << 1 << 0 << QStringList({"succeeded", "succeeded"});
        QTest::newRow("a step an hour: still starting")
            << 1 << 3600000 << QStringList({"starting", "starting", "starting"});
    }

    void stepTiming() {
        QFETCH(int, stepPolls);
        QFETCH(int, stepMs);
        QFETCH(QStringList, statuses);
        server->SetStepPolls(stepPolls);
        if (stepMs >= 0) {
            server->SetStepMs(stepMs);
        }
        const Reply created =
            Post("/v1/predictions", QByteArray("{\"version\": \"") + kCloneVoice +
                                        "\", \"input\": {\"text\": \"x\", \"speaker\": \"y\"}}");
        const QString id = created.json().value("id").toString();
        QStringList seen;
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            seen << Get("/v1/predictions/" + id).json().value("status").toString();
        }
        QCOMPARE(seen, statuses);
    }

    // A prompt with the trigger word ends "failed" with an error text.
    void failureTrigger() {
        server->SetFailTrigger(QStringLiteral("break it"));
        const QString ok = CreateChat(QStringLiteral("please do not Break It"));
        const QString failing = CreateChat(QStringLiteral("please break it now"));
        QStringList statuses;
        QJsonObject last;
        for (int i = 0; i < 3; ++i) {
            last = Get("/v1/predictions/" + failing).json();
            statuses << last.value("status").toString();
        }
        QCOMPARE(statuses, QStringList({"starting", "processing", "failed"}));
        QVERIFY(last.value("output").isNull());
        QVERIFY(last.value("error").toString().contains('\n'));
        // The JSON text carries the line break escaped, as the service writes it.
        QVERIFY(Get("/v1/predictions/" + failing).body.find("\\n") != std::string::npos);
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
        const QByteArray image = QByteArray("{\"version\": \"") + kImageVersion + "\", ";
        QTest::newRow("image version: PNG")
            << "/v1/predictions" << image + "\"input\": {\"prompt\": \"A cat\"}}"
            << "array"
            << "sample.png"
            << "image/png";
        QTest::newRow("image version asked for WebP")
            << "/v1/predictions" << image + "\"input\": {\"prompt\": \"A cat as WebP\"}}"
            << "array"
            << "sample.webp"
            << "image/webp";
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
        server->SetStepMs(0);
        const QString id = Post(path, body).json().value("id").toString();
        QVERIFY(!id.isEmpty());
        const QJsonObject p = Get("/v1/predictions/" + id).json();
        QCOMPARE(p.value("status").toString(), QStringLiteral("succeeded"));
        const QJsonValue output = p.value("output");
        QString address;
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
        QVERIFY2(address.startsWith(server->BaseUrl() + "/files/" + id + "/"), qPrintable(address));

        // Files are served without a token, and they are the real media files.
        const Reply file = Get(address, QString());
        QCOMPARE(file.status, 200);
        QCOMPARE(QString::fromStdString(file.contentType), contentType);
        const QByteArray bytes = QByteArray::fromStdString(file.body);
        QCOMPARE(bytes, Fixture(fixture));
        if (contentType.startsWith("image/")) {
            QImage picture;
            QVERIFY(picture.loadFromData(bytes));
            QVERIFY(!picture.isNull());
        }
    }

    void mediaFixturesAreWellFormed() {
        const QByteArray wav = Fixture("sample.wav");
        QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
        const QByteArray mp4 = Fixture("sample.mp4");
        QCOMPARE(mp4.mid(4, 4), QByteArray("ftyp"));
        QVERIFY(mp4.contains("moov") && mp4.contains("mdat"));
        QImage webp;
        QVERIFY(webp.loadFromData(Fixture("sample.webp"), "WEBP"));
        QCOMPARE(webp.size(), QSize(64, 64));
    }

    void unknownFile() {
        const QString id = CreateChat();
        QCOMPARE(Get("/files/" + id + "/output.wav", QString()).status, 404);
        QCOMPARE(Get("/files/nothing/out-0.png", QString()).status, 404);
    }

    // Outputs and statuses on demand, for clients' edge cases.
    void outputOverrides_data() {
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
                QCOMPARE(Get(v.toString(), QString()).status, 200);
            }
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
        const Reply r = Post("/v1/predictions/" + id + "/cancel", QByteArray());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().value("status").toString(), QStringLiteral("canceled"));
        QCOMPARE(Get("/v1/predictions/" + id).json().value("status").toString(),
                 QStringLiteral("canceled"));
    }

    // Faults that change what arrives, observed by a client that reads the whole answer.
    void faultsOnTheAnswer_data() {
        QTest::addColumn<int>("route");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("check");
        Fault wrong{FaultKind::WrongStatus};
        wrong.status = 200;
        QTest::newRow("create answered 200") << int(Route::Create) << wrong << 200 << "prediction";
        Fault failing{FaultKind::WrongStatus};
        QTest::newRow("fetch answered 500") << int(Route::Fetch) << failing << 500 << "prediction";
        QTest::newRow("invalid JSON")
            << int(Route::Fetch) << Fault{FaultKind::InvalidJson} << 200 << "invalid";
        Fault deep{FaultKind::DeepJson};
        QTest::newRow("a million levels deep") << int(Route::Fetch) << deep << 200 << "deep";
        Fault huge{FaultKind::HugeBody};
        huge.bytes = 48ll * 1024 * 1024;
        QTest::newRow("huge body") << int(Route::Fetch) << huge << 200 << "huge";
        Fault trickle{FaultKind::Trickle};
        trickle.chunkBytes = 64;
        trickle.delayMs = 5;
        QTest::newRow("slow trickle") << int(Route::Fetch) << trickle << 200 << "prediction";
        Fault delay{FaultKind::Delay};
        delay.delayMs = 300;
        QTest::newRow("delayed") << int(Route::Any) << delay << 200 << "delayed";
    }

    void faultsOnTheAnswer() {
        QFETCH(int, route);
        QFETCH(Fault, fault);
        QFETCH(int, status);
        QFETCH(QString, check);
        server->SetStepMs(3600000); // every fetch sees the same state
        const QString id = CreateChat();
        const QByteArray normal = QByteArray::fromStdString(Get("/v1/predictions/" + id).body);
        server->SetFault(static_cast<Route>(route), fault);
        QElapsedTimer clock;
        clock.start();
        const Reply r = static_cast<Route>(route) == Route::Create
                            ? Post("/v1/models/meta/meta-llama-3-8b/predictions",
                                   "{\"input\": {\"prompt\": \"x\"}}")
                            : Get("/v1/predictions/" + id);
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
            QVERIFY(clock.elapsed() >= 290);
        }
        if (check == "invalid") {
            QVERIFY(error.error != QJsonParseError::NoError);
            QVERIFY(normal.startsWith(body));
            QVERIFY(body.size() < normal.size());
        }
        if (check == "deep") {
            QCOMPARE(body.size(), 2000000);
            QVERIFY(body.startsWith("[[[[") && body.endsWith("]]]]"));
            QCOMPARE(body.count('['), 1000000);
        }
        if (check == "huge") {
            QCOMPARE(body.size(), 48ll * 1024 * 1024);
            QVERIFY(error.error == QJsonParseError::NoError);
            QCOMPARE(doc.object().value("status").toString(), QStringLiteral("processing"));
        }
    }

    // Faults that cut the answer short: the client sees a broken transfer.
    void faultsThatBreakTheTransfer_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("readTimeoutSec");
        QTest::newRow("reset mid-body") << Fault{FaultKind::ResetMidBody} << 30;
        Fault stall{FaultKind::Stall};
        stall.delayMs = 120000;
        QTest::newRow("stalled mid-body") << stall << 1;
    }

    void faultsThatBreakTheTransfer() {
        QFETCH(Fault, fault);
        QFETCH(int, readTimeoutSec);
        server->SetStepMs(0);
        const QString id = Post("/v1/predictions", QByteArray("{\"version\": \"") + kImageVersion +
                                                       "\", \"input\": {\"prompt\": \"x\"}}")
                               .json()
                               .value("id")
                               .toString();
        const QString address =
            Get("/v1/predictions/" + id).json().value("output").toArray().at(0).toString();
        server->SetFault(Route::File, fault);
        const std::string path = QUrl(address).path().toStdString();
        std::string received;
        const httplib::Result r =
            Client(readTimeoutSec)->Get(path, [&](const char* data, size_t length) {
                received.append(data, length);
                return true;
            });
        QVERIFY(!r);
        const QByteArray png = Fixture("sample.png");
        QCOMPARE(qsizetype(received.size()), png.size() / 2);
        QVERIFY(png.startsWith(QByteArray::fromStdString(received)));
    }

    void faultCountAndRoutes() {
        Fault once{FaultKind::WrongStatus};
        once.status = 503;
        once.count = 1;
        server->SetFault(Route::Fetch, once);
        const QString id = CreateChat(); // a create is not a fetch: untouched
        QVERIFY(!id.isEmpty());
        QCOMPARE(Get("/v1/predictions/" + id).status, 503);
        QCOMPARE(Get("/v1/predictions/" + id).status, 200);

        Fault always{FaultKind::WrongStatus};
        always.status = 502;
        server->SetFault(Route::Fetch, always);
        QCOMPARE(Get("/v1/predictions/" + id).status, 502);
        QCOMPARE(Get("/v1/predictions/" + id).status, 502);
        server->ClearFaults();
        QCOMPARE(Get("/v1/predictions/" + id).status, 200);
    }

    // While refusing, connections fail; afterwards the same address serves again, with
    // the predictions it knew.
    void refusingConnections() {
        const QString base = server->BaseUrl();
        const QString id = CreateChat();
        QVERIFY(server->SetRefusing(true));
        const httplib::Result refused = Client()->Get("/v1/predictions/" + id.toStdString());
        QVERIFY(!refused);
        QCOMPARE(refused.error(), httplib::Error::Connection);
        QVERIFY(server->SetRefusing(false));
        QCOMPARE(server->BaseUrl(), base);
        QCOMPARE(Get("/v1/predictions/" + id).status, 200);
    }

    // Stopping ends an answer that is being held back, instead of waiting for it.
    void stopEndsHeldAnswers() {
        Fault held{FaultKind::Delay};
        held.delayMs = 600000;
        server->SetFault(Route::Fetch, held);
        const QString id = CreateChat();
        std::thread client([&] { Get("/v1/predictions/" + id); });
        QTRY_COMPARE_WITH_TIMEOUT(server->RequestCount(), 2, 20000);
        QElapsedTimer clock;
        clock.start();
        server->Stop();
        client.join();
        QVERIFY(!server->IsRunning());
        QVERIFY2(clock.elapsed() < 60000, "Stop waited for the held answer");
    }

    void plainHttpAndIpv6_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("http on 127.0.0.1") << int(Scheme::Http) << "127.0.0.1"
                                           << "http://127.0.0.1:";
        QTest::newRow("https on ::1") << int(Scheme::Https) << "::1"
                                      << "https://[::1]:";
    }

    void plainHttpAndIpv6() {
        QFETCH(int, scheme);
        QFETCH(QString, host);
        QFETCH(QString, prefix);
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
        QVERIFY(!other.Start(Scheme::Https, QStringLiteral("/nonexistent")));
        QVERIFY(!other.LastError().isEmpty());
        QVERIFY(!other.IsRunning());
        QVERIFY(!other.Start(Scheme::Http, QString(), QStringLiteral("127.0.0.1"), server->Port()));
    }

    // --- the maker's service ----------------------------------------------------------------

    void makerFormFieldsArriveDecodedInOrder() {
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
        QCOMPARE(posts[0].rawBody, QByteArray::fromStdString(body));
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
        QVERIFY(posts[0].hasField("empty"));
        QVERIFY(!posts[0].hasField("guid"));
        QCOMPARE(posts[0].field("odd"), QStringLiteral("a&b=c +%"));
    }

    void makerAnswers() {
        auto post = [&](const char* path) {
            const httplib::Result r =
                Client()->Post(path, "cmd=x", "application/x-www-form-urlencoded");
            return r ? QByteArray::fromStdString(r->body) : QByteArray("(no answer)");
        };
        // The default update answer names the program's own version on the usual lines.
        const QList<QByteArray> lines = post("/php/check2.php").split('\n');
        QCOMPARE(lines.value(0), QByteArray("<version>1.7</version>\r"));
        QCOMPARE(lines.value(1), "<url>" + server->BaseUrl().toUtf8() + "/download/</url>\r");
        QCOMPARE(lines.value(2), QByteArray("\r"));
        QCOMPARE(lines.value(3), QByteArray("<result>0</result>\r"));
        QCOMPARE(lines.value(5), QByteArray("<important></important>\r"));
        QCOMPARE(post("/php/feedback.php"), QByteArray("OK"));

        server->SetCheckAnswer("ERROR: no such product");
        server->SetFeedbackAnswer("ok\r\n");
        QCOMPARE(post("/php/check2.php"), QByteArray("ERROR: no such product"));
        QCOMPARE(post("/php/feedback.php"), QByteArray("ok\r\n"));
        QCOMPARE(StandinServer::CheckAnswer("1.8", "https://x/dl", "1", "Please update"),
                 QByteArray("<version>1.8</version>\r\n<url>https://x/dl</url>\r\n\r\n"
                            "<result>1</result>\r\n\r\n<important>Please update</important>\r\n"));

        Fault down{FaultKind::WrongStatus};
        down.status = 500;
        server->SetFault(Route::Feedback, down);
        const httplib::Result failed = Client()->Post("/php/feedback.php", "cmd=feedback",
                                                      "application/x-www-form-urlencoded");
        QVERIFY(failed);
        QCOMPARE(failed->status, 500);
        QCOMPARE(server->MakerRequests().size(), 5);
    }
};

QTEST_GUILESS_MAIN(StandinTest)
#include "tst_standin.moc"
