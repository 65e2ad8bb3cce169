// The stand-in's model catalogue read through the catalogue's own client over HTTP on
// loopback: what the window's Models page gets.
#include "tst_catalog_standin.h"

#include "catalog/catalog_client.h"
#include "catalog/form_input.h"
#include "replicate/curl_transport.h"
#include "standin_server.h"

#include <QTest>

using namespace larkspan;
using namespace larkspan::standin;

namespace {

const QString kToken = QStringLiteral("r8_catalog_token");

// One test's own server, transport and client. The client is declared last, so it is destroyed
// before the transport it was made with and the server it asks.
struct Service {
    StandinServer server;
    CurlTransport transport;
    std::unique_ptr<CatalogClient> client;

    Service() {
        // The token is set before the server starts, so it is in place for the first request.
        server.SetToken(kToken);
        // A failed start leaves `client` null. A QVERIFY here would return from the constructor
        // alone and let the test go on, so the tests check the pointer themselves before they use
        // it.
        if (server.Start(Scheme::Http))
            client = std::make_unique<CatalogClient>(transport, server.BaseUrl(), kToken);
    }
};

// Names in form order, so that one comparison checks which fields there are and how they are
// sorted.
QStringList FieldNames(const ModelForm& form) {
    QStringList names;
    for (const FormField& field : form.fields)
        names.append(field.name);
    return names;
}

} // namespace

void CatalogStandinTest::searchFindsThePictureModel() {
    Service service;
    QVERIFY(service.client);
    const CatalogListing listing = service.client->Search(QStringLiteral("picture"));
    QVERIFY2(listing.problem.isEmpty(), qPrintable(listing.problem));
    // A failed QCOMPARE returns from the slot, so the size check also guards the index 0 below.
    QCOMPARE(listing.models.size(), 1);
    const ModelSummary& painter = listing.models[0];
    QCOMPARE(painter.FullName(), QStringLiteral("standin/pixel-painter"));
    QCOMPARE(painter.runCount, QStringLiteral("4113902"));
    // The expected address is built from the running server's base address, as the cover is served
    // by that same server.
    QCOMPARE(painter.coverUrl, service.server.BaseUrl() + "/covers/pixel-painter.png");
    QCOMPARE(listing.collections.size(), 1);
    // Has to come before the next search, which would then be the last request recorded.
    QCOMPARE(service.server.Requests().last().path, QByteArray("/v1/search?query=picture"));
    QVERIFY(service.client->Search(QStringLiteral("nothing-like-it")).models.isEmpty());
}

void CatalogStandinTest::pictureModelForm() {
    Service service;
    QVERIFY(service.client);
    const ModelDetails details =
        service.client->Model(QStringLiteral("standin"), QStringLiteral("pixel-painter"));
    QVERIFY2(details.problem.isEmpty() && details.form.hasSchema, qPrintable(details.form.problem));
    QCOMPARE(FieldNames(details.form),
             QStringList({"prompt", "aspect_ratio", "num_outputs", "guidance", "seed", "image",
                          "output_format", "disable_safety_checker"}));
    // Index 1 is `aspect_ratio`, as the list of names above has just established.
    QCOMPARE(details.form.fields[1].choices.size(), 11);
    QCOMPARE(details.output, OutputKind::Files);
    QCOMPARE(details.summary.versionId.size(), 64);
    // Values stand in the order of the form's fields: index 0 is `prompt` and index 2 is
    // `num_outputs`.
    FormValues values = DefaultValues(details.form);
    values[0].text = QStringLiteral("a red fox");
    values[2].text = QStringLiteral("2");
    QString problem;
    const QString input = InputJson(details.form, values, problem);
    QVERIFY(problem.isEmpty());
    // Two of the eight fields were changed and two are sent; the other six, still at their
    // defaults, are left out. The text "2" becomes a bare JSON number because of the field's kind.
    QCOMPARE(input, QStringLiteral(R"({"prompt":"a red fox","num_outputs":2})"));
}

