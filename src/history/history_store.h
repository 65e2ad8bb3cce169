#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

namespace larkspan {

class HistoryWriter;

// What this client knows of a prediction when the service has created it.
struct CreatedPrediction {
    QString id;
    // "chat", "image", "image edit", "speech", "video" or "other"; a speech whose input
    // names a voice to imitate is kept as "voice clone".
    QString kind;
    QString endpoint; // where the request was posted
    QString body;     // the request body as sent (it never holds the token)
    QString answer;   // the service's answer (the prediction's JSON)
};

// The history of predictions: history.sqlite in the data folder, and the result files
// kept under results/<yyyy-mm>/.
//
// Every call made on the caller's thread only puts a task in the queue of the store's
// own worker thread, which owns the database connection and does the writing, in the
// order the tasks were queued. So recording never holds the window up, and a fault of
// the database (damaged, newer, unwritable, full) is found and reported there.
//
// The file: WAL journal, a busy time-out (another running copy writes to the same
// file), foreign keys on, its schema version in PRAGMA user_version, brought up to date
// in one transaction when it is opened. A file that is no database, or a damaged one,
// is moved aside as "history.sqlite.damaged-<yyyymmdd-hhmmss>" and a new one started; a
// file of a newer version is opened read-only and never changed. Each of these, and a
// write that fails for want of room or rights, is said once through `problem`; after
// the last kind, nothing more is recorded in this run.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("history.sqlite");
    static inline const QString kResultsFolder = QStringLiteral("results");

    explicit HistoryStore(QObject* parent = nullptr);
    // Finishes what is queued, then closes the database.
    ~HistoryStore() override;

    // Opens (creating it when missing) the history in `dataFolder` (ends with a
    // separator). The other calls have no effect until it has been called.
    void Open(const QString& dataFolder);
    bool IsOpened() const { return !dataFolder_.isEmpty(); }
    QString DataFolder() const { return dataFolder_; }

    // The service created a prediction of this client.
    void RecordCreated(const CreatedPrediction& prediction);
    // A poll read the prediction `id` with a status other than before; `answer` is its JSON.
    void RecordStatus(const QString& id, const QString& answer);
    // The prediction ended (succeeded, failed or canceled); `answer` is its last JSON,
    // `chatAnswer` the answer of a chat as one text (empty for other kinds).
    void RecordEnd(const QString& id, const QString& answer, const QString& chatAnswer);
    // The file at `path` is result `n` (from 1) of prediction `id`: it is kept as
    // results/<yyyy-mm>/<id>-<n>.<extension of path>. The file is opened at once, so a
    // later replacement or removal of `path` does not change what is kept.
    void KeepFile(const QString& id, int n, const QString& path);

    // Removes the predictions `ids` and their kept files; `predictionsDeleted` tells
    // when they are gone.
    void Delete(const QStringList& ids);

    // Waits until every task queued so far is done (for tests, and before closing).
    void Flush();

    // False once a fault has turned recording off (or the file is read-only).
    bool IsRecording() const { return recording_.load(std::memory_order_acquire); }

signals:
    // What a person should be told about the history's file: once for each fault.
    void problem(const QString& text);
    // The row of prediction `id` has been written (created, moved on, ended, a file kept).
    void predictionChanged(const QString& id);
    // The predictions `ids` and their kept files are gone.
    void predictionsDeleted(const QStringList& ids);

private:
    QThread thread_;
    HistoryWriter* writer_ = nullptr;
    QString dataFolder_;
    std::atomic<bool> recording_{true};
};

} // namespace larkspan
