#pragma once

#include "modes/chat_request.h"
#include "modes/job_listener.h"
#include "modes/poll_reader.h"
#include "modes/prediction_job.h"
#include "replicate/prediction_client.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QTimer;

namespace larkspan {

class WindowTransport;

// Starts predictions and follows the one started last until it ends.
//
// The runner owns the poll timer: every 3000 ms it fetches the followed prediction
// through the transport it was given, reads its status and output, and tells its
// listeners what it found. It never touches a widget; the pages listen to its signals
// and show what they are told.
//
// Listeners are called synchronously, in the order the signals are declared below,
// from inside Submit and the tick; a tick that falls due while a request of the
// transport is under way (or while the hold says so) is skipped.
//
// A poll that the service answers with an error status (a redirect, 429, 5xx ...) or
// with something that is no prediction changes nothing of the job: the runner says what
// happened (pollTrouble) and polls on. When a 429 or 503 answer asks for a wait
// (Retry-After), the ticks that fall due before it has passed are skipped; the wait is
// bounded by kMaxPollPauseMs. A poll that the service answers 404 ends the job as failed:
// the service no longer knows the prediction, and no later poll will.
class JobRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 3000;
    // The longest a Retry-After holds polling back: a finished prediction is seen at
    // most a minute late, whatever the service asks for.
    static constexpr qint64 kMaxPollPauseMs = 60000;
    // Answers of at least this many characters are read on a thread of their own while
    // the window goes on drawing (RunAside): reading megabytes of JSON, or JSON nested a
    // million levels deep, holds a thread for a good part of a second. Smaller ones
    // are read on the spot.
    static constexpr qsizetype kReadAsideChars = 256 * 1024;

    // The API token at the moment a request is made.
    using TokenSource = std::function<QString()>;
    // Runs one tick; the window's version shows what escapes it and carries on.
    using Guard = std::function<void(const std::function<void()>&)>;

    // `transport` and `messages` must outlive the runner. The runner's requests go
    // through `transport`; the prediction client shows its failures on `messages`.
    JobRunner(WindowTransport& transport, MessageDisplay& messages, TokenSource token,
              Guard guard = {}, QObject* parent = nullptr);

    // The client the runner talks to the service with; also for downloading results.
    PredictionClient& Client() { return client_; }

    // Posts `request` and, when the service answers "starting", follows the new
    // prediction as a job of `kind`. Reports "Requesting...", then the answer's status
    // and "Requested. Please Wait..." when there is one. A request that started nothing
    // ends with "ERROR" (no answer, an error answer, "starting" without an id), one the
    // service answered "failed" at once with "Failed!".
    TReplicateResponse Submit(const PredictionRequest& request, JobKind kind);

    // Makes `id` the followed prediction and switches the poll timer on, unless the id
    // is empty or the timer is on already (its rhythm is then kept). The job's clock
    // runs from `sent` (the moment of its SEND), or from now when it is not valid.
    void Follow(const QString& id, JobKind kind, QElapsedTimer sent = QElapsedTimer());

    // Asks the service to end the followed prediction. Polling goes on: the poll that
    // reads "canceled" ends the job. False when there is no job or the service did not
    // take the request (the client has shown why).
    bool Cancel();

    // True while a tick's fetch of the followed prediction waits for the service.
    bool PollWaiting() const { return pollWaiting_; }
    // Ends the fetch that waits without a word: no message, no "ERROR", polling goes on
    // and the next tick asks again. False when no fetch waits (or it is ending already).
    bool EndPollQuietly();

    // Switches polling of the followed prediction on again after a failed fetch stopped
    // it. False when there is no job to poll, or polling is on already.
    bool Resume();

    // Milliseconds since the SEND of the followed job.
    qint64 JobElapsedMs() const { return jobClock_.isValid() ? jobClock_.elapsed() : 0; }

    // The prediction followed last. Every start overwrites it; nothing clears it.
    const PredictionJob& Job() const { return job_; }

    // The poll timer (3000 ms; its first tick comes one interval after it starts).
    QTimer* PollTimer() const { return pollTimer_; }

    // Tells `listener` (or nobody, when null) what becomes of every prediction the runner
    // creates; it must outlive the runner or be unset first.
    void SetListener(JobListener* listener) { listener_ = listener; }
    // The completion of `job` has put its result file number `n` (from 1) at `path`:
    // the listener hears of it.
    void ResultFileReady(const PredictionJob& job, int n, const QString& path);

    // While `hold` returns true a tick is skipped, as during a request.
    void SetHold(std::function<bool()> hold) { hold_ = std::move(hold); }

