#include "modes/poll_state.h"

#include "replicate/text_tools.h"

namespace larkspan {
namespace {

// The concatenated text of the elements of an "output" array.
QString JoinedArrayText(const rapidjson::Value& object) {
    const auto member = object.FindMember("output");
    if (member == object.MemberEnd() || !member->value.IsArray())
        return QString();
    QString text;
    for (const rapidjson::Value& element : member->value.GetArray()) {
        if (element.IsString()) {
            // Numbers are kept as the text they were written with, so they read as
            // strings here too.
            text += JsonStringText(element);
        } else if (element.IsBool()) {
            text += element.GetBool() ? QLatin1String("true") : QLatin1String("false");
        } else if (element.IsNull()) {
            text += QLatin1String("null");
        }
    }
    return text;
}

QString MediaAddress(const rapidjson::Value& object) {
    QString text;
    if (JsonTryGetText(object, QStringLiteral("output"), text))
        return TrimText(text);
    const rapidjson::Value* output = nullptr;
    if (JsonTryGetObject(object, QStringLiteral("output"), output) &&
        JsonTryGetText(*output, QStringLiteral("audio_out"), text))
        return TrimText(text);
    return QString();
}

} // namespace

PollState ParsePoll(const QString& raw, JobKind kind) {
    PollState state;
    rapidjson::Document document;
    if (!ParseJsonDocument(raw, document) || !document.IsObject())
        return state;
    if (!JsonTryGetText(document, QStringLiteral("status"), state.status))
        return state;
    state.hasStatus = true;

    switch (kind) {
    case JobKind::Chat:
    case JobKind::Image:
        state.output = JoinedArrayText(document);
        break;
    case JobKind::ImageEdit: {
        QString text;
        JsonTryGetText(document, QStringLiteral("output"), text);
        state.output = TrimText(text);
        break;
    }
    case JobKind::Audio:
    case JobKind::Video:
        state.output = MediaAddress(document);
        break;
    }
    return state;
}

QString FailureText(const QString& raw) {
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size() && (raw[i + 1] == u'n' || raw[i + 1] == u'N')) {
            text += QChar(u'\r');
            ++i;
        } else {
            text += raw[i];
        }
    }
    return ShortenedForDisplay(JsonPrettyPrint(text));
}

QString ShortenedForDisplay(const QString& text) {
    if (text.size() <= kMaxShownTextSize)
        return text;
    qsizetype end = kMaxShownTextSize;
    if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    return text.left(end) + QStringLiteral("\r\n") + kShortenedNote;
}

} // namespace larkspan
