#pragma once

#include "history/history_store.h"
#include "history_sync/quiet_messages.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class QTimer;

namespace larkspan {

class BackgroundFollower;

// The side of BackgroundFollower that lives on its thread and makes the requests.
class FollowWorker : public QObject {
    Q_OBJECT
public:
    FollowWorker(BackgroundFollower& owner, HistoryStore& store,
                 const std::atomic<bool>& closing);

    void Add(const QString& id, const QString& kind);
    void AddUnfinished(const QString& exceptId);
    void AddAgain(const QString& id);
    void Clear();
    void SetInterval(int ms);

private:
    struct Followed {
        QString id;
        QString kind;
        QString status; // the status recorded last
    };

    void Round();
    // Asks after `followed` once; true when it has ended (or is no longer followed).
    bool Ask(Followed& followed, const QString& token);
    void Ended(const Followed& followed, const QString& answer, const QString& status);
    void Publish();

    BackgroundFollower& owner_;
    HistoryStore& store_;
    const std::atomic<bool>& closing_;
    CurlTransport transport_;
    QuietMessages messages_;
    PredictionClient client_;
    QTimer* timer_;
    QList<Followed> followed_;
};

} // namespace larkspan
