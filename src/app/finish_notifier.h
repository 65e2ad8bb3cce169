#pragma once

#include "modes/job_texts.h"
#include "modes/prediction_job.h"

#include <QObject>

class QAction;
class QWidget;

namespace larkspan {

// Tells the desktop that a long job has ended while the user works elsewhere: a
// notification through the freedesktop notification service on the session bus, when
// the job ran for at least the minimum duration, the window is not the active window
// and the option item is ticked. Without a session bus or a notification service
// nothing happens.
class FinishNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMinimumDurationMs = 10000;

    FinishNotifier(QWidget* window, QAction* option, QObject* parent = nullptr);

    // The shortest job that is worth a notification.
    void SetMinimumDurationMs(qint64 ms) { minimumMs_ = ms; }

    // Sends the notification when the job calls for one; true when it was sent.
    bool JobEnded(JobKind kind, JobOutcome outcome, qint64 elapsedMs);

private:
    QWidget* window_;
    QAction* option_;
    qint64 minimumMs_ = kMinimumDurationMs;
};

} // namespace larkspan
