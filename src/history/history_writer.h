#pragma once

#include "history/history_store.h"

#include <QFile>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <memory>

class QSqlQuery;

namespace larkspan {

// The worker side of HistoryStore: owns the database connection, lives on the store's
// thread, and runs the tasks the store queues. Not for use from any other thread.
class HistoryWriter : public QObject {
    Q_OBJECT
public:
    // `recording` is the store's flag; the writer clears it when recording stops.
    explicit HistoryWriter(std::atomic<bool>& recording);
    ~HistoryWriter() override;

    void Open(const QString& dataFolder);
    void Created(const CreatedPrediction& prediction);
    void Status(const QString& id, const QString& answer);
    void End(const QString& id, const QString& answer, const QString& chatAnswer);
    void Keep(const QString& id, int n, const std::shared_ptr<QFile>& source);
    // Removes the predictions `ids` with their kept files.
    void Delete(const QStringList& ids);
    void Close();

    // history_writer_sync.cpp
    QList<UnfinishedPrediction> Unfinished();
    void SetFollow(const QString& id, bool notFollowed);
    bool NotFollowed(const QString& id);
    void AddFile(const QString& id, int n, const QString& relative);
    void Answer(const QString& id, const QString& answer);
    bool SavePage(const QList<ImportedPrediction>& page, const ImportState& state);
    ImportState ReadImportState();
    StoredResults Results(const QString& id);

signals:
    void problem(const QString& text);
    // The row of prediction `id` has been written.
    void changed(const QString& id);
    // The predictions `ids` and their kept files are gone.
    void deleted(const QStringList& ids);
    // Nothing of `ids` was deleted: the file cannot be written (`text` says why).
    void notDeleted(const QString& text);

private:
    // How an attempt to open the file ended.
    enum class Opened { Ok, NotADatabase, Failed };
    Opened TryOpen(bool readOnly);
    // Brings the schema up to this version in one transaction; false when it failed.
    bool Migrate();
    void MoveDamagedAside();
    bool Exec(QSqlQuery& query);
    bool Exec(const QString& statement);
    bool ApplyAnswer(const QString& id, const QString& answer);
    bool InsertImported(const ImportedPrediction& prediction);
    // Records the kept file `relative` as result `n` of `id`, when `id` is recorded.
    void InsertResultFile(const QString& id, int n, const QString& relative);
    // Why nothing can be written: a newer version's file, one not open, a fault since.
    QString WhyNotWritable() const;
    bool WriteImportState(const ImportState& state);
    bool Reading() const { return db_.isOpen(); }
    // A write failed: recording stops, with one message, when the cause is the file or
    // the disk; anything else is reported on the console and recording goes on.
    void WriteFailed(const QSqlQuery& query);
    void StopRecording(const QString& text);
    bool Writing() const { return db_.isOpen() && recording_.load(); }

    std::atomic<bool>& recording_;
    QString connectionName_;
    QString dataFolder_;
    QString openError_; // why the last TryOpen failed
    bool readOnly_ = false; // a newer version's file, opened read-only
    QSqlDatabase db_;
};

} // namespace larkspan
