// The friendly names of the models the modes name: the preset table, how a field's text
// is read and shown, the cache file, and the lazy fetch against the stand-in on loopback.
#include "tst_model_names.h"

#include "catalog/model_descriptions.h"
#include "catalog/model_names.h"
#include "replicate/curl_transport.h"
#include "standin_server.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace larkspan;
using namespace larkspan::standin;

namespace {

const QString kToken = QStringLiteral("r8_names_token");
const QString kDash = QString::fromUtf8(" \u2014 ");
// It has the form of a version id, 64 lowercase hex digits, but is not in the preset table, so no
// owner/name can be found for it.
const QString kUnknownVersion =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// The stand-in's requests for a model by its name.
int ModelRequests(const StandinServer& server, const QByteArray& path) {
    // Counts by the path alone, whatever the method, so zero means that the model was not asked
    // for in any way.
    int count = 0;
    for (const RecordedRequest& request : server.Requests())
        count += request.path == path ? 1 : 0;
    return count;
}

} // namespace

void ModelNamesTest::labels_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("ownerName");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("toolTip");

    const QString sd = QStringLiteral("stability-ai/stable-diffusion");
    // The line break and the space after it collapse to a single space, which keeps the label on
    // one line.
    QTest::newRow("preset picture version, described")
        << QStringLiteral("ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4")
        << QStringLiteral("A latent text-to-image\n diffusion model") << sd
        << sd + kDash + "A latent text-to-image diffusion model"
        << sd + kDash + "A latent text-to-image diffusion model";
    // Spaces around the id are ignored, and without a description the label is the bare name with
    // no dash after it.
    QTest::newRow("preset speech versions, not yet described")
        << QStringLiteral(" b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787 ")
        << QString() << QStringLiteral("suno-ai/bark") << QStringLiteral("suno-ai/bark")
        << QStringLiteral("suno-ai/bark");
    QTest::newRow("second speech and picture presets")
        << QStringLiteral("684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e")
        << QString() << QStringLiteral("lucataco/xtts-v2") << QStringLiteral("lucataco/xtts-v2")
        << QStringLiteral("lucataco/xtts-v2");
    QTest::newRow("sdxl preset")
        << QStringLiteral("1bfb924045802467cf8869d96b231a12e6aa994abfe37e337c63a4e49a8c6c41")
        << QStringLiteral("SDXL") << QStringLiteral("stability-ai/sdxl")
        << "stability-ai/sdxl" + kDash + "SDXL" << "stability-ai/sdxl" + kDash + "SDXL";
    // With no owner/name the description is not used at all: the label is 0123456789ab, and the
    // tooltip is where the other 52 digits can still be read.
    QTest::newRow("unknown version: first 12 digits, whole id in the tooltip")
        << kUnknownVersion << QStringLiteral("never used") << QString()
        << QStringLiteral("0123456789ab") << kUnknownVersion;
    QTest::newRow("model endpoint of the chat field")
        << QStringLiteral("https://api.replicate.com/v1/models/meta/meta-llama-3-8b/predictions")
        << QStringLiteral("Base Llama 3") << QStringLiteral("meta/meta-llama-3-8b")
        << "meta/meta-llama-3-8b" + kDash + "Base Llama 3"
        << "meta/meta-llama-3-8b" + kDash + "Base Llama 3";
    // The prefix /api before /v1 does not matter, and the dots, dash and underscore are kept as
    // parts of the owner and the name.
    QTest::newRow("endpoint of a loopback base with a path")
        << QStringLiteral("http://127.0.0.1:8080/api/v1/models/o.w-n/na_me.2/predictions")
        << QString() << QStringLiteral("o.w-n/na_me.2") << QStringLiteral("o.w-n/na_me.2")
        << QStringLiteral("o.w-n/na_me.2");
    // The colon and the version after it are cut off, in the label as well as in the tooltip.
    QTest::newRow("owner/name with a version")
        << "black-forest-labs/flux-kontext-pro:" + kUnknownVersion << QString()
        << QStringLiteral("black-forest-labs/flux-kontext-pro")
        << QStringLiteral("black-forest-labs/flux-kontext-pro")
        << QStringLiteral("black-forest-labs/flux-kontext-pro");
    const QString longText = QString(200, QLatin1Char('x'));
    // Of the 200 characters 159 are kept and the ellipsis is added, which makes 160. The name and
    // the dash are not counted in that, and the tooltip is cut in the same way.
    QTest::newRow("long description cut to one short line")
        << QStringLiteral("a/b") << longText << QStringLiteral("a/b")
        << "a/b" + kDash + QString(159, QLatin1Char('x')) + QString::fromUtf8("\u2026")
        << "a/b" + kDash + QString(159, QLatin1Char('x')) + QString::fromUtf8("\u2026");
    // No owner/name is read from this address, so the description d is dropped and the text is
    // shown whole.
    QTest::newRow("other address stands as it is")
        << QStringLiteral("https://example.com/v1/models/a/b") << QStringLiteral("d") << QString()
        << QStringLiteral("https://example.com/v1/models/a/b")
        << QStringLiteral("https://example.com/v1/models/a/b");
    QTest::newRow("short hex is no version")
        << QStringLiteral("abc123") << QString() << QString() << QStringLiteral("abc123")
        << QStringLiteral("abc123");
    // Only lowercase digits make a version id, so this text is shown in full and not cut to 12
    // digits.
    QTest::newRow("uppercase hex is no version id")
        << kUnknownVersion.toUpper() << QString() << QString() << kUnknownVersion.toUpper()
        << kUnknownVersion.toUpper();
    QTest::newRow("empty") << QString() << QString() << QString() << QString() << QString();
}

