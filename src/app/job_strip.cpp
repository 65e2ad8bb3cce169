#include "app/job_strip.h"

#include "modes/job_runner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace larkspan {

JobStrip::JobStrip(JobRunner& runner, Guard guard, QWidget* parent)
    : QWidget(parent), runner_(runner), guard_(std::move(guard)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    jobLabel = new QLabel(this);
    progressLabel = new QLabel(this);
    troubleLabel = new QLabel(this);
    for (QLabel* label : {jobLabel, progressLabel, troubleLabel})
        label->setTextFormat(Qt::PlainText);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    resumeButton = new QPushButton(QStringLiteral("Resume"), this);
    // The buttons keep to the height of a line of text, so that the status bar keeps
    // its height while they show. A click leaves the keyboard focus where the user types
    // (Tab still reaches them): they hide again soon, and a hidden focus would move on.
    for (QPushButton* button : {cancelButton, resumeButton}) {
        button->setMaximumHeight(fontMetrics().height() + 4);
        button->setFocusPolicy(Qt::TabFocus);
    }
    row->addWidget(jobLabel);
    row->addWidget(troubleLabel);
    row->addWidget(progressLabel);
    row->addWidget(cancelButton);
    row->addWidget(resumeButton);
    importLabel = new QLabel(this);
    importLabel->setTextFormat(Qt::PlainText);
    importLabel->setAccessibleName(QStringLiteral("Import"));
    importLabel->hide();
    cancelImportButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelImportButton->setAccessibleName(QStringLiteral("Cancel Import"));
    cancelImportButton->setMaximumHeight(fontMetrics().height() + 4);
    cancelImportButton->setFocusPolicy(Qt::TabFocus);
    cancelImportButton->hide();
    connect(cancelImportButton, &QPushButton::clicked, this, &JobStrip::importCancelClicked);
    row->addWidget(importLabel);
    row->addWidget(cancelImportButton);
    row->addStretch(1);

    clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &JobStrip::ShowTime);

    ListenToRunner();
    connect(cancelButton, &QPushButton::clicked, this, [this] { guard_([this] { CancelJob(); }); });
    connect(resumeButton, &QPushButton::clicked, this, [this] { guard_([this] { ResumeJob(); }); });
    Show(State::Empty);
}

// The strip hears of a job's end after the pages that complete it: a success whose
// download failed is a failure.
void JobStrip::ListenToRunner() {
    JobRunner& runner = runner_;
    // An ended job's summary stays until the next SEND.
    connect(&runner, &JobRunner::submitting, this, [this] {
        if (state_ == State::Ended) {
            received_ = -1;
            Show(State::Empty);
        }
    });
    connect(&runner, &JobRunner::followed, this, &JobStrip::Started);
    // A success whose download failed ended in failure all the same.
    connect(&runner, &JobRunner::succeeded, this, [this](const PredictionJob& job) {
        Ended(job, runner_.HasCompletionFailed(job) ? JobOutcome::Failed : JobOutcome::Succeeded);
    });
    connect(&runner, &JobRunner::failureReason, this,
            [this](const PredictionJob&, const QString& reason) { failureReason_ = reason; });
    connect(&runner, &JobRunner::failed, this,
            [this](const PredictionJob& job) { Ended(job, JobOutcome::Failed); });
    connect(&runner, &JobRunner::canceled, this,
            [this](const PredictionJob& job) { Ended(job, JobOutcome::Canceled); });
    connect(&runner, &JobRunner::fetchFailed, this, [this] {
        if (state_ == State::Running)
            Show(State::Stopped);
    });
    connect(&runner, &JobRunner::downloadProgress, this, &JobStrip::Progress);
    connect(&runner, &JobRunner::uploadProgress, this, &JobStrip::UploadProgress);
    connect(&runner, &JobRunner::pollTrouble, this, &JobStrip::ShowTrouble);
}

void JobStrip::ListenAfterNewPages() {
    disconnect(&runner_, nullptr, this, nullptr);
    ListenToRunner();
}

