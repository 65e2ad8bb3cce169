// Request bodies of the picture, speech and video modes, reading and saving picture
// results, copying the speech and clip results.

#include "file_size_limit.h"
#include "media_files.h"
#include "modes/media_requests.h"
#include "modes/result_picture.h"
#include "modes/result_saving.h"
#include "modes/voices.h"
#include "platform/error.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The requests test compares endpoint and body as text and sends nothing itself, so this address
// only has to show up unchanged at the front of each expected endpoint.
const QString kBase = QStringLiteral("https://api.example.test");
const QString kImageVersion =
    QStringLiteral("ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4");
const QString kPicture =
    QStringLiteral("https://www.zorvane.example/images/img-free-downloads.jpg");

// Builds on the source folder fixed at compile time, so the tests find their samples from any
// working directory. The name is read as Latin-1; callers that hold a QString pass
// qPrintable(name), whose temporary buffer lives until the whole call expression ends.
QString Fixture(const char* name) {
    return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/") + QLatin1String(name);
}

// The format a file's content decodes as ("png", "jpeg", "webp"), whatever its name.
QByteArray ContentFormat(const QString& path) {
    // Without the content setting the reader would let the file's extension guide it, yet
    // savePicture has a row where out.jpg must hold PNG data. A missing or unreadable file gives
    // an empty array, which matches none of the expected formats.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() ? reader.format() : QByteArray();
}

// Turns a thrown Error into its text so that a test can compare it. An empty result stands for
// "nothing was thrown", which works as long as errors carry a message. Exceptions of other types
// are not caught here and end the test function.
QString ErrorOf(const std::function<void()>& act) {
    try {
        act();
    } catch (const Error& error) {
        return error.Message();
    }
    return QString();
}

} // namespace

// QtTest runs the private slots in the order they are declared and pairs a slot with the one of
// the same name plus _data, so both names must change together. The tests that write files each
// make their own temporary folder, so they don't depend on what an earlier one left.
class MediaTest : public QObject {
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void extractBracketText_data();
    void extractBracketText();
    void voiceAndLanguageLists();

    void loadPngPicture();
    void loadWebpPictureMovesItToTheWebpName();
    void loadUndecodablePictureFails();
    void largePictureIsDecodedAside();
    void savePicture_data();
    void savePicture();
    void savePictureReplacesAnExistingFile();
    void savePictureWriteErrorIsReported();
    void pictureViewScalesDownOnly_data();
    void pictureViewScalesDownOnly();

    void copyResultReplacesAnExistingFile();
    void copyResultFailureIsReported();
    void failedSaveKeepsTheFileThatWasThere_data();
    void failedSaveKeepsTheFileThatWasThere();
};