void ModelNamesTest::labels() {
    QFETCH(QString, text);
    QFETCH(QString, description);
    QFETCH(QString, ownerName);
    QFETCH(QString, shown);
    QFETCH(QString, toolTip);
    // The name is checked apart from the label because the label can hide it: for abc123 only this
    // line shows that no name was read.
    QCOMPARE(ReadModelReference(text).ownerName, ownerName);
    const ModelLabel label = LabelOfModel(text, description);
    QCOMPARE(label.text, shown);
    QCOMPARE(label.toolTip, toolTip);
}

void ModelNamesTest::descriptionFileIsReadDefensively_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries"); // name=description, sorted

    // The raw string holds a JSON escape, not a line break; once read, the break becomes a space,
    // as in a label.
    QTest::newRow("kept entries")
        << QByteArray(R"({"a/b": "First", "c/d": "Second\nline"})")
        << QStringList{"a/b=First", "c/d=Second line"};
    QTest::newRow("not an object") << QByteArray("[1,2]") << QStringList();
    // The text ends inside a string, so nothing is taken from it, not even the part before the
    // damage.
    QTest::newRow("damaged") << QByteArray("{\"a/b\": \"x") << QStringList();
    // Only e/f is kept: a/b holds a number, no-slash has no owner, and the third key carries a
    // version. One bad member does not spoil the others.
    QTest::newRow("members that are no model or no text are left out")
        << QByteArray(R"({"a/b": 3, "no-slash": "x", "a/b:0123456789abcdef": "x", "e/f": "ok"})")
        << QStringList{"e/f=ok"};
    // The JSON is well formed and is refused for its size alone: the description fills the bound
    // by itself, and the 11 bytes around it go beyond it.
    QTest::newRow("above the size bound")
        << QByteArray(R"({"a/b": ")") + QByteArray(kMaxDescriptionFileBytes, 'x') + "\"}"
        << QStringList();
}

void ModelNamesTest::descriptionFileIsReadDefensively() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);
    const ModelDescriptionMap map = ReadDescriptionFile(bytes);
    // Flattened to name=description and sorted, so that the order in which the map is walked does
    // not matter.
    QStringList read;
    for (auto entry = map.begin(); entry != map.end(); ++entry)
        read << entry.key() + QLatin1Char('=') + entry.value();
    read.sort();
    QCOMPARE(read, entries);
}

