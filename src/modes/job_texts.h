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

// How far an upload has come, in the same way: "Uploading 1.2 MB of 3.4 MB (35 %)".
QString UploadText(qint64 sent, qint64 total);

// The one-line summary of a desktop notification about a job's end: "Picture ready",
// "Video failed", "Answer canceled".
QString FinishedSummary(JobKind kind, JobOutcome outcome);

// The strip's summary of a failed job, with its reason when there is one:
// "Picture failed — The model stopped with an error.", or "Picture failed".
QString FailedSummary(JobKind kind, const QString& reason);

// What the last poll of a job ran into while polling goes on, for the job strip:
// "The service answered 503 — still trying" for an HTTP status other than 2xx,
// "Invalid answer — still trying" for a 2xx answer that is no prediction (status 0 is
// taken as such an answer too). When the service asked to wait longer than one poll
// interval, "— trying again in 30 s" (whole seconds, rounded up) ends the text instead.
QString PollTroubleText(int httpStatus, qint64 waitMs, qint64 pollIntervalMs);

// The strip's text when a poll got no answer at all and polling has stopped.
QString PollStoppedText();

// The strip's text when a poll was answered 404 and the job has ended.
QString UnknownPredictionText();

} // namespace larkspan
