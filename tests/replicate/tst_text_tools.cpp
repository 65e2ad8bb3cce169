// The prediction client's text and JSON tools.
#include "replicate/text_tools.h"

#include <QTest>

using namespace larkspan;

namespace {

// Nested(3) is "[[[]]]": 2 * depth characters, with an empty array as the innermost level.
QString Nested(int depth) {
    return QString(depth, u'[') + QString(depth, u']');
}

// Drops the four characters JSON counts as blanks, even inside strings. A comparison is therefore
// fair only if both sides have gone through it.
QString WithoutBlanks(QString text) {
    text.remove(u' ');
    text.remove(u'\t');
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

} // namespace

// Each slot reads its rows from the slot of the same name plus _data. The tools are tested from
// plain text upwards: trimming and escaping first, then layout, then reading members from a parsed
// document. Several tests lean on a second tool, for instance the escaping test on
// ParseJsonDocument.
class TextToolsTest : public QObject {
    Q_OBJECT

private slots:
    void trimText_data();
    void trimText();
    void jsonEscape_data();
    void jsonEscape();
    void jsonEscapeAlwaysMakesAValidJsonString();
    void jsonPrettyPrint_data();
    void jsonPrettyPrint();
    void jsonPrettyPrintKeepsEveryTokenOfAnyText_data();
    void jsonPrettyPrintKeepsEveryTokenOfAnyText();
    void jsonPrettyPrintSurvivesAMillionLevels();
    void jsonTryGetText_data();
    void jsonTryGetText();
    void jsonTryGetObject_data();
    void jsonTryGetObject();
    void parseJsonDocument_data();
    void parseJsonDocument();
};

// TrimText cuts characters from U+0000 to U+0020 off both ends and nothing else; the rows sit on
// the edges of that range.
void TextToolsTest::trimText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tab blank abc CR LF") << QStringLiteral("\t abc\r\n") << QStringLiteral("abc");
    // QString::trimmed() would remove the no-break space as well, so it cannot stand in for
    // TrimText.
    QTest::newRow("no-break space stays")
        << QStringLiteral("\u00a0abc") << QStringLiteral("\u00a0abc");
    // The length is given because the text holds NULs: without it fromUtf16 would stop at the
    // first one and the row would test an empty string.
    QTest::newRow("only controls and blanks")
        << QString::fromUtf16(u"\u0000\u0001 \u001f\u0020\u0000", 6) << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("inside untouched")
        << QStringLiteral("  a \t\r b  ") << QStringLiteral("a \t\r b");
    // U+0021 is the first character above the trimmed range. DEL is a control character too, but
    // lies outside the range and stays.
    QTest::newRow("DEL and U+0021 stay")
        << QStringLiteral("\u007f!x!\u007f") << QStringLiteral("\u007f!x!\u007f");
    QTest::newRow("NUL at the end") << QString::fromUtf16(u"{}\u0000", 3) << QStringLiteral("{}");
}

void TextToolsTest::trimText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TrimText(text), expected);
}

// The expected texts are escaped once for C++ and once for JSON: "a\\r\\nb" stands for the six
// characters a, backslash, r, backslash, n, b.
void TextToolsTest::jsonEscape_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a CR LF b") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
    QTest::newRow("tab") << QStringLiteral("\t") << QStringLiteral("\\t");
    QTest::newRow("backspace form feed quote backslash")
        << QStringLiteral("\b\f\"\\") << QStringLiteral("\\b\\f\\\"\\\\");
    // The other control characters would make the body invalid JSON.
    QTest::newRow("U+0001") << QStringLiteral("\u0001") << QStringLiteral("\\u0001");
    QTest::newRow("NUL and U+001F")
        << QString::fromUtf16(u"x\u0000y\u001f", 4) << QStringLiteral("x\\u0000y\\u001f");
    // JSON requires escapes only for the quote, the backslash and characters below U+0020, so all
    // others pass as they are.
    QTest::newRow("slash DEL and accents unchanged")
        << QStringLiteral("/\u007f caf\u00e9 \u00c5") << QStringLiteral("/\u007f caf\u00e9 \u00c5");
    // The emoji is two UTF-16 units in a QString; both must come through next to each other and
    // unchanged.
    QTest::newRow("emoji and line separator unchanged")
        << QStringLiteral("\U0001F600\u2028") << QStringLiteral("\U0001F600\u2028");
    QTest::newRow("empty") << QString() << QString();
}