    // One poll of the followed prediction; the timer calls it.
    void Tick();

    // How long ticks still ask nothing because the service asked to wait; 0: they ask.
    qint64 PollPauseLeftMs() const { return pollPause_.remainingTime(); }

    // A SEND failed before its request could be posted (its input could not be sent;
    // it has said why): reports "ERROR".
    void SendFailed();
    // The completion of `job` (its download, its files) failed after the service
    // reported success: reports "ERROR" when it is still the followed job.
    void CompletionFailed(const PredictionJob& job);
    // Whether the completion of `job` failed since it was followed.
    bool HasCompletionFailed(const PredictionJob& job) const;

signals:
    // A text for the status bar.
    void statusText(const QString& text);
    // What the last poll of the followed job ran into while polling goes on, or after
    // which polling stopped; an empty text when a poll has read the prediction again.
    void pollTrouble(const QString& text);
    // Each tick that read a status: the output as it stands (the growing chat answer).
    void outputRead(const larkspan::PredictionJob& job, const QString& output);
    // Why the prediction failed, in one line (FailureReason; may be empty); told just
    // before `failed`.
    void failureReason(const larkspan::PredictionJob& job, const QString& reason);
    // The prediction failed; `text` is its JSON laid out for reading. Polling has stopped.
    void failed(const larkspan::PredictionJob& job, const QString& text);
    // The prediction succeeded with `output`. Polling has stopped.
    void succeeded(const larkspan::PredictionJob& job, const QString& output);
    // The prediction could not be fetched at all (the client has shown why). Polling
    // has stopped.
    void fetchFailed(const larkspan::PredictionJob& job);
    // The service reports the prediction canceled. Polling has stopped.
    void canceled(const larkspan::PredictionJob& job);
    // The service took the request to cancel `job` (Cancel); polling goes on.
    void cancelTaken(const larkspan::PredictionJob& job);

    // A SEND is about to post its request.
    void submitting();
    // A SEND made `job` the followed prediction.
    void followed(const larkspan::PredictionJob& job);
    // A download of a result has come this far: bytes received, and the length the
    // server announced (0: none). At most ten times a second, on the runner's thread.
    void downloadProgress(qint64 received, qint64 total);
    // An upload of an input file has come this far: bytes of the request sent, and its
    // whole length. As often as downloadProgress, on the runner's thread.
    void uploadProgress(qint64 sent, qint64 total);

private:
    // What a tick takes from an answer: its state and, for a failed prediction, the
    // failure's reason and text.
    struct ReadAnswer {
        PollState poll;
        QString reason;
        QString failureText;
    };
    // Runs `work` on the spot, or aside when the answer is `size` characters or more.
    static void ReadWork(qsizetype size, const std::function<void()>& work);
    ReadAnswer ReadPoll(const QString& raw, JobKind kind);
    // Emits a progress signal on the runner's thread, from whichever thread reports.
    void EmitOnThisThread(void (JobRunner::*signal)(qint64, qint64), qint64 done, qint64 total);
    void Read(const PredictionJob& job, const QString& raw);
    void Troubled(const PredictionClient::Fetched& fetched);
    // The service answered the poll of `job` with 404: the job ends as failed.
    void Lost(const PredictionJob& job, const QString& raw);
    void SetTrouble(const QString& text);
    // `job` has ended: a later SEND does not leave it behind.
    void EndedJob(const PredictionJob& job);
    // Tells the listener of a status read by a poll of `job`.
    void ReportStatus(const PredictionJob& job, const PollState& poll, const QString& raw);

    WindowTransport& transport_;
    PredictionClient client_;
    // The tick's own client: its fetch can be ended without a word (EndPollQuietly).
    PredictionClient pollClient_;
    std::atomic<bool> endPoll_{false};
    bool pollWaiting_ = false;
    TokenSource token_;
    Guard guard_;
    std::function<bool()> hold_;
    QTimer* pollTimer_;
    PredictionJob job_;
    bool jobOpen_ = false; // job_ has not been seen to end
    QElapsedTimer jobClock_;
    QDeadlineTimer pollPause_{0};
    QString trouble_;            // what the last poll ran into; empty when it went well
    QString failedCompletionId_; // the job whose completion failed, if any
    PollReader pollReader_;      // reads each tick's answer in proportion to what is new
    JobListener* listener_ = nullptr;
    // The status the listener was last told of, and the job it belongs to.
    QString reportedStatus_;
    QString reportedId_;
};

} // namespace larkspan
