#pragma once

#include "modes/prediction_job.h"

#include <QString>

namespace larkspan {

// What one poll of a prediction found in the fetched text.
struct PollState {
    // True when the text is a JSON object with a readable "status"; only then do
    // `status` and `output` mean anything.
    bool hasStatus = false;
    QString status; // as the service wrote it (its case is kept)
    QString output; // the output text as the job's kind reads it; empty when there is none
};

// Reads the status and the output of a fetched prediction.
//
// The output of "chat" and "image" jobs is the concatenation of the elements of the
// "output" array: a string gives its characters, a number, true, false or null its JSON
// text ("null" included), an object or an array nothing. Without an array it is empty.
// "imageedit" takes the text of "output"; "audio" and "video" take the text of "output",
// or of its member "audio_out" when "output" is an object. Those three are trimmed.
PollState ParsePoll(const QString& raw, JobKind kind);

// The text shown for a failed prediction: every backslash followed by "n" or "N" turned
// into one CR, then the whole laid out readably with JsonPrettyPrint, then bounded by
// ShortenedForDisplay.
QString FailureText(const QString& raw);

// Why a failed prediction failed, in one line for the job strip: the first line of its
// "error" text, trimmed, at most kMaxFailureReasonSize characters (an ellipsis marks a
// cut). Empty when the prediction gives no error text.
inline constexpr qsizetype kMaxFailureReasonSize = 200;
QString FailureReason(const QString& raw);

// The most of a text that a text box is given to show: 1 Mi characters (UTF-16 units).
// Laying out a longer text froze the window for minutes.
inline constexpr qsizetype kMaxShownTextSize = 1024 * 1024;

// The text as it stands when it has at most kMaxShownTextSize characters; otherwise its
// first kMaxShownTextSize characters (never half of a surrogate pair), then a line
// break and kShortenedNote. A text it has shortened before stays as it is.
QString ShortenedForDisplay(const QString& text);
inline const QString kShortenedNote =
    QStringLiteral("[Shortened: the text is longer than 1 MiB; only its beginning is shown.]");

} // namespace larkspan
