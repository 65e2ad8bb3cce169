#include "modes/job_runner.h"

#include "modes/job_texts.h"
#include "modes/poll_state.h"
#include "modes/run_aside.h"
#include "modes/window_transport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace larkspan {
namespace {

const QString kStatusStarting = QStringLiteral("starting");
const QString kStatusProcessing = QStringLiteral("processing");
const QString kStatusFailed = QStringLiteral("failed");
const QString kStatusSucceeded = QStringLiteral("succeeded");
const QString kStatusCanceled = QStringLiteral("canceled");
// The first panel over a request of ours that failed, and over a failed prediction.
const QString kErrorText = QStringLiteral("ERROR");
const QString kFailedText = QStringLiteral("Failed!");

bool IsSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

// The statuses whose Retry-After the poll loop honours.
bool AsksToWait(int status) {
    return status == 429 || status == 503;
}

// The answer to a poll of a prediction that the service does not know (any more).
constexpr int kStatusUnknownPrediction = 404;

} // namespace

JobRunner::JobRunner(WindowTransport& transport, MessageDisplay& messages, TokenSource token,
                     Guard guard, QObject* parent)
    : QObject(parent), transport_(transport), client_(transport, messages),
      pollClient_(transport, messages), token_(std::move(token)), guard_(std::move(guard)),
      pollTimer_(new QTimer(this)) {
    pollClient_.SetAbortFlag(&endPoll_, PredictionClient::AbortNotice::Silent);
    pollClient_.SetHeavyWork(RunAside);
    pollTimer_->setInterval(kPollIntervalMs);
    connect(pollTimer_, &QTimer::timeout, this, [this] {
        if (guard_)
            guard_([this] { Tick(); });
        else
            Tick();
    });
    // The transfer reports from its own thread while this one waits for it; the report
    // of a complete download comes on this thread, after the others.
    client_.SetDownloadProgress([this](qint64 received, qint64 total) {
        EmitOnThisThread(&JobRunner::downloadProgress, received, total);
    });
    client_.SetUploadProgress([this](qint64 sent, qint64 total) {
        EmitOnThisThread(&JobRunner::uploadProgress, sent, total);
    });
}

void JobRunner::EmitOnThisThread(void (JobRunner::*signal)(qint64, qint64), qint64 done,
                                 qint64 total) {
    if (QThread::currentThread() == thread())
        emit(this->*signal)(done, total);
    else
        QMetaObject::invokeMethod(
            this, [this, signal, done, total] { emit(this->*signal)(done, total); },
            Qt::QueuedConnection);
}

TReplicateResponse JobRunner::Submit(const PredictionRequest& request, JobKind kind) {
    QElapsedTimer sent;
    sent.start();
    emit submitting();
    emit statusText(QStringLiteral("Requesting..."));
    const TReplicateResponse response =
        client_.CreatePrediction(request.endpoint, token_(), request.body);
    emit statusText(response.FStatus);
    if (response.FStatus.isEmpty()) {
        // No answer, an error answer, or one that started nothing: the client has said
        // why, and the bar must not keep "Requesting..." or an earlier job's text.
        emit statusText(kErrorText);
        return response;
    }
    emit statusText(QStringLiteral("Requested. Please Wait..."));
    if (listener_ && !response.FID.isEmpty()) {
        reportedId_ = response.FID;
        reportedStatus_ = response.FStatus;
        listener_->JobCreated({response.FID, kind}, request, response.FResponse);
    }
    if (response.FStatus == kStatusStarting) {
        Follow(response.FID, kind, sent);
        if (response.FID.isEmpty())
            emit statusText(kErrorText); // nothing to follow
    } else if (response.FStatus == kStatusFailed) {
        emit statusText(kFailedText);
    }
    return response;
}

void JobRunner::Follow(const QString& id, JobKind kind, QElapsedTimer sent) {
    // The job followed so far is left to whoever listens, if it has not ended.
    if (listener_ && jobOpen_ && !job_.id.isEmpty() && job_.id != id)
        listener_->JobLeft(job_);
    jobOpen_ = !id.isEmpty();
    job_.id = id;
    job_.kind = kind;
    if (!sent.isValid())
        sent.start();
    jobClock_ = sent;
    // QTimer::start() would restart a running timer and so shift its rhythm.
    if (id.isEmpty())
        return;
    // The service took the SEND: a wait it asked for earlier is over, and an earlier
    // job's trouble or failed completion is not this job's.
    pollPause_ = QDeadlineTimer(0);
    failedCompletionId_.clear();
    trouble_.clear();
    if (!pollTimer_->isActive())
        pollTimer_->start();
    emit followed(job_);
}

bool JobRunner::Cancel() {
    if (job_.id.isEmpty())
        return false;
    const PredictionJob job = job_;
    if (!client_.CancelPrediction(token_(), job.id))
        return false;
    emit cancelTaken(job);
    return true;
}

bool JobRunner::EndPollQuietly() {
    if (!pollWaiting_ || endPoll_.load())
        return false;
    endPoll_.store(true);
    return true;
}

bool JobRunner::Resume() {
    if (job_.id.isEmpty() || pollTimer_->isActive())
        return false;
    pollPause_ = QDeadlineTimer(0);
    SetTrouble(QString());
    pollTimer_->start();
    return true;
}

