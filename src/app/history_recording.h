#pragma once

#include "history/history_store.h"
#include "history_sync/background_follower.h"
#include "modes/job_listener.h"

#include <QObject>
#include <QString>

class QAction;

namespace larkspan {

class JobRunner;
class MessageDisplay;

// Keeps the history of the window's predictions: listens to the job runner and hands
// what it hears to the history store, while Options > "Keep a History" is ticked. Every
// call only queues the work for the store's thread, so the window is never held up.
// The store's messages (a damaged or newer file, a full disk) are shown on `messages`.
// A prediction the window leaves unfinished (a SEND took its job over), and those an
// earlier run left unfinished, are followed to their end in the background.
class HistoryRecording : public QObject, public JobListener {
    Q_OBJECT
public:
    // `runner`, `keepItem` and `messages` must outlive this object.
    HistoryRecording(JobRunner& runner, QAction* keepItem, MessageDisplay& messages,
                     QObject* parent = nullptr);
    ~HistoryRecording() override;

    // Opens the history in `dataFolder` now when the item is ticked, else once it is.
    void Start(const QString& dataFolder);

    HistoryStore& Store() { return store_; }
    // Deletes the predictions `ids` and their kept files (the history is opened for it
    // when it is not kept now; recording stays as the item says).
    void Delete(const QStringList& ids);
    BackgroundFollower& Follower() { return follower_; }
    // The token the background requests carry (the window's, as it changes).
    void SetToken(const QString& token) { follower_.SetToken(token.trimmed()); }

    // What the job runner tells.
    void JobCreated(const PredictionJob& job, const PredictionRequest& request,
                    const QString& answer) override;
    void JobStatusChanged(const PredictionJob& job, const QString& answer) override;
    void JobEnded(const PredictionJob& job, const QString& answer, const QString& output) override;
    void ResultFileReady(const PredictionJob& job, int n, const QString& path) override;
    void JobLeft(const PredictionJob& job) override;

private:
    bool Keeping() const;
    void OpenWhenKept();

    JobRunner& runner_;
    QAction* keepItem_;
    MessageDisplay& messages_;
    QString dataFolder_;
    HistoryStore store_;
    // Destroyed before the store it writes to.
    BackgroundFollower follower_{store_};
};

} // namespace larkspan
