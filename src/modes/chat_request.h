#pragma once

#include "platform/build_settings.h"

#include <QString>

namespace larkspan {

// Where a prediction is started and the JSON body that starts it (one line of text).
struct PredictionRequest {
    QString endpoint;
    QString body;
    // The model's "owner/name" when the program knows it and neither the endpoint nor a
    // preset version tells it (a Models-page run by version id); never sent.
    QString model = QString();
};

// True when the chat model field names a model endpoint: its text begins with
// "https://", compared case-sensitively. Any other text is a model version id.
bool IsModelEndpoint(const QString& modelFieldText);

// The chat request for what the chat fields hold.
//
// A model endpoint is posted to as it stands, with the body
//   {"input": {"top_k": 0, "top_p": 0.9, "prompt": "...", "temperature": T,
//    "length_penalty": 1, "max_new_tokens": N, "prompt_template": "{prompt}",
//    "presence_penalty": 1.15}}
// A version id goes to `apiBase` + "/v1/predictions" with the body
//   {"version": "<id>", "input": {"prompt": "...", "temperature": T, "max_length": N}}
//
// Only the prompt is escaped; the version id and the temperature text are inserted as
// they stand (a temperature that is not a JSON number makes the body invalid, and the
// service refuses it). Both bodies are one line, ": " after a name, ", " between members.
PredictionRequest ChatRequest(const QString& modelFieldText, const QString& prompt,
                              const QString& temperatureText, int maxTokens,
                              const QString& apiBase = ReplicateApiBase());

} // namespace larkspan
