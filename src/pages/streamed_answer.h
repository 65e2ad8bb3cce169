#pragma once

#include "modes/prediction_job.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;

namespace larkspan {

class AnswerStream;
class PageContext;
struct TReplicateResponse;

// The text a page shows while a prediction of its own writes it: the prediction's
// answer stream (its "urls.stream"), followed while "Show Answers as They Are Written"
// is ticked, and the polls of the job runner, which stay the truth. The streamed text
// is shown while it begins with the polled text (the stream is ahead); otherwise the
// polled text is. When the job ends, or another job replaces it, the stream goes and
// the text shown is exactly what the last poll read.
class StreamedAnswer : public QObject {
    Q_OBJECT
public:
    using Show = std::function<void(const QString& text)>;

    // Follows jobs of `kind` while `option` is ticked, showing their text with `show`.
    // Without a stream transport in `context` nothing is ever streamed.
    StreamedAnswer(PageContext& context, JobKind kind, QAction* option, Show show,
                   QObject* parent);

    // Opens the stream of the prediction that a SEND of the page created, when the
    // runner follows it, the option is ticked and the prediction has a stream.
    void Open(const TReplicateResponse& response);
    // The text a poll of `job` read: shown, or weighed against the streamed text.
    void ShowPolled(const PredictionJob& job, const QString& text);
    // Ends the stream and waits for its thread (the window closes).
    void Close();

private:
    // The job has ended (or another replaced it): the stream goes, the polls decide.
    void End(const QString& jobId);
    void ListenToJobs();

    PageContext& context_;
    JobKind kind_;
    QAction* option_;
    Show show_;
    AnswerStream* stream_ = nullptr;
    // The streamed job (none: empty), its text so far and what its last poll read.
    QString jobId_;
    QString streamed_;
    QString polled_;
};

} // namespace larkspan
