// The flat JSON tree, the service's answers about models, and the catalogue's requests
// against a server on loopback, the search's fallback included.
#include "catalog/catalog_client.h"
#include "raw_http_server.h"
#include "replicate/curl_transport.h"
#include "schema_fixtures.h"

#include "tst_catalog_answers.h"

#include <QTest>

using namespace larkspan;
using namespace larkspan::test;

// Lets the enum be stored in a QVariant, which is how QTest passes data columns to QFETCH.
Q_DECLARE_METATYPE(larkspan::JsonTree::ParseResult)

namespace {

// Reduces a listing to "owner/name" texts, so one comparison covers both the entries and their
// order.
QStringList Names(const QList<ModelSummary>& models) {
    QStringList names;
    for (const ModelSummary& model : models)
        names.append(model.FullName());
    return names;
}

// Mixes entry shapes on purpose: a model wrapped in "model", one with an empty owner, and one
// given bare with a run count that is text. One collection has no slug. searchAnswer() expects two
// models and one collection to remain.
const QByteArray kSearchAnswer =
    R"({"query":"paint","models":[)"
    R"({"model":{"owner":"acme","name":"painter","description":"Paints","run_count":4113902,)"
    R"("cover_image_url":"https://h/c.webp","latest_version":null},"metadata":{"score":0.9}},)"
    R"({"model":{"owner":"","name":"nameless"}},)"
    R"({"owner":"bare","name":"model","run_count":"many"}],)"
    R"("collections":[{"name":"Text to image","slug":"text-to-image","description":"Pictures"},)"
    R"({"name":"no slug"}],"pages":[{"name":"Guide","href":"https://h/guide"}]})";

} // namespace


void CatalogAnswersTest::jsonTreeParse_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<JsonTree::ParseResult>("result");
    QTest::newRow("object") << QByteArray(R"({"a":[1,"x",null,true]})")
                            << JsonTree::ParseResult::Read;
    // The pair of rows pins the limit: 256 nested arrays are read, and one more is too deep.
    QTest::newRow("256 levels") << QByteArray(256, '[') + QByteArray(256, ']')
                                << JsonTree::ParseResult::Read;
    QTest::newRow("257 levels") << QByteArray(257, '[') + QByteArray(257, ']')
                                << JsonTree::ParseResult::TooDeep;
    // Deep enough to exhaust the stack of a parser that recursed without a limit, so the depth has
    // to be checked while reading.
    QTest::newRow("a million levels") << QByteArray(1000000, '[') + QByteArray(1000000, ']')
                                      << JsonTree::ParseResult::TooDeep;
    // The text starts with one zero and the loop adds kMaxValues - 1 more. With the array itself
    // that makes kMaxValues + 1 values, one over the limit. For a limit of 3 it would be [0,0,0],
    // which is four values.
    QByteArray values = "[0";
    for (int i = 1; i < JsonTree::kMaxValues; ++i)
        values += ",0";
    QTest::newRow("too many values") << values + "]" << JsonTree::ParseResult::TooLarge;
    // A complete value followed by another is refused as a whole; the first one is not kept.
    QTest::newRow("two documents") << QByteArray("{} {}") << JsonTree::ParseResult::NotJson;
    QTest::newRow("empty") << QByteArray() << JsonTree::ParseResult::NotJson;
    // A byte that is never valid in UTF-8, inside a string, does not make the document unreadable.
    QTest::newRow("bad UTF-8 kept out") << QByteArray("\"\xff\"") << JsonTree::ParseResult::Read;
}

void CatalogAnswersTest::jsonTreeParse() {
    QFETCH(QByteArray, json);
    QFETCH(JsonTree::ParseResult, result);
    JsonTree tree;
    QCOMPARE(tree.Parse(json), result);
    // Every result other than Read must leave the tree empty, so no half-read document can be
    // used.
    QCOMPARE(tree.IsEmpty(), result != JsonTree::ParseResult::Read);
}

// Numbers keep the text they were written in: 1.10 does not become 1.1, and the 30-digit value is
// not rounded through a double. The key "z" occurs twice; Member() finds the first, while writing
// and counting keep both.
void CatalogAnswersTest::jsonTreeKeepsNumbersAndOrder() {
    JsonTree tree;
    const QByteArray json = R"({"z":1.10,"a":"1.10","n":-0,"big":123456789012345678901234567890,)"
                            R"("e":1E300,"s":"\"\u00e9\n","x":[{}, []],"z":2})";
    QCOMPARE(tree.Parse(json), JsonTree::ParseResult::Read);
    QVERIFY(tree.IsNumber(tree.Member(JsonTree::kRoot, u"z")));
    QVERIFY(tree.IsString(tree.Member(JsonTree::kRoot, u"a")));
    QCOMPARE(tree.Text(tree.Member(JsonTree::kRoot, u"z")), QStringLiteral("1.10"));
    QCOMPARE(tree.Write(JsonTree::kRoot),
             QString::fromUtf8(R"({"z":1.10,"a":"1.10","n":-0,"big":123456789012345678901234567890,)"
                               R"("e":1E300,"s":"\"é\n","x":[{},[]],"z":2})"));
    // Eight counts both "z" members. The depth of 2 comes from the array "x" and the empty
    // containers inside it.
    QCOMPARE(tree.ChildCount(JsonTree::kRoot), 8);
    QCOMPARE(tree.DepthBelow(JsonTree::kRoot), 2);
}