void JobRunner::Tick() {
    // A tick that falls due while another request of the window is under way (a SEND)
    // is skipped. The timer itself never fires again while its own tick still runs,
    // waiting for the service or for a message to be dismissed.
    if (transport_.InFlight() || (hold_ && hold_()))
        return;
    // The service asked to wait: the ticks keep their rhythm and ask nothing until then.
    if (!pollPause_.hasExpired())
        return;

    // The tick keeps to the job it started with, even if a SEND replaces it meanwhile.
    const PredictionJob job = job_;
    endPoll_.store(false);
    pollWaiting_ = true;
    const PredictionClient::Fetched fetched =
        pollClient_.FetchPredictionAndStatus(token_(), job.id);
    pollWaiting_ = false;
    const bool endedQuietly = endPoll_.exchange(false);
    if (fetched.text == PredictionClient::kFetchErrorMarker) {
        if (endedQuietly)
            return; // the next tick asks again
        pollTimer_->stop();
        SetTrouble(PollStoppedText());
        emit statusText(kErrorText);
        emit fetchFailed(job);
        return;
    }
    if (fetched.status == kStatusUnknownPrediction) {
        Lost(job, fetched.text);
        return;
    }
    // An error answer is no state of the prediction: read as one, the numeric "status"
    // of a problem body would empty a growing answer.
    if (!IsSuccessStatus(fetched.status)) {
        Troubled(fetched);
        return;
    }
    Read(job, fetched.text);
}

void JobRunner::Lost(const PredictionJob& job, const QString& raw) {
    EndedJob(job);
    pollTimer_->stop();
    SetTrouble(UnknownPredictionText());
    emit statusText(kErrorText);
    QString text;
    ReadWork(raw.size(), [&text, &raw] { text = FailureText(raw); });
    emit failed(job, text);
}

void JobRunner::Troubled(const PredictionClient::Fetched& fetched) {
    qint64 waitMs = 0;
    if (AsksToWait(fetched.status) && fetched.retryAfterMs) {
        waitMs = std::min(*fetched.retryAfterMs, kMaxPollPauseMs);
        pollPause_ = QDeadlineTimer(waitMs);
    }
    SetTrouble(PollTroubleText(fetched.status, waitMs, pollTimer_->interval()));
}

void JobRunner::SetTrouble(const QString& text) {
    if (text == trouble_)
        return;
    trouble_ = text;
    emit pollTrouble(text);
}

void JobRunner::ReadWork(qsizetype size, const std::function<void()>& work) {
    if (size >= kReadAsideChars)
        RunAside(work);
    else
        work();
}

JobRunner::ReadAnswer JobRunner::ReadPoll(const QString& raw, JobKind kind) {
    ReadAnswer answer;
    ReadWork(raw.size(), [this, &answer, &raw, kind] {
        answer.poll = pollReader_.Read(raw, kind);
        if (answer.poll.hasStatus && answer.poll.status == kStatusFailed) {
            answer.reason = FailureReason(raw);
            answer.failureText = FailureText(raw);
        }
    });
    return answer;
}

void JobRunner::Read(const PredictionJob& job, const QString& raw) {
    ReadAnswer answer = ReadPoll(raw, job.kind);
    const PollState& poll = answer.poll;
    if (!poll.hasStatus) {
        SetTrouble(PollTroubleText(0, 0, pollTimer_->interval()));
        return;
    }
    SetTrouble(QString());
    if (poll.status == kStatusFailed || poll.status == kStatusSucceeded ||
        poll.status == kStatusCanceled)
        EndedJob(job);
    ReportStatus(job, poll, raw);
    emit outputRead(job, poll.output);
    if (poll.status == kStatusProcessing) {
        emit statusText(QStringLiteral("Processing..."));
    } else if (poll.status == kStatusFailed) {
        pollTimer_->stop();
        emit statusText(kFailedText);
        // The status is painted before the failure is shown.
        QCoreApplication::processEvents();
        emit failureReason(job, answer.reason);
        emit failed(job, answer.failureText);
    } else if (poll.status == kStatusSucceeded) {
        pollTimer_->stop();
        emit statusText(QStringLiteral("Succeeded"));
        QCoreApplication::processEvents();
        emit succeeded(job, poll.output);
    } else if (poll.status == kStatusCanceled) {
        // The service ends a canceled prediction there: it never changes again.
        pollTimer_->stop();
        emit statusText(QStringLiteral("Canceled"));
        emit canceled(job);
    }
}

void JobRunner::ReportStatus(const PredictionJob& job, const PollState& poll, const QString& raw) {
    if (!listener_ || (job.id == reportedId_ && poll.status == reportedStatus_))
        return;
    reportedId_ = job.id;
    reportedStatus_ = poll.status;
    if (poll.status == kStatusSucceeded || poll.status == kStatusFailed ||
        poll.status == kStatusCanceled)
        listener_->JobEnded(job, raw, poll.output);
    else
        listener_->JobStatusChanged(job, raw);
}

void JobRunner::EndedJob(const PredictionJob& job) {
    if (job.id == job_.id)
        jobOpen_ = false;
}

void JobRunner::ResultFileReady(const PredictionJob& job, int n, const QString& path) {
    if (listener_)
        listener_->ResultFileReady(job, n, path);
}

void JobRunner::SendFailed() {
    emit statusText(kErrorText);
}

void JobRunner::CompletionFailed(const PredictionJob& job) {
    failedCompletionId_ = job.id;
    // A SEND during the completion made another job the followed one: the bar is its.
    if (job.id == job_.id)
        emit statusText(kErrorText);
}

bool JobRunner::HasCompletionFailed(const PredictionJob& job) const {
    return !job.id.isEmpty() && job.id == failedCompletionId_;
}

} // namespace larkspan