void MediaTest::requests_data() {
    // The builders run while the rows are made, and requests() then compares the two resulting
    // strings. The body is compared as exact text, so the order of the keys and the blank after
    // each colon and comma count as much as the values.
    QTest::addColumn<PredictionRequest>("request");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("body");

    const QString predictions = kBase + QStringLiteral("/v1/predictions");
    QTest::newRow("image: defaults")
        << ImageRequest(kImageVersion, QStringLiteral("A teddy bear on a skateboard in Paris"),
                        1024, 1024, kBase)
        << predictions
        << QStringLiteral("{\"version\": "
                          "\"ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4\", "
                          "\"input\": {\"prompt\": \"A teddy bear on a skateboard in Paris\", "
                          "\"width\": 1024, \"height\": 1024}}");
    // The blanks around the typed version must survive. In the prompt each quote gains a
    // backslash: a "red" cat is sent as a \"red\" cat, which the literal below has to escape once
    // more for C++. The sizes go out as plain integers, at 1 and at nine digits alike.
    QTest::newRow("image: typed version unchanged, quote escaped, large side")
        << ImageRequest(QStringLiteral(" my/model:v2 "), QStringLiteral("a \"red\" cat"), 1,
                        999999999, kBase)
        << predictions
        << QStringLiteral("{\"version\": \" my/model:v2 \", \"input\": {\"prompt\": \"a "
                          "\\\"red\\\" cat\", \"width\": 1, \"height\": 999999999}}");
    // The edit mode names its model in the endpoint's path, so its body has no version key, unlike
    // the picture and speech requests. Index 0 selects the first model.
    QTest::newRow("edit: first model")
        << ImageEditRequest(0, QStringLiteral("Make this a 90s cartoon"), kPicture, kBase)
        << kBase + QStringLiteral("/v1/models/black-forest-labs/flux-kontext-pro/predictions")
        << QStringLiteral("{\"input\": {\"prompt\": \"Make this a 90s cartoon\", "
                          "\"input_image\": \"") +
               kPicture + QStringLiteral("\"}}");
    // The prompt holds one backslash, C:\pics, and the body must hold two; both are written
    // doubled in the source, hence four in the expected literal. The address keeps its blanks at
    // both ends.
    QTest::newRow("edit: second model, backslash doubled, address unchanged")
        << ImageEditRequest(1, QStringLiteral("C:\\pics"), QStringLiteral(" x y "), kBase)
        << kBase + QStringLiteral("/v1/models/black-forest-labs/flux-kontext-dev/predictions")
        << QStringLiteral("{\"input\": {\"prompt\": \"C:\\\\pics\", \"input_image\": \" x y \"}}");
    // A null address still produces the input_image key with an empty string; the key is neither
    // left out nor set to null.
    QTest::newRow("edit: empty address")
        << ImageEditRequest(0, QStringLiteral("p"), QString(), kBase)
        << kBase + QStringLiteral("/v1/models/black-forest-labs/flux-kontext-pro/predictions")
        << QStringLiteral("{\"input\": {\"prompt\": \"p\", \"input_image\": \"\"}}");

    // All the fields are filled on purpose: with sampleVoice set, the voice must reach the body as
    // history_prompt, while the recording address and the language must leave no trace in it.
    SpeechChoice sample;
    sample.sampleVoice = true;
    sample.voice = QStringLiteral("fr_speaker_3");
    sample.recordingAddress = QStringLiteral("https://unused.example/a.mp3");
    sample.language = QStringLiteral("French [fr]");
    // Characters outside ASCII go into the body as they are, but the line break is escaped as two
    // separate characters, \r and \n.
    QTest::newRow("speech: sample voice")
        << SpeechRequest(sample, QStringLiteral("Bonjour \u2014 \u00e7a va?\r\nOui"), kBase)
        << predictions
        << QStringLiteral("{\"version\": "
                          "\"b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787\", "
                          "\"input\": {\"prompt\": \"Bonjour \u2014 \u00e7a va?\\r\\nOui\", "
                          "\"text_temp\": 0.7, \"output_full\": false, \"waveform_temp\": 0.7, "
                          "\"history_prompt\": \"fr_speaker_3\"}}");
    // sampleVoice keeps its default here, and the expected body shows that this default means a
    // cloned voice. The voice name is then ignored, the address keeps its two leading blanks and
    // the trailing one, and the language "Chinese [zh-cn]" shrinks to its bracketed code, zh-cn.
    SpeechChoice clone;
    clone.voice = QStringLiteral("announcer");
    clone.recordingAddress = QStringLiteral("  https://www.zorvane.example/temp/test.mp3 ");
    clone.language = QStringLiteral("Chinese [zh-cn]");
    QTest::newRow("speech: clone voice, address with blanks")
        << SpeechRequest(clone, QStringLiteral("Hello"), kBase) << predictions
        << QStringLiteral("{\"version\": "
                          "\"684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e\", "
                          "\"input\": {\"text\": \"Hello\", \"speaker\": \"  "
                          "https://www.zorvane.example/temp/test.mp3 \", \"language\": "
                          "\"zh-cn\", \"cleanup_voice\": false}}");

    // The tail shared by the three video bodies. It closes both the input object and the outer
    // one, so each row stops its own part after the prompt's comma.
    const QString settings = QStringLiteral(
        "\"max_area\": \"832x480\", \"num_frames\": 81, \"sample_shift\": 3, \"sample_steps\": "
        "30, \"frames_per_second\": 16, \"sample_guide_scale\": 5}}");
    // The picture address decides between these two endpoints: with one the i2v path is used and
    // the body has an image key, without one the t2v path and no such key.
    const QString i2v =
        kBase + QStringLiteral("/v1/models/wavespeedai/wan-2.1-i2v-480p/predictions");
    const QString t2v =
        kBase + QStringLiteral("/v1/models/wavespeedai/wan-2.1-t2v-480p/predictions");
    QTest::newRow("video: with a picture address")
        << VideoRequest(kPicture, QStringLiteral("The girl talks"), kBase) << i2v
        << QStringLiteral("{\"input\": {\"image\": \"") + kPicture +
               QStringLiteral("\", \"prompt\": \"The girl talks\", ") + settings;
    // Blank, tab, blank counts as no address, so the image key disappears altogether instead of
    // carrying the blanks.
    QTest::newRow("video: blanks only select the text model")
        << VideoRequest(QStringLiteral(" \t "), QStringLiteral("The girl talks"), kBase) << t2v
        << QStringLiteral("{\"input\": {\"prompt\": \"The girl talks\", ") + settings;
    // Trimming serves just to decide whether there is an address. The address that is sent keeps
    // its leading blank.
    QTest::newRow("video: leading blank kept")
        << VideoRequest(QStringLiteral(" https://p.example/a.jpg"), QStringLiteral("go"), kBase)
        << i2v
        << QStringLiteral("{\"input\": {\"image\": \" https://p.example/a.jpg\", \"prompt\": "
                          "\"go\", ") +
               settings;
}

