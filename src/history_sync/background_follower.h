#pragma once

#include "history/history_store.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace larkspan {

class FollowWorker;

// Follows predictions that the window no longer asks after (a SEND took its job over,
// or an earlier run ended before they did) until they end, and keeps their end and
// their result files in the history: nothing the service charged for is lost.
//
// The requests run on a worker thread of its own, with a transport and a prediction
// client of its own and a message display that shows nothing: the window never waits
// for them, holds no input and shows no text of theirs. Every kPollIntervalMs each
// followed prediction is asked for once; when it has ended, its last answer is recorded
// (a chat's answer joined as the chat page joins it) and its output files are
// downloaded into results/ within their kind's bounds.
//
// At most kMaxFollowed are followed at once: following one more marks the oldest
// "not followed" in the store, from where FollowAgain takes it back by hand. A
// prediction the service no longer knows (404) is marked so too. Closing ends the
// requests under way at once.
class BackgroundFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFollowed = 8;
    static constexpr int kPollIntervalMs = 3000;

    // `store` must outlive the follower.
    explicit BackgroundFollower(HistoryStore& store, QObject* parent = nullptr);
    // Ends the requests under way and the thread, without waiting for any prediction.
    ~BackgroundFollower() override;

    // The token the requests carry (the window's, trimmed); nothing is asked without one.
    void SetToken(const QString& token);
    // Follows the prediction `id`, kept as `kind` ("chat", "image", ...).
    void Follow(const QString& id, const QString& kind);
    // Follows the store's unfinished predictions (an earlier run left them), except
    // `exceptId` (the window's own job).
    void FollowUnfinished(const QString& exceptId = QString());
    // Clears the "not followed" mark of `id` and follows it again.
    void FollowAgain(const QString& id);
    // Stops following everything, marking nothing (the history is no longer kept).
    void StopAll();

    // The predictions followed now, oldest first.
    QStringList Followed() const;
    // For tests: the interval between two rounds of requests.
    void SetPollInterval(int ms);

signals:
    // The prediction `id` has ended and is recorded, its files kept.
    void ended(const QString& id);

private:
    friend class FollowWorker;
    void SetFollowed(const QStringList& ids);

    HistoryStore& store_;
    QThread thread_;
    FollowWorker* worker_ = nullptr;
    std::atomic<bool> closing_{false};
    mutable QMutex mutex_;
    QString token_;
    QStringList followed_;
};

} // namespace larkspan
