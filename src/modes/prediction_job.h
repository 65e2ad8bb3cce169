#pragma once

#include <QString>

namespace larkspan {

// Which mode started a prediction: chat, image generation, image editing, text to
// speech or video generation.
// Model: any model of the service's catalogue, run from the Models page.
enum class JobKind { Chat, Image, ImageEdit, Audio, Video, Model };

// The one prediction that the poll timer follows. Every start overwrites it; nothing
// clears it when the prediction ends.
struct PredictionJob {
    QString id; // the prediction id the service gave when it was created
    JobKind kind = JobKind::Chat;
};

} // namespace larkspan