void TextToolsTest::jsonEscape() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(JsonEscape(text), expected);
}

void TextToolsTest::jsonEscapeAlwaysMakesAValidJsonString() {
    // Every ASCII character and a few beyond, between quotes, must read back unchanged.
    QString text;
    // Covers 0x00 to 0x7F, and so each character that needs an escape, starting with NUL.
    for (char16_t c = 0; c < 0x80; ++c)
        text += QChar(c);
    text += QStringLiteral("\u00e9\u4e16\U0001F600\u2028\u2029\ufeff");

    rapidjson::Document document;
    // JsonEscape adds no quotes of its own; the caller puts them around the result.
    QVERIFY(ParseJsonDocument(u'"' + JsonEscape(text) + u'"', document));
    QVERIFY(document.IsString());
    // The text begins with NUL, so this also holds JsonStringText to the stored length; reading up
    // to a terminator would give an empty string.
    QCOMPARE(JsonStringText(document), text);
}

// The layout: lines end in CR LF, each level is indented by one tab, a colon is followed by one
// blank, empty containers stay closed on one line, and no line break follows the last character.
void TextToolsTest::jsonPrettyPrint_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("failed prediction")
        << QStringLiteral(R"({"id":"p1","status":"failed","output":null,"error":"OOM",)"
                          R"("metrics":{"predict_time":0.012683},"logs":""})")
        << QStringLiteral("{\r\n\t\"id\": \"p1\",\r\n\t\"status\": \"failed\",\r\n"
                          "\t\"output\": null,\r\n\t\"error\": \"OOM\",\r\n"
                          "\t\"metrics\": {\r\n\t\t\"predict_time\": 0.012683\r\n\t},\r\n"
                          "\t\"logs\": \"\"\r\n}");
    QTest::newRow("arrays of arrays")
        << QStringLiteral(R"([1,[true,false],[]])")
        << QStringLiteral("[\r\n\t1,\r\n\t[\r\n\t\ttrue,\r\n\t\tfalse\r\n\t],\r\n\t[]\r\n]");
    QTest::newRow("empty containers") << QStringLiteral(R"({"a":{},"b":[]})")
                                      << QStringLiteral("{\r\n\t\"a\": {},\r\n\t\"b\": []\r\n}");
    // Numbers and escapes are copied, not parsed and written anew: 1.50 would lose its zero, and
    // 1E+400 does not fit a double at all.
    QTest::newRow("tokens copied as they stand")
        << QStringLiteral(R"({"n":[1.50,-0,1E+400],"s":"caf\u00e9 \"q\" \\ \/ \n"})")
        << QStringLiteral("{\r\n\t\"n\": [\r\n\t\t1.50,\r\n\t\t-0,\r\n\t\t1E+400\r\n\t],\r\n"
                          "\t\"s\": \"caf\\u00e9 \\\"q\\\" \\\\ \\/ \\n\"\r\n}");
    // Blanks are dropped only outside strings, so the layout has to know when it is inside one.
    // Raw control characters are copied although strict JSON forbids them there.
    QTest::newRow("raw control characters stay in strings")
        << QStringLiteral("{\"a\":\"x\ty\r\nz\"}")
        << QStringLiteral("{\r\n\t\"a\": \"x\ty\r\nz\"\r\n}");
    QTest::newRow("blanks of the input dropped")
        << QStringLiteral(" \r\n{ \"a\" :\t1 ,\n\"b\" : [ ] }\n ")
        << QStringLiteral("{\r\n\t\"a\": 1,\r\n\t\"b\": []\r\n}");
    // Without a container there is no line to break; only the outer blanks go.
    QTest::newRow("top-level scalar") << QStringLiteral("  \"hi\"  ") << QStringLiteral("\"hi\"");
    QTest::newRow("empty") << QString() << QString();
}

