#pragma once

#include "modes/chat_request.h"
#include "platform/build_settings.h"

#include <QString>

namespace larkspan {

// The requests of the picture, speech and video modes. Every body is one line of JSON
// built as text: members in a fixed order, ": " after a name, ", " between members, no
// blanks inside the braces. Only the prompt is escaped; model versions, addresses and
// list choices are inserted exactly as they stand.

// The model versions of the two speech models.
inline const QString kSampleVoiceVersion =
    QStringLiteral("b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787");
inline const QString kCloneVoiceVersion =
    QStringLiteral("684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e");

// The editing models, in the order of the model list of the Edit Image page.
inline const QString kEditModels[] = {QStringLiteral("black-forest-labs/flux-kontext-pro"),
                                      QStringLiteral("black-forest-labs/flux-kontext-dev")};

// The text-to-image request: `version` is the image model field's text,
//   {"version": "<version>", "input": {"prompt": "...", "width": W, "height": H}}
// posted to `apiBase` + "/v1/predictions".
PredictionRequest ImageRequest(const QString& version, const QString& prompt, qint64 width,
                               qint64 height, const QString& apiBase = ReplicateApiBase());

// The editing request for the model at `modelIndex` in the model list (0 or 1; any other
// index counts as 0):
//   {"input": {"prompt": "...", "input_image": "<address>"}}
// posted to `apiBase` + "/v1/models/<owner>/<model>/predictions".
PredictionRequest ImageEditRequest(int modelIndex, const QString& prompt,
                                   const QString& imageAddress,
                                   const QString& apiBase = ReplicateApiBase());

// What the speech page holds when SEND is pressed.
struct SpeechChoice {
    bool sampleVoice = false; // "Sample Voice:" selected, else "Clone Voice URL:"
    QString voice;            // the chosen sample voice, e.g. "fr_speaker_3"
    QString recordingAddress; // the address of the voice to imitate
    QString language;         // the chosen language item, e.g. "Chinese [zh-cn]"
};

// The speech request, posted to `apiBase` + "/v1/predictions". With a sample voice
//   {"version": "<sample>", "input": {"prompt": "...", "text_temp": 0.7,
//    "output_full": false, "waveform_temp": 0.7, "history_prompt": "<voice>"}}
// else
//   {"version": "<clone>", "input": {"text": "...", "speaker": "<address>",
//    "language": "<code>", "cleanup_voice": false}}
// where the code is the bracketed part of the language item.
PredictionRequest SpeechRequest(const SpeechChoice& choice, const QString& text,
                                const QString& apiBase = ReplicateApiBase());

// The video request. A picture address that is not blank after trimming selects the
// image-to-video model and is sent unchanged as "image"; otherwise the text-to-video
// model is used and "image" is left out:
//   {"input": {["image": "<address>", ]"prompt": "...", "max_area": "832x480",
//    "num_frames": 81, "sample_shift": 3, "sample_steps": 30, "frames_per_second": 16,
//    "sample_guide_scale": 5}}
PredictionRequest VideoRequest(const QString& imageAddress, const QString& prompt,
                               const QString& apiBase = ReplicateApiBase());

// The text between the first "[" and the first "]" after it, unchanged; empty when
// there is no "[" or no "]" after it. "Chinese [zh-cn]" gives "zh-cn".
QString ExtractBracketText(const QString& text);

} // namespace larkspan
