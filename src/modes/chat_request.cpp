/*
 * Builds the endpoint and JSON body that start a chat prediction, without sending anything. The
 * text of the model field alone picks between two body shapes, which name the token limit
 * differently.
 */
#include "modes/chat_request.h"

#include "replicate/text_tools.h"

namespace larkspan {

bool IsModelEndpoint(const QString& modelFieldText) {
    return modelFieldText.startsWith(QLatin1String("https://"), Qt::CaseSensitive);
}

PredictionRequest ChatRequest(const QString& modelFieldText, const QString& prompt,
                              const QString& temperatureText, int maxTokens,
                              const QString& apiBase) {
    // The quotes around the prompt come from the literals below, so this must yield only the
    // inside of a JSON string. It is escaped once here for both branches.
    const QString escapedPrompt = JsonEscape(prompt);
    const QString tokens = QString::number(maxTokens);
    PredictionRequest request;
    if (IsModelEndpoint(modelFieldText)) {
        request.endpoint = modelFieldText;
        request.body = QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"") +
                       escapedPrompt + QStringLiteral("\", \"temperature\": ") + temperatureText +
                       QStringLiteral(", \"length_penalty\": 1, \"max_new_tokens\": ") + tokens +
                       QStringLiteral(", \"prompt_template\": \"{prompt}\", "
                                      "\"presence_penalty\": 1.15}}");
    } else {
        // The path brings its own leading slash, so apiBase is expected without one at its end.
        request.endpoint = apiBase + QStringLiteral("/v1/predictions");
        request.body = QStringLiteral("{\"version\": \"") + modelFieldText +
                       QStringLiteral("\", \"input\": {\"prompt\": \"") + escapedPrompt +
                       QStringLiteral("\", \"temperature\": ") + temperatureText +
                       QStringLiteral(", \"max_length\": ") + tokens + QStringLiteral("}}");
    }
    return request;
}

} // namespace larkspan
