#include "modes/poll_state.h"

#include "modes/poll_reader.h"
#include "replicate/text_tools.h"

#include <QRegularExpression>

namespace larkspan {
namespace {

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

// A text that ShortenedForDisplay has already shortened: its beginning, a line break
// and the note, no longer than the longest such text.
bool IsShortenedForDisplay(const QString& text) {
    const QString ending = QStringLiteral("\r\n") + kShortenedNote;
    return text.size() <= kMaxShownTextSize + ending.size() && text.endsWith(ending);
}

} // namespace

PollState ParsePoll(const QString& raw, JobKind kind) {
    if (kind == JobKind::Chat || kind == JobKind::Image)
        return PollReader().Read(raw, kind);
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
        break; // read above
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
    case JobKind::Model:
        // The Models page reads the output as the model's schema says: it gets the
        // whole prediction, numbers as written.
        state.output = raw;
        break;
    }
    return state;
}

QString FailureText(const QString& raw) {
    // Replaced from left to right, as one pass over the text: of two backslashes before
    // an "n", the second one and the "n" become the CR.
    QString text = raw;
    text.replace(QLatin1String("\\n"), QStringLiteral("\r"), Qt::CaseInsensitive);
    return ShortenedForDisplay(JsonPrettyPrint(text));
}

QString FailureReason(const QString& raw) {
    rapidjson::Document document;
    QString text;
    if (!ParseJsonDocument(raw, document) ||
        !JsonTryGetText(document, QStringLiteral("error"), text))
        return QString();
    const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    QString line = (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
    if (line.size() > kMaxFailureReasonSize) {
        qsizetype end = kMaxFailureReasonSize - 1;
        if (line[end - 1].isHighSurrogate())
            --end;
        line = line.left(end) + QChar(0x2026);
    }
    return line;
}

QString ShortenedForDisplay(const QString& text) {
    if (text.size() <= kMaxShownTextSize || IsShortenedForDisplay(text))
        return text;
    qsizetype end = kMaxShownTextSize;
    if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    return text.left(end) + QStringLiteral("\r\n") + kShortenedNote;
}

} // namespace larkspan