void TextToolsTest::jsonPrettyPrint() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(JsonPrettyPrint(json), expected);
}

void TextToolsTest::jsonPrettyPrintKeepsEveryTokenOfAnyText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain words") << QStringLiteral("Service Unavailable");
    QTest::newRow("html page") << QStringLiteral("<html><body>502 Bad Gateway</body></html>");
    QTest::newRow("unterminated string") << QStringLiteral(R"({"a": "abc)");
    // The text ends right after the backslash, so skipping the escaped character must not run past
    // the end.
    QTest::newRow("string ending in a backslash") << QStringLiteral(R"(["abc\)");
    // Closing brackets come before any was opened, so the indentation depth must not fall below
    // zero.
    QTest::newRow("closers first") << QStringLiteral("]]}}{[");
    QTest::newRow("openers only") << QStringLiteral("{{{[[[");
    QTest::newRow("separators only") << QStringLiteral(":::,,,");
    QTest::newRow("missing commas") << QStringLiteral(R"({"a" 1 "b" [2 3]})");
    // The inner control characters are no JSON blanks and have to be kept. The length 5 carries
    // the text past its NUL.
    QTest::newRow("controls outside strings") << QString::fromUtf16(u"{\u0001:\u0000}", 5);
}

void TextToolsTest::jsonPrettyPrintKeepsEveryTokenOfAnyText() {
    // Text that is not JSON is shown too: the layout may add blanks and line breaks
    // but must not lose or reorder anything.
    QFETCH(QString, text);
    const QString shown = JsonPrettyPrint(text);
    // Blanks are removed on both sides, since the layout may add and drop them. The input is
    // trimmed first because TrimText's outer characters may go as well.
    QCOMPARE(WithoutBlanks(shown), WithoutBlanks(TrimText(text)));
}

// Level n needs n tabs, so a million opening brackets take about 5 * 10^11, and the closing ones
// as many again.
void TextToolsTest::jsonPrettyPrintSurvivesAMillionLevels() {
    // Laid out, this would need about 10^12 tabs: it is shown as it came instead.
    const QString deep = Nested(1000000);
    QCOMPARE(JsonPrettyPrint(deep), deep);
    // Only opening brackets: about half the tabs of the closed text, still far too many to write,
    // and no closing bracket ever lowers the depth.
    const QString unclosed(1000000, u'{');
    QCOMPARE(JsonPrettyPrint(unclosed), unclosed);
    // A moderately deep document is still laid out level by level.
    const QString shown = JsonPrettyPrint(Nested(200));
    // The innermost of 200 pairs is empty and sits inside 199 others, hence 199 tabs before "[]".
    QVERIFY(shown.contains(QStringLiteral("\r\n") + QString(199, u'\t') + QStringLiteral("[]")));
}

void TextToolsTest::jsonTryGetText_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // One object serves all rows but the last two. "audio_out" lies inside "o", and "dup" appears
    // twice.
    const QString object = QStringLiteral(
        R"({"s":"starting","u":"caf\u00e9\n","n":12.50,"neg":-3,"big":123456789012345678901234567890,)"
        R"("t":true,"f":false,"z":null,"e":"","o":{"audio_out":"x"},"a":["x"],"dup":"1","dup":"2"})");
    QTest::newRow("string") << object << "s" << true << "starting";
    QTest::newRow("escapes decoded") << object << "u" << true << QStringLiteral("caf\u00e9\n");
    // The number keeps the spelling of the source; going through a double would give 12.5.
    QTest::newRow("number as written") << object << "n" << true << "12.50";
    QTest::newRow("negative number") << object << "neg" << true << "-3";
    // Thirty digits fit neither a 64-bit integer nor, exactly, a double, so the digits themselves
    // have to survive parsing.
    QTest::newRow("number beyond 64 bits")
        << object << "big" << true << "123456789012345678901234567890";
    QTest::newRow("true") << object << "t" << true << "true";
    QTest::newRow("false") << object << "f" << true << "false";
    // Null succeeds with empty text while a missing member fails with empty text; only the return
    // value tells them apart.
    QTest::newRow("null gives empty text") << object << "z" << true << "";
    QTest::newRow("empty string") << object << "e" << true << "";
    QTest::newRow("first of duplicates") << object << "dup" << true << "1";
    QTest::newRow("object") << object << "o" << false << "";
    QTest::newRow("array") << object << "a" << false << "";
    QTest::newRow("missing") << object << "status" << false << "";
    QTest::newRow("name is case-sensitive") << object << "S" << false << "";
    // RapidJSON allows member look-up on objects only, so the type has to be checked before the
    // name.
    QTest::newRow("top level is an array")
        << QStringLiteral(R"([{"s":"x"}])") << "s" << false << "";
    QTest::newRow("top level is a string") << QStringLiteral(R"("s")") << "s" << false << "";
}

