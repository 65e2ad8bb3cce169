#include "modes/job_runner.h"

#include "modes/poll_state.h"
#include "modes/window_transport.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace larkspan {
namespace {

const QString kStatusStarting = QStringLiteral("starting");
const QString kStatusProcessing = QStringLiteral("processing");
const QString kStatusFailed = QStringLiteral("failed");
const QString kStatusSucceeded = QStringLiteral("succeeded");
const QString kStatusCanceled = QStringLiteral("canceled");

} // namespace

JobRunner::JobRunner(WindowTransport& transport, MessageDisplay& messages, TokenSource token,
                     Guard guard, QObject* parent)
    : QObject(parent), transport_(transport), client_(transport, messages),
      token_(std::move(token)), guard_(std::move(guard)), pollTimer_(new QTimer(this)) {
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
        if (QThread::currentThread() == thread())
            emit downloadProgress(received, total);
        else
            QMetaObject::invokeMethod(
                this, [this, received, total] { emit downloadProgress(received, total); },
                Qt::QueuedConnection);
    });
}

TReplicateResponse JobRunner::Submit(const PredictionRequest& request, JobKind kind) {
    QElapsedTimer sent;
    sent.start();
    emit submitting();
    emit statusText(QStringLiteral("Requesting..."));
    const TReplicateResponse response =
        client_.CreatePrediction(request.endpoint, token_(), request.body);
    emit statusText(response.FStatus);
    if (!response.FStatus.isEmpty()) {
        emit statusText(QStringLiteral("Requested. Please Wait..."));
        if (response.FStatus == kStatusStarting)
            Follow(response.FID, kind, sent);
    }
    return response;
}

void JobRunner::Follow(const QString& id, JobKind kind, QElapsedTimer sent) {
    job_.id = id;
    job_.kind = kind;
    if (!sent.isValid())
        sent.start();
    jobClock_ = sent;
    // QTimer::start() would restart a running timer and so shift its rhythm.
    if (id.isEmpty())
        return;
    if (!pollTimer_->isActive())
        pollTimer_->start();
    emit followed(job_);
}

bool JobRunner::Cancel() {
    if (job_.id.isEmpty())
        return false;
    return client_.CancelPrediction(token_(), job_.id);
}

bool JobRunner::Resume() {
    if (job_.id.isEmpty() || pollTimer_->isActive())
        return false;
    pollTimer_->start();
    return true;
}

void JobRunner::Tick() {
    // A tick that falls due while another request of the window is under way (a SEND)
    // is skipped. The timer itself never fires again while its own tick still runs,
    // waiting for the service or for a message to be dismissed.
    if (transport_.InFlight() || (hold_ && hold_()))
        return;

    // The tick keeps to the job it started with, even if a SEND replaces it meanwhile.
    const PredictionJob job = job_;
    const QString raw = client_.FetchPrediction(token_(), job.id);
    if (raw == PredictionClient::kFetchErrorMarker) {
        pollTimer_->stop();
        emit fetchFailed(job);
        return;
    }
    Read(job, raw);
}

void JobRunner::Read(const PredictionJob& job, const QString& raw) {
    const PollState poll = pollReader_.Read(raw, job.kind);
    if (!poll.hasStatus)
        return;
    emit outputRead(job, poll.output);
    if (poll.status == kStatusProcessing) {
        emit statusText(QStringLiteral("Processing..."));
    } else if (poll.status == kStatusFailed) {
        pollTimer_->stop();
        emit statusText(QStringLiteral("Failed!"));
        // The status is painted before the failure is shown.
        QCoreApplication::processEvents();
        emit failed(job, FailureText(raw));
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

} // namespace larkspan
