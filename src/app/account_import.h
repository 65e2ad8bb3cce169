#pragma once

#include "history_sync/kept_results.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace larkspan {

class HistoryStore;
class JobStrip;
class MessageDisplay;

// Imports the account's predictions into the history (AccountImporter) on a worker
// thread of its own, so the window stays free: the job strip shows how far it has come
// ("Importing — 300 predictions") with its own Cancel, and a failure is said once in a
// message. Also fetches the result files of a prediction when it is first opened.
class AccountImport : public QObject {
    Q_OBJECT
public:
    // The API token at the moment an import starts (read on the window's thread).
    using TokenSource = std::function<QString()>;

    // `store`, `strip` and `messages` must outlive this object.
    AccountImport(HistoryStore& store, JobStrip& strip, MessageDisplay& messages,
                  TokenSource token, QObject* parent = nullptr);
    // Ends an import under way (it resumes from its page next time) and waits for it.
    ~AccountImport() override;

    bool IsRunning() const { return running_; }

public slots:
    // Starts an import unless one runs.
    void Start();
    // Ends the import under way; the next one goes on from where it stopped.
    void Cancel();
    // Fetches the result files of prediction `id` (kept ones, or downloaded now);
    // `resultsFetched` tells what was found.
    void FetchResults(const QString& id);

signals:
    // An import has ended: `outcome` is AccountImporter::Outcome as an int, `count` the
    // predictions read, `message` why it failed.
    void importEnded(int outcome, int count, const QString& message);
    void resultsFetched(const QString& id, const QStringList& paths, bool gone,
                        const QString& message);

private:
    void Progress(int count);
    void Ended(int outcome, int count, const QString& message);
    void JoinWorkers();

    HistoryStore& store_;
    JobStrip& strip_;
    MessageDisplay& messages_;
    TokenSource token_;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> closing_{false};
    std::thread importThread_;
    // Fetches results one after another, off the window's thread.
    QThread fetchThread_;
    QObject* fetcher_ = nullptr;
};

// The job strip's line while an import runs, and after it.
QString ImportingText(int count);
QString ImportEndedText(int outcome, int count);

} // namespace larkspan