void MediaTest::requests() {
    QFETCH(PredictionRequest, request);
    QFETCH(QString, endpoint);
    QFETCH(QString, body);
    QCOMPARE(request.endpoint, endpoint);
    QCOMPARE(request.body, body);
}

// The rows pin down one rule: take the first opening bracket, then the first closing one after it,
// and return what lies between unchanged. If either is absent the result is empty.
void MediaTest::extractBracketText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("no bracket") << QStringLiteral("English") << QString();
    QTest::newRow("no closing bracket") << QStringLiteral("a [b") << QString();
    // The closing bracket at index 2 comes before the first opening one at index 4, so it is
    // passed over, and the pair at 4 and 6 yields y.
    QTest::newRow("closing bracket before the first opening one")
        << QStringLiteral("x ] [y]") << QStringLiteral("y");
    // The pair is index 0 and index 5. The inner opening bracket does not restart the search, so
    // it stays in the result.
    QTest::newRow("second opening bracket inside")
        << QStringLiteral("[a [b]") << QStringLiteral("a [b");
    QTest::newRow("language item") << QStringLiteral("Chinese [zh-cn]") << QStringLiteral("zh-cn");
    QTest::newRow("not trimmed") << QStringLiteral("[ en ] [fr]") << QStringLiteral(" en ");
    // Empty brackets can't be told from missing ones: QString compares null and empty strings as
    // equal, and callers see an empty text in both cases.
    QTest::newRow("empty brackets") << QStringLiteral("x []") << QString();
}

void MediaTest::extractBracketText() {
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(ExtractBracketText(text), result);
}

void MediaTest::voiceAndLanguageLists() {
    const QStringList voices = SampleVoices();
    // The positions below fit one announcer followed by groups of ten: fr_speaker_3 at 34 is 1 + 3
    // * 10 + 3, tr_speaker_9 at 120 is 1 + 11 * 10 + 9, and 1 + 13 * 10 gives 131 entries. Adding
    // a voice or a group shifts these numbers.
    QCOMPARE(voices.size(), 131);
    QCOMPARE(voices.first(), QStringLiteral("announcer"));
    QCOMPARE(voices.at(1), QStringLiteral("de_speaker_0"));
    QCOMPARE(voices.at(34), QStringLiteral("fr_speaker_3"));
    QCOMPARE(voices.at(120), QStringLiteral("tr_speaker_9"));
    QCOMPARE(voices.last(), QStringLiteral("zh_speaker_9"));
    QStringList unique = voices;
    // removeDuplicates changes the list it is called on and returns how many entries it dropped,
    // so it works on a copy and must report 0.
    QCOMPARE(unique.removeDuplicates(), 0);

    const QStringList languages = SpeechLanguages();
    QCOMPARE(languages.size(), 16);
    QCOMPARE(languages.first(), QStringLiteral("Arabic [ar]"));
    QCOMPARE(languages.at(1), QStringLiteral("Chinese [zh-cn]"));
    QCOMPARE(languages.at(4), QStringLiteral("English [en]"));
    QCOMPARE(languages.last(), QStringLiteral("Turkish [tr]"));
    // Sorted by name, each with a code.
    QStringList sorted = languages;
    sorted.sort();
    QCOMPARE(languages, sorted);
    // A cloned voice request sends the bracketed part of the chosen item as its language, so an
    // item without a code would send an empty one.
    for (const QString& language : languages)
        QVERIFY2(!ExtractBracketText(language).isEmpty(), qPrintable(language));
}