void JobStrip::Show(State state) {
    state_ = state;
    const bool held = Held();
    ShowCancel();
    resumeButton->setVisible(state == State::Stopped);
    progressLabel->setVisible(received_ >= 0);
    troubleLabel->setVisible(state != State::Empty && !troubleLabel->text().isEmpty());
    jobLabel->setVisible(state != State::Empty);
    if (held && !clock->isActive())
        clock->start();
    else if (!held)
        clock->stop();
    ShowTime();
}

// Cancel shows while a job is held or a request waits. It is off while the request to
// end the job waits, and once the service has taken it, unless it would end another
// request that waits.
void JobStrip::ShowCancel() {
    const bool endsAWait = waiting_ && !runner_.PollWaiting();
    cancelButton->setVisible(Held() || waiting_);
    cancelButton->setEnabled(!canceling_ && (endsAWait || !cancelTaken_));
}

void JobStrip::ShowTime() {
    if (state_ == State::Empty)
        return;
    jobLabel->setText(summary_.isEmpty() ? JobLine(kind_, runner_.JobElapsedMs()) : summary_);
}

void JobStrip::Started(const PredictionJob& job) {
    kind_ = job.kind;
    received_ = -1;
    summary_.clear();
    failureReason_.clear();
    cancelTaken_ = false;
    troubleLabel->clear();
    Show(State::Running);
}

void JobStrip::Ended(const PredictionJob& job, JobOutcome outcome) {
    // A tick that finishes an earlier job after a SEND replaced it leaves the strip alone.
    if (state_ == State::Empty || job.id != runner_.Job().id)
        return;
    const qint64 elapsed = runner_.JobElapsedMs();
    if (received_ >= 0)
        progressLabel->setText(DownloadText(received_, total_, true));
    // A failure says why, whatever page is shown; the page says it at length.
    if (outcome == JobOutcome::Failed)
        summary_ = FailedSummary(kind_, failureReason_);
    Show(State::Ended);
    emit jobEnded(job.kind, outcome, elapsed);
}

void JobStrip::Progress(qint64 received, qint64 total) {
    if (state_ != State::Running)
        return;
    received_ = received;
    total_ = total;
    progressLabel->setText(DownloadText(received, total, false));
    progressLabel->setVisible(true);
}

void JobStrip::UploadProgress(qint64 sent, qint64 total) {
    // An upload runs within a SEND, before there is a job: it shows whatever the state.
    uploading_ = true;
    progressLabel->setText(UploadText(sent, total));
    progressLabel->setVisible(true);
}

void JobStrip::EndUpload() {
    // The label goes back to the followed job's download, if it has one.
    uploading_ = false;
    if (received_ >= 0)
        progressLabel->setText(DownloadText(received_, total_, state_ == State::Ended));
    progressLabel->setVisible(received_ >= 0);
}

void JobStrip::ShowTrouble(const QString& text) {
    troubleLabel->setText(text);
    troubleLabel->setVisible(state_ != State::Empty && !text.isEmpty());
}

void JobStrip::SetWaiting(bool waiting) {
    waiting_ = waiting;
    if (!waiting && uploading_)
        EndUpload();
    ShowCancel();
}

void JobStrip::CancelJob() {
    // A SEND's upload or start, or a result's download: the wait ends, nothing more.
    if (waiting_ && !runner_.PollWaiting()) {
        if (abortWait_)
            abortWait_();
        return;
    }
    if (!Held() || canceling_)
        return;
    // The prediction goes on whatever a poll would have read: that poll ends without a
    // word, and the next one tells how the job ended.
    runner_.EndPollQuietly();
    canceling_ = true;
    ShowCancel();
    const bool taken = runner_.Cancel();
    canceling_ = false;
    cancelTaken_ = taken;
    // Polling had stopped: it starts again to see the prediction end.
    if (taken && state_ == State::Stopped)
        ResumeJob();
    ShowCancel();
}

void JobStrip::ShowImporting(const QString& text) {
    importLabel->setText(text);
    importLabel->show();
    cancelImportButton->setEnabled(true);
    cancelImportButton->show();
}

void JobStrip::ShowImportEnded(const QString& text) {
    importLabel->setText(text);
    importLabel->setVisible(!text.isEmpty());
    cancelImportButton->hide();
}

void JobStrip::ResumeJob() {
    if (runner_.Resume())
        Show(State::Running);
}

} // namespace larkspan
