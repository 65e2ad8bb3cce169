/*
 * Merges two sources of one growing text, the live stream and the job runner's polls, into what
 * the page shows. Open() sets jobId_ once the stream has started; from then on pieces and polls of
 * that job both update the text, and AnswerToShow() weighs one against the other. End() clears the
 * id and falls back to the last poll. While the id is empty, late pieces are dropped and polls are
 * shown as they come.
 */
#include "pages/streamed_answer.h"

#include "modes/answer_stream.h"
#include "modes/job_runner.h"
#include "pages/api_settings_panel.h"
#include "pages/page_context.h"
#include "platform/build_settings.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>

namespace larkspan {

StreamedAnswer::StreamedAnswer(PageContext& context, JobKind kind, QAction* option, Show show,
                               QObject* parent)
    : QObject(parent), context_(context), kind_(kind), option_(option), show_(std::move(show)) {
    if (context_.streamTransport) {
        stream_ = new AnswerStream(*context_.streamTransport, this);
        connect(stream_, &AnswerStream::textArrived, this, [this](const QString& piece) {
            if (jobId_.isEmpty())
                return;
            streamed_ += piece;
            show_(AnswerToShow(streamed_, polled_));
        });
    }
    ListenToJobs();
}

void StreamedAnswer::ListenToJobs() {
    JobRunner& runner = context_.runner;
    // A streamed answer ends with its job: from then on the page shows what the polls say.
    for (const auto ended : {&JobRunner::failed, &JobRunner::succeeded})
        connect(&runner, ended, this,
                [this](const PredictionJob& job, const QString&) { End(job.id); });
    // Signals in one braced list must share a type; these three carry the job alone, so they need
    // a loop of their own.
    for (const auto ended :
         {&JobRunner::fetchFailed, &JobRunner::canceled, &JobRunner::cancelTaken})
        connect(&runner, ended, this, [this](const PredictionJob& job) { End(job.id); });
    // Another job replaces the streamed one.
    connect(&runner, &JobRunner::followed, this, [this](const PredictionJob& job) {
        if (job.id != jobId_)
            End(jobId_);
    });
}

void StreamedAnswer::Open(const TReplicateResponse& response) {
    const JobRunner& runner = context_.runner;
    // The runner's signals are what end a stream, so one is opened only while the runner is still
    // polling this very prediction.
    const bool followed = runner.Job().kind == kind_ && runner.Job().id == response.FID &&
                          runner.PollTimer()->isActive();
    if (!followed || !stream_ || !option_->isChecked())
        return;
    const QString address = StreamAddressOf(response.FResponse);
    if (address.isEmpty())
        return;
    // When the stream does not start, jobId_ is not set to this prediction, and its polls are
    // shown directly.
    if (!stream_->Start(response.FID, address, context_.api.tokenField->text(),
                        ReplicateApiBase(), StreamTokenDomains()))
        return;
    jobId_ = response.FID;
    streamed_.clear();
    polled_.clear();
}

void StreamedAnswer::ShowPolled(const PredictionJob& job, const QString& text) {
    if (jobId_.isEmpty() || job.id != jobId_) {
        show_(text);
        return;
    }
    polled_ = text;
    show_(AnswerToShow(streamed_, polled_));
}

void StreamedAnswer::End(const QString& jobId) {
    if (jobId_.isEmpty() || jobId != jobId_)
        return;
    // stream_ cannot be null here: jobId_ is filled only in Open(), after its test of stream_.
    stream_->Stop();
    // The followed handler passes jobId_ itself, so the parameter may refer to this member and
    // must not be read after this line.
    jobId_.clear();
    streamed_.clear();
    // What the last poll read; a failure, "ERROR" or the final output follows.
    show_(polled_);
}

void StreamedAnswer::Close() {
    // Unlike End(), this shows nothing more; clearing the id makes later pieces and job signals do
    // nothing here.
    if (stream_)
        stream_->Shut();
    jobId_.clear();
}

} // namespace larkspan