void MediaTest::loadPngPicture() {
    QTemporaryDir dir;
    // The folder is handed to LoadResultPicture with its trailing slash, and the tests join file
    // names to it directly.
    const QString folder = dir.path() + QLatin1Char('/');
    QVERIFY(QFile::copy(Fixture("sample.png"), folder + QStringLiteral("temp.png")));

    const ResultPicture picture = LoadResultPicture(folder);
    QCOMPARE(picture.format, ResultPicture::Format::Png);
    // The expected size comes from decoding the fixture separately with QImage, so the test needs
    // no fixed numbers and survives a changed sample.
    QCOMPARE(picture.image.size(), QImage(Fixture("sample.png")).size());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("temp.png")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("temp.webp")));
}

void MediaTest::loadWebpPictureMovesItToTheWebpName() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The WebP bytes are stored as temp.png because a picture result has that name whatever it
    // contains; the loader has to find out the format from the content.
    const QByteArray webp = ReadFile(Fixture("sample.webp"));
    QVERIFY(!webp.isEmpty());
    QVERIFY(WriteFile(folder + QStringLiteral("temp.png"), webp));
    // An older WebP result left behind is replaced.
    QVERIFY(WriteFile(folder + QStringLiteral("temp.webp"), "old"));

    const ResultPicture picture = LoadResultPicture(folder);
    QCOMPARE(picture.format, ResultPicture::Format::WebP);
    // The undecoded bytes must be kept next to the decoded image, since saving under a .webp name
    // writes exactly these bytes back.
    QCOMPARE(picture.webpData, webp);
    QVERIFY(!picture.image.isNull());
    QCOMPARE(picture.image.size(), QImage(Fixture("sample.webp")).size());
    // The file is moved rather than copied: temp.png is gone, and temp.webp holds the new bytes in
    // place of the old text. QFile::rename refuses an existing target, so the leftover has to be
    // dealt with first.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("temp.png")));
    QCOMPARE(ReadFile(folder + QStringLiteral("temp.webp")), webp);
}

void MediaTest::loadUndecodablePictureFails() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // An error page stored under a picture's name: the extension says PNG, but the content must
    // decide.
    QVERIFY(WriteFile(folder + QStringLiteral("temp.png"), "<html>not a picture</html>"));
    const QString message = ErrorOf([&] { LoadResultPicture(folder); });
    QVERIFY2(message.contains(QStringLiteral("neither a PNG nor a WebP")), qPrintable(message));
    // A result refused for its content is not kept under either name.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("temp.webp")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("temp.png")));
}

