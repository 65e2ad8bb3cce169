// The JSON tools and the request bodies: escaping then parsing gives the text back,
// every body is valid JSON carrying the prompt exactly, and the layout keeps every
// character that is not a blank.
#include "fuzz_support.h"

#include "modes/chat_request.h"
#include "modes/media_requests.h"
#include "replicate/text_tools.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace larkspan;
using namespace larkspan::fuzz;

namespace {

// The requests below are only built and their bodies inspected; none is sent.
const QString kApiBase = QStringLiteral("https://api.example.test");

// Drops each UTF-16 unit up to and including U+0020, inside string literals too, so { "a b" }
// becomes {"ab"}. Both sides of the layout comparison go through it, which leaves blanks out of
// what is compared.
QString WithoutControls(const QString& text) {
    QString kept;
    for (const QChar c : text)
        if (c.unicode() > 0x20)
            kept += c;
    return kept;
}

// The body parses, and input.<member> is exactly `text`.
void CheckBody(const PredictionRequest& request, const char* member, const QString& text) {
    rapidjson::Document document;
    Check(ParseJsonDocument(request.body, document), "a request body is valid JSON");
    const rapidjson::Value* input = nullptr;
    // Check aborts when the lookup fails, so the null pointer set above is never dereferenced
    // below. What it finds belongs to `document`, which has to outlive it.
    Check(JsonTryGetObject(document, QStringLiteral("input"), input), "a body has an input");
    QString value;
    Check(JsonTryGetText(*input, QString::fromLatin1(member), value) && value == text,
          "a body carries the text exactly");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    // A backslash followed by any character but another backslash ends this string, and both are
    // consumed: the bytes ab\x{} give "ab" here and leave {} for `raw`. With no such pair `text`
    // can take the whole input and `raw` is empty, so the order of the two calls decides which
    // bytes reach which check.
    const QString text = Text(provider.ConsumeRandomLengthString());
    const QString raw = Text(provider.ConsumeRemainingBytesAsString());

    rapidjson::Document document;
    // The quotes are added here because JsonEscape gives only the inside of a JSON string. The
    // document's root is then a bare string, not an object.
    Check(ParseJsonDocument(QLatin1Char('"') + JsonEscape(text) + QLatin1Char('"'), document),
          "an escaped text parses");
    Check(document.IsString() && JsonStringText(document) == text, "escape, parse: same text");
    QString member;
    Check(ParseJsonDocument(QStringLiteral("{\"k\":\"") + JsonEscape(text) + QStringLiteral("\"}"),
                            document) &&
              JsonTryGetText(document, QStringLiteral("k"), member) && member == text,
          "an escaped member value reads back");

    CheckBody(ChatRequest(kApiBase + QStringLiteral("/v1/models/o/m/predictions"), text,
                          QStringLiteral("0.7"), 100, kApiBase),
              "prompt", text);
    // The call above names its target by a full address under kApiBase, this one by a bare
    // identifier; the prompt has to arrive unchanged either way.
    CheckBody(ChatRequest(QStringLiteral("0123abcd"), text, QStringLiteral("0.1"), 5, kApiBase),
              "prompt", text);
    CheckBody(ImageRequest(QStringLiteral("0123abcd"), text, 512, 768, kApiBase), "prompt", text);
    CheckBody(ImageEditRequest(1, text, QStringLiteral("https://h/a.png"), kApiBase), "prompt",
              text);
    CheckBody(
        SpeechRequest({true, QStringLiteral("en_speaker_1"), QString(), QString()}, text, kApiBase),
        "prompt", text);
    // With false as the first field the spoken text is expected under "text"; with true, as above,
    // under "prompt".
    CheckBody(SpeechRequest({false, QString(), QStringLiteral("https://h/v.wav"),
                             QStringLiteral("English [en]")},
                            text, kApiBase),
              "text", text);
    CheckBody(VideoRequest(QStringLiteral("https://h/p.png"), text, kApiBase), "prompt", text);

    // Any text at all is laid out without losing a character (blanks aside).
    Check(WithoutControls(JsonPrettyPrint(raw)) == WithoutControls(raw),
          "the layout keeps every character but blanks");
    // The results are ignored because valid JSON need not hold these members or even be an object;
    // the lookups only have to survive whatever root was parsed.
    if (ParseJsonDocument(raw, document)) {
        QString value;
        JsonTryGetText(document, QStringLiteral("status"), value);
        const rapidjson::Value* object = nullptr;
        JsonTryGetObject(document, QStringLiteral("output"), object);
    }
    return 0;
}
