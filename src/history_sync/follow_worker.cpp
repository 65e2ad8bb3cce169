/*
 * Asks the service in rounds after each followed prediction and records what changed. Add fills
 * the list and starts the timer, the timer runs Round, and Round calls Ask for one entry after
 * another. Ask records a new status, or passes a finished prediction to Ended, which stores its
 * end and downloads its files. Changes to the list are followed by Publish, which copies the ids
 * to the owner for readers on other threads.
 */
#include "history_sync/follow_worker.h"

#include "history_sync/background_follower.h"
#include "history_sync/kept_results.h"
#include "history_sync/service_predictions.h"
#include "modes/poll_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace larkspan {
namespace {

// The answer to a prediction the service does not know (any more).
constexpr int kStatusUnknown = 404;

// These are the same three statuses that HistoryWriter::Unfinished excludes; the two lists must
// stay in step.
bool IsEnd(const QString& status) {
    return status == QLatin1String("succeeded") || status == QLatin1String("failed") ||
           status == QLatin1String("canceled");
}

} // namespace

// The timer is a child of the worker, so it moves along to the owner's thread and Round runs
// there.
FollowWorker::FollowWorker(BackgroundFollower& owner, HistoryStore& store,
                           const std::atomic<bool>& closing)
    : owner_(owner), store_(store), closing_(closing), client_(transport_, messages_),
      timer_(new QTimer(this)) {
    // Closing ends a request under way without a word.
    client_.SetAbortFlag(&closing_, PredictionClient::AbortNotice::Silent);
    timer_->setInterval(BackgroundFollower::kPollIntervalMs);
    connect(timer_, &QTimer::timeout, this, &FollowWorker::Round);
}

void FollowWorker::Add(const QString& id, const QString& kind) {
    if (id.isEmpty())
        return;
    // The test for a duplicate comes before the limit, so adding a followed id again pushes
    // nothing out.
    for (const Followed& followed : followed_)
        if (followed.id == id)
            return;
    // With eight followed, a ninth drops the entry at the front. An empty list given ten
    // unfinished predictions thus ends with the last eight, and the first two are marked.
    if (followed_.size() >= BackgroundFollower::kMaxFollowed)
        store_.SetNotFollowed(followed_.takeFirst().id, true);
    followed_.append({id, kind, QString()});
    // Starting an active timer would begin its interval anew, so a quick run of additions could
    // keep putting off the round.
    if (!timer_->isActive())
        timer_->start();
    Publish();
}

void FollowWorker::AddUnfinished(const QString& exceptId) {
    for (const UnfinishedPrediction& unfinished : store_.UnfinishedPredictions())
        if (unfinished.id != exceptId)
            Add(unfinished.id, unfinished.kind);
}

void FollowWorker::AddAgain(const QString& id) {
    const StoredResults stored = store_.Results(id);
    if (!stored.known)
        return;
    store_.SetNotFollowed(id, false);
    Add(id, stored.kind);
}

// The store gets no mark, so AddUnfinished can find these predictions again.
void FollowWorker::Clear() {
    followed_.clear();
    timer_->stop();
    Publish();
}

void FollowWorker::SetInterval(int ms) {
    timer_->setInterval(ms);
}

void FollowWorker::Round() {
    // The token is copied and the lock released before any request, so SetToken does not wait for
    // the network.
    const QString token = [this] {
        QMutexLocker lock(&owner_.mutex_);
        return owner_.token_;
    }();
    if (token.isEmpty())
        return;
    // Asked in turn, oldest first; one that ends leaves the list.
    for (qsizetype i = 0; i < followed_.size() && !closing_.load();) {
        // After a removal the next entry slides into place i, so i stays. Ask holds a reference
        // into the list, which is why the entry is removed only once it has returned.
        if (Ask(followed_[i], token))
            followed_.removeAt(i);
        else
            ++i;
    }
    if (followed_.isEmpty())
        timer_->stop();
    Publish();
}

bool FollowWorker::Ask(Followed& followed, const QString& token) {
    const PredictionClient::Fetched fetched = client_.FetchPredictionAndStatus(token, followed.id);
    messages_.TakeLast(); // a failed request is asked again next round
    if (fetched.status == kStatusUnknown) {
        store_.SetNotFollowed(followed.id, true);
        return true;
    }
    if (fetched.status < 200 || fetched.status > 299)
        return false;
    // Only the status is used here, whatever the prediction's kind; Ended parses a chat's output
    // by its real kind.
    const PollState poll = ParsePoll(fetched.text, JobKind::Chat);
    if (!poll.hasStatus)
        return false;
    if (IsEnd(poll.status)) {
        Ended(followed, fetched.text, poll.status);
        return true;
    }
    // Only a change is written: the answers "starting", "starting", "processing" are recorded
    // twice. A new entry's status is empty, so its first one counts as a change.
    if (poll.status != followed.status) {
        followed.status = poll.status;
        store_.RecordStatus(followed.id, fetched.text);
    }
    return false;
}

void FollowWorker::Ended(const Followed& followed, const QString& answer, const QString& status) {
    const JobKind kind = KindOfKept(followed.kind);
    store_.RecordEnd(followed.id, answer,
                     kind == JobKind::Chat ? ParsePoll(answer, kind).output : QString());
    if (status == QLatin1String("succeeded") && kind != JobKind::Chat) {
        const QJsonObject prediction = QJsonDocument::fromJson(answer.toUtf8()).object();
        QString error;
        // The end is already recorded, so a failed download costs the file but not the answer, and
        // only a warning is logged.
        KeepOutputFiles(client_, store_, store_.DataFolder(), followed.id, followed.kind,
                        OutputJson(prediction), error);
        if (!error.isEmpty())
            qWarning("history: a result of %s was not kept: %s", qPrintable(followed.id),
                     qPrintable(error));
    }
    store_.Flush();
    // The signal comes last, after the flush, so that a receiver can look up the end and the files
    // in the store.
    emit owner_.ended(followed.id);
}

void FollowWorker::Publish() {
    QStringList ids;
    for (const Followed& followed : followed_)
        ids.append(followed.id);
    owner_.SetFollowed(ids);
}

} // namespace larkspan
