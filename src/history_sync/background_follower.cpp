/*
 * Passes the window's requests to a FollowWorker on a thread of its own. Calls that touch the list
 * of followed predictions are queued to that thread, so the list needs no lock. The token and the
 * published ids are shared directly, under mutex_.
 */
#include "history_sync/background_follower.h"

#include "history_sync/follow_worker.h"

namespace larkspan {

BackgroundFollower::BackgroundFollower(HistoryStore& store, QObject* parent)
    : QObject(parent), store_(store) {
    // The worker gets no parent, because Qt does not move an object with a parent to another
    // thread; deleteLater frees it when the thread finishes.
    worker_ = new FollowWorker(*this, store_, closing_);
    worker_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("history follower"));
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

BackgroundFollower::~BackgroundFollower() {
    // A request under way ends within a fraction of a second (its abort flag).
    closing_.store(true);
    // quit takes effect only when the worker returns to its event loop, hence the flag before it.
    // The wait keeps mutex_ and closing_ alive while the worker may still use them.
    thread_.quit();
    thread_.wait();
}

void BackgroundFollower::SetToken(const QString& token) {
    QMutexLocker lock(&mutex_);
    token_ = token;
}

void BackgroundFollower::Follow(const QString& id, const QString& kind) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, id, kind] { worker->Add(id, kind); }, Qt::QueuedConnection);
}

void BackgroundFollower::FollowUnfinished(const QString& exceptId) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, exceptId] { worker->AddUnfinished(exceptId); },
        Qt::QueuedConnection);
}

void BackgroundFollower::FollowAgain(const QString& id) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, id] { worker->AddAgain(id); }, Qt::QueuedConnection);
}

void BackgroundFollower::StopAll() {
    QMetaObject::invokeMethod(worker_, &FollowWorker::Clear, Qt::QueuedConnection);
}

QStringList BackgroundFollower::Followed() const {
    QMutexLocker lock(&mutex_);
    return followed_;
}

void BackgroundFollower::SetPollInterval(int ms) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, ms] { worker->SetInterval(ms); }, Qt::QueuedConnection);
}

void BackgroundFollower::SetFollowed(const QStringList& ids) {
    QMutexLocker lock(&mutex_);
    followed_ = ids;
}

} // namespace larkspan