void MediaTest::largePictureIsDecodedAside() {
    // Decoding takes a while; the window's thread meanwhile goes on with its events.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Twelve million pixels of noise, 48 MB in memory, give the PNG decoder enough work for the
    // timer below to fire meanwhile. The formula also fills the top byte of each pixel, which
    // Format_RGB32 ignores, as does QImage's comparison.
    QImage large(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(large.scanLine(y));
        for (int x = 0; x < large.width(); ++x)
            line[x] = quint32(x * 2654435761u ^ y * 40503u);
    }
    // Quality 0 asks Qt's PNG writer for its strongest compression. The format stays lossless, so
    // the loaded picture can be compared with the original pixel by pixel.
    QVERIFY(large.save(folder + QStringLiteral("temp.png"), "PNG", 0));
    int ticks = 0;
    QTimer beat;
    // A timer with interval 0 fires on each pass of this thread's event loop. Nothing between
    // start() and the final check runs that loop except LoadResultPictureAside, so a count above 0
    // proves that events were handled during the call.
    beat.setInterval(0);
    connect(&beat, &QTimer::timeout, [&] { ++ticks; });
    beat.start();

    const ResultPicture picture = LoadResultPictureAside(folder);
    QCOMPARE(picture.format, ResultPicture::Format::Png);
    QCOMPARE(picture.image, large);
    QVERIFY2(ticks > 0, "the window's thread waited for the decoding");
}

// The format the picture arrived in decides the rule. A WebP result follows the extension,
// compared without regard to case: jpg and jpeg encode JPEG, png encodes PNG, webp writes the
// received bytes, others are refused. A PNG result is written as PNG under whatever name is given.
void MediaTest::savePicture_data() {
    QTest::addColumn<QString>("arrived"); // the fixture the picture arrived as
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("written"); // content format, "original" or empty for an error

    QTest::newRow("WebP as .JPG writes JPEG") << "sample.webp"
                                              << "out.JPG" << QByteArray("jpeg");
    QTest::newRow("WebP as .jpeg writes JPEG") << "sample.webp"
                                               << "out.jpeg" << QByteArray("jpeg");
    QTest::newRow("WebP as .png writes PNG") << "sample.webp"
                                             << "out.png" << QByteArray("png");
    QTest::newRow("WebP as .webp keeps the bytes") << "sample.webp"
                                                   << "out.webp" << QByteArray("original");
    QTest::newRow("WebP as .WebP keeps the bytes") << "sample.webp"
                                                   << "out.WebP" << QByteArray("original");
    QTest::newRow("WebP as .gif is refused") << "sample.webp"
                                             << "out.gif" << QByteArray();
    QTest::newRow("WebP without extension is refused") << "sample.webp"
                                                       << "out" << QByteArray();
    QTest::newRow("PNG as .jpg writes PNG") << "sample.png"
                                            << "out.jpg" << QByteArray("png");
    QTest::newRow("PNG as .gif writes PNG") << "sample.png"
                                            << "out.gif" << QByteArray("png");
}

void MediaTest::savePicture() {
    QFETCH(QString, arrived);
    QFETCH(QString, name);
    QFETCH(QByteArray, written);

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Whatever its real format, the fixture is stored as temp.png, as in the load tests. For a
    // WebP row the load then moves it to temp.webp; the out.* targets clash with neither name.
    QVERIFY(WriteFile(folder + QStringLiteral("temp.png"), ReadFile(Fixture(qPrintable(arrived)))));
    const ResultPicture picture = LoadResultPicture(folder);
    const QString path = folder + name;

    const QString message = ErrorOf([&] { SaveResultPicture(picture, path); });
    // A refused extension must be noticed before the target is created, so no empty file may
    // remain under the chosen name.
    if (written.isEmpty()) {
        QCOMPARE(message, QStringLiteral("Invalid extension"));
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    QCOMPARE(message, QString());
    if (written == "original") {
        QCOMPARE(ReadFile(path), ReadFile(Fixture("sample.webp")));
        return;
    }
    QCOMPARE(ContentFormat(path), written);
    QImage saved;
    // loadFromData gets no format and so probes the content, which the PNG rows saved as .jpg and
    // .gif need.
    QVERIFY(saved.loadFromData(ReadFile(path)));
    QCOMPARE(saved.size(), picture.image.size());
    if (written == "jpeg") {
        // Encoded at quality 80.
        QBuffer expected;
        // Encodes the same image with the same encoder at the expected quality and compares every
        // byte, so a save at another quality makes the files differ.
        expected.open(QIODevice::WriteOnly);
        QImageWriter writer(&expected, "jpeg");
        writer.setQuality(80);
        QVERIFY(writer.write(picture.image));
        QCOMPARE(ReadFile(path), expected.data());
    }
}

void MediaTest::savePictureReplacesAnExistingFile() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QVERIFY(QFile::copy(Fixture("sample.png"), folder + QStringLiteral("temp.png")));
    const QString path = folder + QStringLiteral("mine.png");
    // The old content is no picture, so the check for png can succeed only if the save really
    // replaced it.
    QVERIFY(WriteFile(path, QByteArray(100000, 'x')));
    SaveResultPicture(LoadResultPicture(folder), path);
    QCOMPARE(ContentFormat(path), QByteArray("png"));
}