void CatalogStandinTest::languageModelIsRunByName() {
    Service service;
    QVERIFY(service.client);
    const ModelDetails details =
        service.client->Model(QStringLiteral("standin"), QStringLiteral("talkative-8b"));
    QVERIFY(details.form.hasSchema);
    // An empty version id is what makes the address below name the model: with an id,
    // PredictionAddress gives the common `/v1/predictions` instead.
    QVERIFY(details.summary.versionId.isEmpty());
    QCOMPARE(details.output, OutputKind::GrowingText);
    QCOMPARE(PredictionAddress(service.server.BaseUrl(), details.summary.owner,
                               details.summary.name, details.summary.versionId),
             service.server.BaseUrl() + "/v1/models/standin/talkative-8b/predictions");
}

void CatalogStandinTest::everyTypeModelHasEveryKind() {
    Service service;
    QVERIFY(service.client);
    const ModelDetails details =
        service.client->Model(QStringLiteral("standin"), QStringLiteral("every-type"));
    QVERIFY2(details.form.hasSchema, qPrintable(details.form.problem));
    QList<FieldKind> kinds;
    for (const FormField& field : details.form.fields)
        kinds.append(field.kind);
    // Comparing whole lists checks number, order and kind together. Text and Boolean stand twice:
    // the second Text is the multi-line one checked next.
    QCOMPARE(kinds, (QList<FieldKind>{FieldKind::Text, FieldKind::Text, FieldKind::File,
                                      FieldKind::WholeNumber, FieldKind::Number,
                                      FieldKind::Boolean, FieldKind::Choice, FieldKind::TextList,
                                      FieldKind::FileList, FieldKind::Json,
                                      FieldKind::Boolean}));
    QVERIFY(details.form.fields[1].multiLine);
    QCOMPARE(details.output, OutputKind::Tree);
    const ModelDetails speaker =
        service.client->Model(QStringLiteral("standin"), QStringLiteral("speaker"));
    QCOMPARE(speaker.output, OutputKind::Files);
}

void CatalogStandinTest::brokenSchemaSaysWhy() {
    Service service;
    QVERIFY(service.client);
    const ModelDetails details =
        service.client->Model(QStringLiteral("standin"), QStringLiteral("broken-schema"));
    // The answer itself was readable, so its own problem stays empty and the fault is found in the
    // form's problem. A model that does not exist, as at the end of this test, fills the answer's
    // problem instead.
    QVERIFY(details.problem.isEmpty());
    QVERIFY(!details.form.hasSchema);
    QCOMPARE(FormProblemMessage(details.form.problem),
             QStringLiteral("This model's form could not be read: property \"x\": a $ref loop"));
    QCOMPARE(service.client->Model(QStringLiteral("standin"), QStringLiteral("none")).problem,
             QStringLiteral("The service answered 404. The requested resource could not be found."));
}

void CatalogStandinTest::collections() {
    Service service;
    QVERIFY(service.client);
    const CatalogListing all = service.client->Collections();
    QVERIFY2(all.problem.isEmpty(), qPrintable(all.problem));
    // The list of collections fills `collections`, while asking for one collection by name fills
    // `models`.
    QCOMPARE(all.collections.size(), 3);
    const CatalogListing speech = service.client->Collection(QStringLiteral("speech"));
    QCOMPARE(speech.models.size(), 1);
    QCOMPARE(speech.models[0].FullName(), QStringLiteral("standin/speaker"));
}

void CatalogStandinTest::tokenIsRequired() {
    Service service;
    QVERIFY(service.client);
    // A second client on the same transport and server, differing in its token alone, so a 401 can
    // come from nothing else. Just the start of the message is compared, which leaves the rest of
    // its wording free.
    CatalogClient stranger(service.transport, service.server.BaseUrl(), QStringLiteral("other"));
    QVERIFY(stranger.Search(QStringLiteral("picture")).problem.startsWith("The service answered 401."));
}

QTEST_GUILESS_MAIN(CatalogStandinTest)