void TextToolsTest::jsonTryGetText() {
    QFETCH(QString, json);
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    rapidjson::Document document;
    QVERIFY(ParseJsonDocument(json, document));
    // Starts filled so that a failing call must clear it: the rows with false expect an empty
    // text, not the old one.
    QString out = QStringLiteral("left over from before");
    QCOMPARE(JsonTryGetText(document, name, out), ok);
    QCOMPARE(out, text);
}

void TextToolsTest::jsonTryGetObject_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("object") << "output" << true;
    QTest::newRow("empty object") << "empty" << true;
    QTest::newRow("string") << "status" << false;
    QTest::newRow("array") << "list" << false;
    // Null is no object here, although JsonTryGetText accepts it as empty text.
    QTest::newRow("null") << "none" << false;
    QTest::newRow("missing") << "audio_out" << false;
}

void TextToolsTest::jsonTryGetObject() {
    QFETCH(QString, name);
    QFETCH(bool, ok);
    rapidjson::Document document;
    QVERIFY(ParseJsonDocument(
        QStringLiteral(R"({"status":"succeeded","output":{"audio_out":"https://h/a.wav"},)"
                       R"("empty":{},"list":[{}],"none":null})"),
        document));
    // Starting from a valid pointer shows that a failed look-up resets it to null instead of
    // leaving it alone.
    const rapidjson::Value* member = &document; // must be replaced
    QCOMPARE(JsonTryGetObject(document, name, member), ok);
    if (!ok) {
        QCOMPARE(member, nullptr);
        return;
    }
    QVERIFY(member && member->IsObject());
    QString text;
    // The pointer found can be passed straight on to JsonTryGetText. Of the two objects only
    // "output" has the member; for "empty" the call fails and leaves the text empty.
    QCOMPARE(JsonTryGetText(*member, QStringLiteral("audio_out"), text), name == u"output");
    QCOMPARE(text, name == u"output" ? QStringLiteral("https://h/a.wav") : QString());
}

void TextToolsTest::parseJsonDocument_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("ok");
    QTest::newRow("object") << QStringLiteral(R"( {"a":[1,2.5e3,null]} )") << true;
    // A parser that calls itself for each level would exhaust the stack here, so the parsing has
    // to work without recursion.
    QTest::newRow("a million levels") << Nested(1000000) << true;
    QTest::newRow("a million levels, unclosed") << QString(1000000, u'[') << false;
    // Blanks may surround the document, as in the first row, but anything else after it makes the
    // whole text invalid.
    QTest::newRow("trailing text") << QStringLiteral(R"({"a":1} x)") << false;
    QTest::newRow("two documents") << QStringLiteral(R"({} {})") << false;
    QTest::newRow("not JSON") << QStringLiteral("Bad Gateway") << false;
    // Parsing is strict where JsonPrettyPrint is lenient: a raw control character inside a string
    // is refused.
    QTest::newRow("raw control character in a string") << QStringLiteral("[\"a\u0001\"]") << false;
    QTest::newRow("empty") << QString() << false;
}

void TextToolsTest::parseJsonDocument() {
    QFETCH(QString, json);
    QFETCH(bool, ok);
    rapidjson::Document document;
    QCOMPARE(ParseJsonDocument(json, document), ok);
}

// The tools need no window system, so a plain core application runs the tests.
QTEST_GUILESS_MAIN(TextToolsTest)
#include "tst_text_tools.moc"
