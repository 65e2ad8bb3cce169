#pragma once

#include <QList>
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
    // The model's "owner/name" when the program knows it; empty: the body's version id,
    // else the endpoint's owner/name, is kept as the model.
    QString model = QString();
};

// A prediction of this client that has not been seen to end, and that is to be followed
// (it is not marked "not followed").
struct UnfinishedPrediction {
    QString id;
    QString kind; // as kept ("chat", "image", ...)
};

// One prediction as the account's list of predictions gives it.
struct ImportedPrediction {
    QString id;
    QString kind;       // as kept; guessed from its model and output
    QString source;     // the service's "source" ("web", "api")
    QString json;       // the prediction as listed (a JSON object)
    QString chatAnswer; // a chat's output as one text; empty for other kinds
};

// Where the import of the account's predictions stands. A position in the list is
// "<created_at> <id>": the list runs newest first, and later positions compare lower.
struct ImportState {
    QString next;   // the page an interrupted import reads next; empty: none is under way
    QString stopAt; // the import under way ends at this position or an older one
    QString seen;   // the newest position the import under way has seen
    QString newest; // the newest position the last complete import saw
};

// What the history holds of one prediction's results.
struct StoredResults {
    bool known = false; // there is such a row
    QString kind;
    QString output;     // the output as the service returned it (JSON)
    bool dataRemoved = false;
    QStringList paths; // the kept files, relative to the data folder, in their order
};

// The path, relative to the data folder, that result `n` (from 1) of prediction `id`
// is kept at: results/<yyyy-mm of today>/<id>-<n>.<extension of name>. The id is made
// safe for a file name and the extension plain ("bin" when it is not).
QString KeptResultPath(const QString& id, int n, const QString& name);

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
    // when they are gone, `notDeleted` why nothing was (a read-only file).
    void Delete(const QStringList& ids);

    // Waits until every task queued so far is done (for tests, and before closing).
    void Flush();

    // --- Following and importing (history_store_sync.cpp) ----------------------
    // The calls that give an answer wait for the store's thread: call them from a
    // worker thread, never from the window's. They answer nothing (an empty list,
    // false) when the history is not open.

    // The predictions of this client that have not ended and are not "not followed",
    // oldest first.
    QList<UnfinishedPrediction> UnfinishedPredictions();
    // Marks `id` "not followed" (nobody asks after it), or clears the mark so that it
    // is followed again.
    void SetNotFollowed(const QString& id, bool notFollowed);
    // Whether `id` is marked "not followed".
    bool IsNotFollowed(const QString& id);
    // A result file already placed at `relativePath` (KeptResultPath) is result `n`
    // of `id`.
    void AddKeptFile(const QString& id, int n, const QString& relativePath);
    // The service's latest JSON of a prediction that is known here.
    void RecordAnswer(const QString& id, const QString& answer);
    // Adds the predictions not yet known and updates the known ones, and sets the
    // import's state, in one transaction. False when it was not written.
    bool SaveImportedPage(const QList<ImportedPrediction>& page, const ImportState& state);
    ImportState ReadImportState();
    StoredResults Results(const QString& id);

    // False once a fault has turned recording off (or the file is read-only).
    bool IsRecording() const { return recording_.load(std::memory_order_acquire); }

signals:
    // What a person should be told about the history's file: once for each fault.
    void problem(const QString& text);
    // The row of prediction `id` has been written (created, moved on, ended, a file kept).
    void predictionChanged(const QString& id);
    // The predictions `ids` and their kept files are gone.
    void predictionsDeleted(const QStringList& ids);
    // A deletion was asked for while the file cannot be written (a newer version's,
    // opened read-only; a fault has stopped recording): `text` says so.
    void notDeleted(const QString& text);

private:
    QThread thread_;
    HistoryWriter* writer_ = nullptr;
    QString dataFolder_;
    std::atomic<bool> recording_{true};
};

} // namespace larkspan