void MediaTest::savePictureWriteErrorIsReported() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QVERIFY(QFile::copy(Fixture("sample.png"), folder + QStringLiteral("temp.png")));
    // The save must report the missing folder instead of creating it. The message goes on after
    // this prefix, so only its start is compared.
    const QString path = folder + QStringLiteral("missing-folder/out.png");
    const QString message = ErrorOf([&] { SaveResultPicture(LoadResultPicture(folder), path); });
    QVERIFY2(message.startsWith(QStringLiteral("The picture could not be saved to ")),
             qPrintable(message));
}

// The scale is the smaller of the two ratios, with 1 as the upper limit: 400x200 in 100x100 gives
// min(1/4, 1/2) = 1/4, so 100x50. The picture is drawn from the top left corner, not centred.
void MediaTest::pictureViewScalesDownOnly_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("drawn");
    QTest::newRow("smaller: kept as it is")
        << QSize(40, 20) << QSize(100, 100) << QRect(0, 0, 40, 20);
    QTest::newRow("too wide: scaled to the width")
        << QSize(400, 200) << QSize(100, 100) << QRect(0, 0, 100, 50);
    QTest::newRow("too high: scaled to the height")
        << QSize(200, 400) << QSize(100, 100) << QRect(0, 0, 50, 100);
}

void MediaTest::pictureViewScalesDownOnly() {
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QFETCH(QRect, drawn);
    PictureView widget;
    widget.resize(view);
    // Without a picture the rectangle is null. The widget is not shown at any point, so
    // PictureRect has to work from the current size without waiting for a paint or a resize event.
    QCOMPARE(widget.PictureRect(), QRect());
    ResultPicture shown;
    // The pixels stay uninitialised, since only the size takes part in the result.
    shown.image = QImage(picture, QImage::Format_RGB32);
    shown.format = ResultPicture::Format::Png;
    widget.SetPicture(shown);
    QCOMPARE(widget.PictureRect(), drawn);
}

void MediaTest::copyResultReplacesAnExistingFile() {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("temp.wav"));
    const QString target = dir.filePath(QStringLiteral("speech.wav"));
    const QByteArray speech = ReadFile(Fixture("sample.wav"));
    QVERIFY(WriteFile(source, speech));
    QVERIFY(WriteFile(target, QByteArray(200000, 'o')));

    CopyResultFile(source, target);
    QCOMPARE(ReadFile(target), speech);
    // The copy leaves the result file in place, so it can be saved again or played afterwards.
    QCOMPARE(ReadFile(source), speech);

    // Saving onto the result file itself keeps it whole.
    CopyResultFile(source, source);
    // A copy that emptied or removed its target before reading would have lost the speech here.
    QCOMPARE(ReadFile(source), speech);
}

void MediaTest::copyResultFailureIsReported() {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("temp.mp4"));
    QVERIFY(WriteFile(source, ReadFile(Fixture("sample.mp4"))));

    QString message =
        ErrorOf([&] { CopyResultFile(source, dir.filePath(QStringLiteral("no/such/clip.mp4"))); });
    QVERIFY2(message.startsWith(QStringLiteral("The file could not be saved to ")),
             qPrintable(message));
    // A target that is a folder is not replaced.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.mp4")));
    // mkpath has just made a folder with the name of the target. Only the presence of an error is
    // checked here, not its wording, together with the folder still being there.
    message = ErrorOf([&] { CopyResultFile(source, dir.filePath(QStringLiteral("folder.mp4"))); });
    QVERIFY2(!message.isEmpty(), "copy onto a folder reported no error");
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder.mp4"))).isDir());

    message = ErrorOf([&] {
        CopyResultFile(dir.filePath(QStringLiteral("gone.mp4")),
                       dir.filePath(QStringLiteral("clip.mp4")));
    });
    QVERIFY2(!message.isEmpty(), "copy of a missing file reported no error");
    // A failed read must not leave an empty clip.mp4 behind that looks like a saved result.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("clip.mp4"))));
}