void CatalogAnswersTest::searchAnswer() {
    const CatalogListing listing = ReadSearchAnswer(kSearchAnswer);
    QVERIFY(listing.problem.isEmpty());
    // The entry with an empty owner is left out, and the wrapped and the bare form are read alike,
    // in the order of the answer.
    QCOMPARE(Names(listing.models), QStringList({"acme/painter", "bare/model"}));
    const ModelSummary& painter = listing.models[0];
    QCOMPARE(painter.description, QStringLiteral("Paints"));
    QCOMPARE(painter.runCount, QStringLiteral("4113902"));
    QCOMPARE(painter.coverUrl, QStringLiteral("https://h/c.webp"));
    // A null latest_version gives an empty version id and does not make the model unusable.
    QVERIFY(painter.versionId.isEmpty());
    QVERIFY2(listing.models[1].runCount.isEmpty(), "a run count that is no number is unknown");
    // The collection without a slug is dropped; the slug is what a later request for the
    // collection is built from.
    QCOMPARE(listing.collections.size(), 1);
    QCOMPARE(listing.collections[0],
             (CollectionSummary{"Text to image", "text-to-image", "Pictures"}));
}

// The same listing type is filled from different keys: "results" for pages of models or of
// collections, "models" for a single collection.
void CatalogAnswersTest::otherListings() {
    QCOMPARE(Names(ReadModelsPage(R"({"next":null,"results":[{"owner":"a","name":"b"}]})").models),
             QStringList{"a/b"});
    QCOMPARE(ReadCollectionsPage(R"({"results":[{"name":"N","slug":"s","description":"D"}]})")
                 .collections,
             (QList<CollectionSummary>{{"N", "s", "D"}}));
    QCOMPARE(Names(ReadCollection(R"({"slug":"s","models":[{"owner":"a","name":"c"}]})").models),
             QStringList{"a/c"});
    // Builds five entries more than the limit, with a comma before each but the first. The reader
    // must stop at kMaxListedEntries and still return what it has.
    QByteArray many = R"({"models":[)";
    for (int i = 0; i < kMaxListedEntries + 5; ++i)
        many += QByteArray(i ? "," : "") + R"({"owner":"o","name":"n)" + QByteArray::number(i) +
                "\"}";
    QCOMPARE(ReadSearchAnswer(many + "]}").models.size(), kMaxListedEntries);
}

void CatalogAnswersTest::unreadableListings_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not JSON") << QByteArray("<html>") << "the answer is not JSON";
    QTest::newRow("an array") << QByteArray("[]") << "the answer is not a JSON object";
    // 300 levels are over the 256 that the tree accepts.
    QTest::newRow("too deep") << QByteArray(300, '[') + QByteArray(300, ']')
                              << "the answer is nested too deeply";
    // An object whose "models" has the wrong type counts as an empty listing, so no problem is
    // expected.
    QTest::newRow("models not an array") << QByteArray(R"({"models":{"owner":"a"}})") << "";
}

void CatalogAnswersTest::unreadableListings() {
    QFETCH(QByteArray, body);
    QFETCH(QString, problem);
    const CatalogListing listing = ReadSearchAnswer(body);
    QCOMPARE(listing.problem, problem);
    QVERIFY(listing.models.isEmpty());
}

// The server gives a usable answer to whatever it is asked, so a single recorded request shows
// that the fallback is not tried after a successful search.
void CatalogAnswersTest::searchAsksTheSearchFirst() {
    RawHttpServer server([](const RawRequest&) { return RawAnswer{200, kSearchAnswer}; });
    CurlTransport transport;
    CatalogClient client(transport, server.Base(), QStringLiteral("tok"));
    const CatalogListing listing = client.Search(QStringLiteral("big cats & dogs"));
    QVERIFY2(listing.problem.isEmpty(), qPrintable(listing.problem));
    QCOMPARE(listing.models.size(), 2);
    const QList<RawRequest> requests = server.Requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    // The target is compared as sent. A bare "&" would begin a second query parameter, so it has
    // to travel as %26, and blanks become %20.
    QCOMPARE(requests[0].target, QByteArray("/v1/search?query=big%20cats%20%26%20dogs"));
    QVERIFY(requests[0].head.contains("\r\nAuthorization: Token tok"));
}