void ModelNamesTest::descriptionFileRoundTrips() {
    // The accented letter and the quotation marks must survive both the UTF-8 encoding and the
    // JSON escaping.
    const ModelDescriptionMap map{{QStringLiteral("a/b"), QString::fromUtf8("Caf\u00e9 \"x\"")},
                                  {QStringLiteral("c/d"), QStringLiteral("Two")}};
    QCOMPARE(ReadDescriptionFile(WriteDescriptionFile(map)), map);
}

void ModelNamesTest::descriptionsAreFetchedOnceAndKept() {
    StandinServer server;
    server.SetToken(kToken);
    QVERIFY(server.Start(Scheme::Http));
    qputenv("LARKSPAN_API_BASE", server.BaseUrl().toUtf8());
    QTemporaryDir folder;
    // The folder named cache does not exist yet, so saving the descriptions has to create it as
    // well.
    const QString cacheFile = folder.filePath(QStringLiteral("cache/model-names.json"));
    const QByteArray path = "/v1/models/standin/speaker";
    {
        // This object is gone at the end of the block, so the one made after it can know the
        // description only from the file.
        ModelDescriptions names([] { return kToken; }, cacheFile);
        QSignalSpy described(&names, &ModelDescriptions::described);
        // Not known yet: the plain name, and one request on the way.
        QCOMPARE(names.Label(QStringLiteral("standin/speaker")).text,
                 QStringLiteral("standin/speaker"));
        // The fetch runs in the background: the wait keeps the event loop going until the signal
        // comes or ten seconds pass.
        QVERIFY(described.wait(10000));
        QCOMPARE(described.first().first().toString(), QStringLiteral("standin/speaker"));
        // This second look is served from memory, as the count of one request below shows.
        QCOMPARE(names.Label(QStringLiteral("standin/speaker")).toolTip,
                 "standin/speaker" + kDash + "Reads a text aloud");
        QCOMPARE(ModelRequests(server, path), 1);
        // Tried repeatedly, since the file need not be there at the very moment the signal is
        // sent.
        QTRY_VERIFY(QFile::exists(cacheFile));
    }
    // The next run reads it from the cache file without asking.
    ModelDescriptions later([] { return kToken; }, cacheFile);
    // The text has to be there on the first call, with no signal to wait for.
    QCOMPARE(later.Description(QStringLiteral("standin/speaker")),
             QStringLiteral("Reads a text aloud"));
    QCOMPARE(ModelRequests(server, path), 1);
}

void ModelNamesTest::noTokenOrAFailureLeavesThePlainName() {
    StandinServer server;
    server.SetToken(kToken);
    QVERIFY(server.Start(Scheme::Http));
    qputenv("LARKSPAN_API_BASE", server.BaseUrl().toUtf8());
    QTemporaryDir folder;
    QString token;
    // The callback reads the variable by reference, so assigning the token further down changes
    // what this same object is given from then on.
    ModelDescriptions names([&token] { return token; }, folder.filePath("names.json"));
    QSignalSpy described(&names, &ModelDescriptions::described);
    // Without a token nothing is asked.
    QCOMPARE(names.Description(QStringLiteral("standin/speaker")), QString());
    // Gives a wrongly sent request time to arrive; counting at once could pass while one was still
    // on its way.
    QTest::qWait(200);
    QCOMPARE(server.Requests().size(), 0);
    // A model the service does not know is asked for once, and stays plain.
    token = kToken;
    QCOMPARE(names.Label(QStringLiteral("nobody/nothing")).text, QStringLiteral("nobody/nothing"));
    QTRY_COMPARE(ModelRequests(server, "/v1/models/nobody/nothing"), 1);
    // Asking again for the failed model must not start a second request, and the wait after it
    // gives one the time to show up.
    QCOMPARE(names.Label(QStringLiteral("nobody/nothing")).text, QStringLiteral("nobody/nothing"));
    QTest::qWait(200);
    QCOMPARE(ModelRequests(server, "/v1/models/nobody/nothing"), 1);
    // A failed lookup stays silent: no signal is sent and no cache file is written.
    QCOMPARE(described.size(), 0);
    QVERIFY(!QFile::exists(folder.filePath("names.json")));
}

// No widgets are used, so the main made here needs only a QCoreApplication, whose event loop
// serves the waits above.
QTEST_GUILESS_MAIN(ModelNamesTest)
