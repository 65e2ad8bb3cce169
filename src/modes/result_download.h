#pragma once

#include "modes/prediction_job.h"

#include <QString>

namespace larkspan {

class PredictionClient;

// The most a downloaded result of each kind may have. A result is refused as it
// arrives once it passes its kind's bound (or at once when its announced length is
// above it), and nothing of it is kept. A picture is held in memory to be shown and
// saved, so its bound is far below a clip's, which only ever lies on disk.
inline constexpr qint64 kMaxPictureBytes = 64ll * 1024 * 1024;
inline constexpr qint64 kMaxSpeechBytes = 256ll * 1024 * 1024;
inline constexpr qint64 kMaxClipBytes = 2048ll * 1024 * 1024;

// The bound of a result of `kind` (a chat answer is no file: the picture's bound).
qint64 ResultSizeLimit(JobKind kind);

// Downloads the result of `kind` from `url` into `path` within its kind's bound; throws
// larkspan::Error, with no file at `path`, when it cannot (a refusal for its size names
// the kind and the bound).
void DownloadResult(PredictionClient& client, JobKind kind, const QString& url,
                    const QString& path);

} // namespace larkspan