// Only QUERY on /v1/models gets a result here and everything else gets 404, so the model can be
// found solely through the second request.
void CatalogAnswersTest::searchFallsBackToQueryOn404() {
    RawHttpServer server([](const RawRequest& request) {
        if (request.method == "QUERY" && request.target == "/v1/models")
            return RawAnswer{200, R"({"next":null,"previous":null,"results":[)"
                                  R"({"owner":"acme","name":"upscaler","run_count":7}]})"};
        return RawAnswer{404, R"({"title":"Not found","detail":"No search here.","status":404})"};
    });
    CurlTransport transport;
    CatalogClient client(transport, server.Base(), QStringLiteral("tok"));
    const CatalogListing listing = client.Search(QStringLiteral("upscale \u00e9"));
    QVERIFY2(listing.problem.isEmpty(), qPrintable(listing.problem));
    QCOMPARE(Names(listing.models), QStringList{"acme/upscaler"});
    const QList<RawRequest> requests = server.Requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].method, QByteArray("QUERY"));
    // The search text is the whole body, not JSON and not percent-encoded. The accented letter is
    // two bytes in UTF-8, which is why the charset in the header matters.
    QCOMPARE(requests[1].body, QStringLiteral("upscale \u00e9").toUtf8());
    QVERIFY(requests[1].head.contains("\r\nContent-Type: text/plain; charset=utf-8"));
    QVERIFY(requests[1].head.contains("\r\nAuthorization: Token tok"));
}

// A 500 is reported and does not start the fallback, as the single recorded request shows. The
// problem text joins the status and the "detail" of the answer and leaves out its "title".
void CatalogAnswersTest::searchFailureIsAProblemText() {
    RawHttpServer server([](const RawRequest&) {
        return RawAnswer{500, R"({"title":"Internal","detail":"Broken today.","status":500})"};
    });
    CurlTransport transport;
    CatalogClient client(transport, server.Base(), QStringLiteral("tok"));
    QCOMPARE(client.Search(QStringLiteral("x")).problem,
             QStringLiteral("The service answered 500. Broken today."));
    QCOMPARE(server.Requests().size(), 1);
    // The loopback server is also plain http and is accepted in the other tests; a different host
    // over plain http must end in a problem.
    CatalogClient plain(transport, QStringLiteral("http://example.test"), QStringLiteral("tok"));
    QVERIFY2(!plain.Search(QStringLiteral("x")).problem.isEmpty(),
             "the token never goes to a plain-http address elsewhere");
}

// One server plays all the endpoints, chosen by the exact target. An escaping mistake in the
// client therefore ends in the 404 at the bottom.
void CatalogAnswersTest::modelAndCollectionsRequests() {
    RawHttpServer server([](const RawRequest& request) {
        if (request.target == "/v1/models/acme/painter")
            return RawAnswer{200, PaintingModelAnswer()};
        // The object around 300 arrays makes 301 levels, more than the tree reads.
        if (request.target == "/v1/models/acme/deep")
            return RawAnswer{200, "{\"owner\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}"};
        if (request.target == "/v1/collections")
            return RawAnswer{200, R"({"results":[{"name":"T","slug":"t i","description":""}]})"};
        if (request.target == "/v1/collections/t%20i")
            return RawAnswer{200, R"({"slug":"t i","models":[{"owner":"acme","name":"painter"}]})"};
        return RawAnswer{404, "{}"};
    });
    CurlTransport transport;
    CatalogClient client(transport, server.Base(), QStringLiteral("tok"));
    const ModelDetails details = client.Model(QStringLiteral("acme"), QStringLiteral("painter"));
    QVERIFY(details.problem.isEmpty());
    // One field for each of the seven input properties of the painting model.
    QCOMPARE(details.form.fields.size(), 7);
    const ModelDetails deep = client.Model(QStringLiteral("acme"), QStringLiteral("deep"));
    // The refusal appears in the form's problem. The summary still has its name, which must come
    // from the arguments since "owner" in the answer is an array.
    QCOMPARE(deep.form.problem, QStringLiteral("nesting deeper than 32"));
    QCOMPARE(deep.summary.FullName(), QStringLiteral("acme/deep"));
    const CatalogListing collections = client.Collections();
    QCOMPARE(collections.collections.size(), 1);
    // The slug "t i" comes from the previous answer and has to be escaped to t%20i to reach the
    // branch above.
    QCOMPARE(Names(client.Collection(collections.collections[0].slug).models),
             QStringList{"acme/painter"});
    // The body "{}" has no detail, so the text ends after the status, unlike the 500 case above.
    QCOMPARE(client.Model(QStringLiteral("a/.."), QStringLiteral("b")).problem,
             QStringLiteral("The service answered 404."));
    // The slash is escaped so that the owner stays one path segment. The dots are escaped too,
    // although URLs allow them bare, so that ".." cannot be taken as a step up. The last request
    // is already recorded, because the server stores it before answering.
    QCOMPARE(server.Requests().last().target, QByteArray("/v1/models/a%2F%2E%2E/b"));
}

// No widgets are used here, so this variant creates just a QCoreApplication and the test runs
// without a display.
QTEST_GUILESS_MAIN(CatalogAnswersTest)