void MediaTest::failedSaveKeepsTheFileThatWasThere_data() {
    QTest::addColumn<QString>("result"); // the fixture the result arrived as
    QTest::addColumn<bool>("replacing");
    // Two rows for each of three fixtures. The WAV and MP4 rows go through CopyResultFile, the PNG
    // rows through SaveResultPicture, and both routes must keep the same promise.
    for (const char* result : {"sample.wav", "sample.png", "sample.mp4"}) {
        QTest::addRow("%s, new file", result) << QString::fromLatin1(result) << false;
        QTest::addRow("%s, replacing a file", result) << QString::fromLatin1(result) << true;
    }
}

void MediaTest::failedSaveKeepsTheFileThatWasThere() {
    QFETCH(QString, result);
    QFETCH(bool, replacing);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString suffix = QFileInfo(result).suffix();
    const QString source = folder + QStringLiteral("temp.") + suffix;
    QVERIFY(WriteFile(source, ReadFile(Fixture(qPrintable(result)))));

    // What the save would write, and the save itself.
    QByteArray bytes = ReadFile(source);
    // Both kinds of save sit behind one function object, so the checks further down are shared. It
    // captures by reference; source and picture are declared outside the branch because the save
    // is called again at the end of the test.
    std::function<void(const QString&)> save = [&](const QString& path) {
        CopyResultFile(source, path);
    };
    QString expected = QStringLiteral("The file could not be saved to ");
    ResultPicture picture;
    if (suffix == QLatin1String("png")) {
        picture = LoadResultPicture(folder);
        // A picture is encoded anew when saved, so the bytes of temp.png are not what the save
        // will write. Truncate drops them, and the buffer is filled by encoding the loaded image
        // with Qt's PNG writer.
        QBuffer encoded(&bytes);
        QVERIFY(encoded.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(QImageWriter(&encoded, "png").write(picture.image));
        save = [&](const QString& path) {
            SaveResultPicture(picture, path);
        };
        expected = QStringLiteral("The picture could not be saved to ");
    }
    // Guards the limit below: with more than 64 bytes, half the result is at least 32, so the save
    // gets to write something before it is stopped.
    QVERIFY(bytes.size() > 64);

    const QString path = folder + QStringLiteral("saved.") + suffix;
    const QByteArray old("the file that was there");
    if (replacing)
        QVERIFY(WriteFile(path, old));
    // Listed after the old file was written and with hidden files included, so that a temporary
    // file with a leading dot would show up in the second listing too.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    QString message;
    {
        // Half the result fits, as on a disk that fills up during the save.
        FileSizeLimit limit(rlim_t(bytes.size() / 2));
        // If the limit could not be set, the save would succeed and the failure would point to the
        // wrong cause. The surrounding block ends the limit's life before the checks that follow.
        QVERIFY(limit.IsSet());
        message = ErrorOf([&] { save(path); });
    }
    // "File too large" is the system's text for EFBIG, the error of a write that would pass the
    // process's file size limit. The path appears with native separators between the prefix and
    // this reason.
    QCOMPARE(message,
             expected + QDir::toNativeSeparators(path) + QStringLiteral(": File too large"));
    if (replacing)
        QCOMPARE(ReadFile(path), old);
    else
        QVERIFY(!QFileInfo::exists(path));
    // No cut-off copy stays behind under another name.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);

    // Without the limit the same save writes every byte.
    save(path);
    // The same call to the same path succeeds once the limit is gone, which shows that the failed
    // attempt left nothing in the way.
    QCOMPARE(ReadFile(path), bytes);
}

// Provides main with an application object, which the PictureView widget and the timer in this
// class need.
QTEST_MAIN(MediaTest)
#include "tst_media.moc"
