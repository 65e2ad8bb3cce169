#pragma once

#include "modes/prediction_job.h"

#include <QString>

namespace larkspan {

// How a followed job ended.
enum class JobOutcome { Succeeded, Failed, Canceled };

// The job's kind as the job strip names it: "Chat", "Image", "Edit Image", "Speech",
// "Video".
QString JobKindName(JobKind kind);

// A duration as a clock shows it: "m:ss", or "h:mm:ss" from one hour on. Negative
// durations count as zero.
QString ElapsedText(qint64 ms);

// The strip's line for a job: its kind and the time since its SEND, "Video — 2:41".
QString JobLine(JobKind kind, qint64 elapsedMs);

// How far a download has come: "Downloading 1.2 MB of 3.4 MB (35 %)" when the length is
// known, "Downloading 812 kB" when it is not; "Downloaded ..." once it is complete.
QString DownloadText(qint64 received, qint64 total, bool complete);

// The one-line summary of a desktop notification about a job's end: "Picture ready",
// "Video failed", "Answer canceled".
QString FinishedSummary(JobKind kind, JobOutcome outcome);

} // namespace larkspan
