/*
 * Builds the endpoint and JSON body for each kind of media prediction; nothing is sent here. Each
 * builder joins fixed text with its arguments, so the braces and commas in the literals must
 * balance across the pieces. The functions share no state and can be called in any order.
 */
#include "modes/media_requests.h"

#include "replicate/text_tools.h"

namespace larkspan {
namespace {

// Adds the quotation marks and nothing else, so a prompt has to go through JsonEscape before it
// gets here.
QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

PredictionRequest ImageRequest(const QString& version, const QString& prompt, qint64 width,
                               qint64 height, const QString& apiBase) {
    PredictionRequest request;
    request.endpoint = apiBase + QStringLiteral("/v1/predictions");
    request.body = QStringLiteral("{\"version\": ") + Quoted(version) +
                   QStringLiteral(", \"input\": {\"prompt\": ") + Quoted(JsonEscape(prompt)) +
                   QStringLiteral(", \"width\": ") + QString::number(width) +
                   QStringLiteral(", \"height\": ") + QString::number(height) +
                   QStringLiteral("}}");
    return request;
}

PredictionRequest ImageEditRequest(int modelIndex, const QString& prompt,
                                   const QString& imageAddress, const QString& apiBase) {
    // Any index but 1 falls back to the first model, so -1 or 7 cannot read outside the array.
    const QString& model = kEditModels[modelIndex == 1 ? 1 : 0];
    PredictionRequest request;
    request.endpoint =
        apiBase + QStringLiteral("/v1/models/") + model + QStringLiteral("/predictions");
    request.body = QStringLiteral("{\"input\": {\"prompt\": ") + Quoted(JsonEscape(prompt)) +
                   QStringLiteral(", \"input_image\": ") + Quoted(imageAddress) +
                   QStringLiteral("}}");
    return request;
}

PredictionRequest SpeechRequest(const SpeechChoice& choice, const QString& text,
                                const QString& apiBase) {
    const QString escaped = JsonEscape(text);
    QString version;
    QString input;
    // The version and the input's member names change together: one model takes "prompt" and
    // "history_prompt", the other "text" and "speaker".
    if (choice.sampleVoice) {
        version = kSampleVoiceVersion;
        input = QStringLiteral("{\"prompt\": ") + Quoted(escaped) +
                QStringLiteral(", \"text_temp\": 0.7, \"output_full\": false, "
                               "\"waveform_temp\": 0.7, \"history_prompt\": ") +
                Quoted(choice.voice) + QLatin1Char('}');
    } else {
        version = kCloneVoiceVersion;
        // A language item without a bracketed code gives an empty "language" string; the member
        // itself is still sent.
        input = QStringLiteral("{\"text\": ") + Quoted(escaped) +
                QStringLiteral(", \"speaker\": ") + Quoted(choice.recordingAddress) +
                QStringLiteral(", \"language\": ") + Quoted(ExtractBracketText(choice.language)) +
                QStringLiteral(", \"cleanup_voice\": false}");
    }
    PredictionRequest request;
    request.endpoint = apiBase + QStringLiteral("/v1/predictions");
    // The input already has its own braces, so it goes in without quotes, as an object and not a
    // string.
    request.body = QStringLiteral("{\"version\": ") + Quoted(version) +
                   QStringLiteral(", \"input\": ") + input + QLatin1Char('}');
    return request;
}

PredictionRequest VideoRequest(const QString& imageAddress, const QString& prompt,
                               const QString& apiBase) {
    // Trimming only decides the model; the address is sent as the field holds it.
    const bool withPicture = !TrimText(imageAddress).isEmpty();
    QString input = QStringLiteral("{");
    // The optional member brings its own trailing comma, so the prompt can follow it or the
    // opening brace directly.
    if (withPicture)
        input += QStringLiteral("\"image\": ") + Quoted(imageAddress) + QStringLiteral(", ");
    input += QStringLiteral("\"prompt\": ") + Quoted(JsonEscape(prompt)) +
             QStringLiteral(", \"max_area\": \"832x480\", \"num_frames\": 81, "
                            "\"sample_shift\": 3, \"sample_steps\": 30, "
                            "\"frames_per_second\": 16, \"sample_guide_scale\": 5}");
    PredictionRequest request;
    // The same flag that added "image" picks the model, so the address and the body cannot
    // disagree.
    request.endpoint = apiBase + QStringLiteral("/v1/models/") +
                       (withPicture ? QStringLiteral("wavespeedai/wan-2.1-i2v-480p")
                                    : QStringLiteral("wavespeedai/wan-2.1-t2v-480p")) +
                       QStringLiteral("/predictions");
    request.body = QStringLiteral("{\"input\": ") + input + QLatin1Char('}');
    return request;
}

QString ExtractBracketText(const QString& text) {
    const qsizetype open = text.indexOf(QLatin1Char('['));
    if (open < 0)
        return QString();
    // Searching only what follows the "[" ignores an earlier "]": "a] [b]" gives "b". For "Chinese
    // [zh-cn]", open is 8, the rest is "zh-cn]", close is 5, and the first five characters are the
    // code.
    const QString rest = text.mid(open + 1);
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0)
        return QString();
    return rest.left(close);
}

} // namespace larkspan
