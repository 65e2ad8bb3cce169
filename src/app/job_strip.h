#pragma once

#include "modes/job_texts.h"
#include "modes/prediction_job.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace larkspan {

class JobRunner;

// The second panel of the status bar: what the window follows and for how long.
//
// While a job runs it shows the job's kind and the time since its SEND, refreshed every
// second, what the last poll ran into while polling goes on ("The service answered 503
// — still trying"), how far a result's download has come, and a Cancel button. While a
// SEND uploads an input file, it shows how far that upload has come. When a failed
// fetch stopped polling it keeps the job and offers Resume beside Cancel. When the job has
// ended it leaves a short summary ("Video — 2:41"; for a failure why, "Picture failed — The
// model stopped with an error.") until the next job starts, with the reason when the
// service no longer knew the prediction.
//
// Cancel asks the service to end the followed prediction, once: a poll that waits ends
// quietly first, and the button is off while the request waits and after the service
// took it. While another request of the window waits (a SEND's upload or start, a
// result's download), Cancel shows (also when no job is followed) and ends that request
// instead.
class JobStrip : public QWidget {
    Q_OBJECT
public:
    // Runs a handler through the window's general error display.
    using Guard = std::function<void(const std::function<void()>&)>;

    // Listens to `runner`; connect it after the pages, so that a job's end reaches the
    // strip only once the page has finished with the result (downloads included).
    JobStrip(JobRunner& runner, Guard guard, QWidget* parent = nullptr);

    QLabel* jobLabel = nullptr;      // kind and elapsed time, or the summary
    QLabel* progressLabel = nullptr; // how far the download has come
    QLabel* troubleLabel = nullptr;  // the last poll's trouble; hidden when there is none
    QPushButton* cancelButton = nullptr;
    QPushButton* resumeButton = nullptr;
    QTimer* clock = nullptr; // one second, on while a job is held

    // The import of the account's predictions, beside the job: how far it has come
    // ("Importing — 300 predictions") or how it ended, and its own Cancel.
    QLabel* importLabel = nullptr;
    QPushButton* cancelImportButton = nullptr;
    // An import runs and has read `text` so far; Cancel Import shows.
    void ShowImporting(const QString& text);
    // The import has ended: `text` stays until the next import; Cancel Import hides.
    void ShowImportEnded(const QString& text);

    // A request of the window waits (true) or has returned (false).
    void SetWaiting(bool waiting);
    // A page built after the strip completes its jobs first: the strip listens to the
    // runner again, after it.
    void ListenAfterNewPages();
    // Ends the request that waits; true when there was one.
    void SetWaitAbort(std::function<bool()> abortWait) { abortWait_ = std::move(abortWait); }

signals:
    // The followed job has ended, `elapsedMs` after its SEND.
    void jobEnded(larkspan::JobKind kind, larkspan::JobOutcome outcome, qint64 elapsedMs);
    // Cancel Import was clicked.
    void importCancelClicked();

private:
    enum class State { Empty, Running, Stopped, Ended };

    void ListenToRunner();
    void Show(State state);
    void ShowTime();
    void Started(const PredictionJob& job);
    void Ended(const PredictionJob& job, JobOutcome outcome);
    void Progress(qint64 received, qint64 total);
    void UploadProgress(qint64 sent, qint64 total);
    void EndUpload();
    void ShowTrouble(const QString& text);
    bool Held() const { return state_ == State::Running || state_ == State::Stopped; }
    void ShowCancel();
    void CancelJob();
    void ResumeJob();

    JobRunner& runner_;
    Guard guard_;
    std::function<bool()> abortWait_;
    bool waiting_ = false;
    bool canceling_ = false;   // the request to end the job waits
    bool cancelTaken_ = false; // the service took the request to end the job
    State state_ = State::Empty;
    JobKind kind_ = JobKind::Chat;
    QString failureReason_; // why the followed job failed, as the service said
    QString summary_;       // the ended job's line when it is not its time
    qint64 received_ = -1;  // of the current download; -1: none so far
    qint64 total_ = 0;
    bool uploading_ = false; // the label shows an upload's progress
};

} // namespace larkspan
