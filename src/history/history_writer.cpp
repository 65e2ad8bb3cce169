/*
 * Keeps the history of predictions in an SQLite file and their results as files beside it. Opening
 * checks the file, sets a damaged one aside, turns on foreign keys and the WAL journal and brings
 * the schema up to date; later tasks write only while the connection is open and recording is on.
 * A prediction's row must exist before its answers, end or files can be stored, because those
 * steps update it or select from it. Writes go through a common retry, and a fault of the file or
 * disk clears the shared recording flag, so the tasks after it write nothing.
 */
#include "history/history_writer.h"

#include "history/history_schema.h"
#include "platform/save_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace larkspan {
namespace {

// SQLite's primary result codes that say the file or the disk is at fault.
enum SqliteCode {
    kPerm = 3,
    kBusy = 5,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kNotADb = 26
};

// How long a write waits for another running copy of the program to finish its own.
constexpr int kBusyTimeoutMs = 10000;
// A write that still finds the file locked is tried this many times more.
constexpr int kBusyRetries = 3;

// SQLite's extended codes hold the primary code in their low byte, so 522 (512 + 10) gives 10,
// kIoErr. A code text that is no number gives 0, which matches none of the values above.
int PrimaryCode(const QSqlError& error) {
    return error.nativeErrorCode().toInt() & 0xff;
}

// A code listed here ends recording for this run when WriteFailed sees it; other errors concern a
// single statement. kBusy belongs here because Exec hands it on only after its retries are spent.
bool IsFileFault(int code) {
    switch (code) {
    case kPerm:
    case kBusy:
    case kReadOnly:
    case kIoErr:
    case kCorrupt:
    case kFull:
    case kCantOpen:
    case kNotADb:
        return true;
    default:
        return false;
    }
}

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// "owner/name" of a model endpoint ".../v1/models/owner/name/predictions"; empty for
// any other address.
QString EndpointModel(const QString& endpoint) {
    // Each part must be a single path segment: "/models/a/b/predictions" gives "a/b", while
    // "/models/a/predictions" does not match.
    static const QRegularExpression model(QStringLiteral("/models/([^/?#]+/[^/?#]+)/predictions"));
    const QRegularExpressionMatch match = model.match(endpoint);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A prediction id as part of a file name: the service's ids are letters and digits;
// anything else is replaced, so that no id can steer the path.
QString FileNamePart(const QString& id) {
    // The cut bounds the length of the file name. isLetterOrNumber accepts letters of other
    // scripts too, so the test against 128 narrows it to ASCII: "a/b.c" becomes "a_b_c".
    QString part = id.left(100);
    for (QChar& c : part)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return part.isEmpty() ? QStringLiteral("_") : part;
}

// Takes what follows the last dot, in lower case: "Photo.PNG" gives "png". A missing suffix, one
// longer than eight characters or one with other signs gives "bin".
QString FileExtension(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(path).suffix().toLower();
    return plain.match(suffix).hasMatch() ? suffix : QStringLiteral("bin");
}

// A path the history itself wrote: below the results folder, without a way out of it.
bool IsKeptFilePath(const QString& relative) {
    // Delete asks this before it removes a file named by a row. A ".." is refused even inside a
    // file name, and backslashes are refused because Windows takes them as separators.
    return relative.startsWith(HistoryStore::kResultsFolder + QLatin1Char('/')) &&
           !relative.contains(QStringLiteral("..")) && !relative.contains(QLatin1Char('\\'));
}

QString Now() {
    // UTC in one fixed format, so that the stored texts sort in order of time whatever the local
    // time zone.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

QString KeptResultPath(const QString& id, int n, const QString& name) {
    // The month is that of the call, by the local clock, so the same result can get another path
    // later: store the returned path rather than computing it again. With id "ab1", n 2 and name
    // "x.PNG" the file name is "ab1-2.png".
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    return HistoryStore::kResultsFolder + QLatin1Char('/') + month + QLatin1Char('/') +
           FileNamePart(id) + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') +
           FileExtension(name);
}

// Qt holds connections in a process-wide list by name; the object's address in the name keeps two
// living writers apart.
HistoryWriter::HistoryWriter(std::atomic<bool>& recording)
    : recording_(recording),
      connectionName_(QStringLiteral("history-%1").arg(quintptr(this), 0, 16)) {}

HistoryWriter::~HistoryWriter() {
    Close();
}

void HistoryWriter::Close() {
    // Without a connection there is nothing to drop, so Close can be called again or before the
    // first opening.
    if (!db_.isValid())
        return;
    db_.close();
    // The member must let go of the connection before its name is removed: Qt complains when a
    // connection is removed while a handle still uses it.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

HistoryWriter::Opened HistoryWriter::TryOpen(bool readOnly) {
    Close();
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db_.setDatabaseName(dataFolder_ + HistoryStore::kFileName);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    // Options take effect only when set before open. The time-out makes SQLite itself wait for a
    // lock before it answers busy.
    db_.setConnectOptions(options);
    QSqlError error;
    if (db_.open()) {
        // Opening reads nothing yet: the first look at the schema finds a file that is
        // no database, or a damaged one.
        QSqlQuery look(db_);
        if (look.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return Opened::Ok;
        error = look.lastError();
    } else {
        error = db_.lastError();
    }
    openError_ = error.text();
    const int code = PrimaryCode(error);
    // Only these two codes let Open move the file aside. A locked file, or one without rights,
    // ends as Failed and stays where it is.
    return code == kNotADb || code == kCorrupt ? Opened::NotADatabase : Opened::Failed;
}

void HistoryWriter::Open(const QString& dataFolder) {
    dataFolder_ = dataFolder;
    // A file that does not exist is created by this attempt, so a first start takes the same path
    // as a later one.
    Opened opened = TryOpen(false);
    if (opened == Opened::NotADatabase) {
        Close();
        MoveDamagedAside();
        // The flag is cleared when the damaged file could not be renamed. It still has the
        // history's name then, so no new file can be started.
        if (!recording_.load())
            return;
        opened = TryOpen(false);
    }
    if (opened != Opened::Ok) {
        StopRecording(QStringLiteral("The history \"%1\" cannot be opened: %2")
                          .arg(Native(dataFolder_ + HistoryStore::kFileName), openError_));
        Close();
        return;
    }

    QSqlQuery version(db_);
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next()) {
        WriteFailed(version);
        return;
    }
    // Checked before the journal mode or the schema is touched, so a newer file is left as it is.
    // An equal or lower version goes on to Migrate.
    if (version.value(0).toInt() > kHistorySchemaVersion) {
        // The statement must end before TryOpen drops the connection it runs on.
        version.finish();
        // Written by a newer version of the program: read, never changed or downgraded.
        recording_.store(false);
        // Lets WhyNotWritable give this reason later. Reopened read-only, the file can still
        // answer Reading() with true while Writing() is false.
        readOnly_ = true;
        TryOpen(true);
        emit problem(QStringLiteral("The history \"%1\" was written by a newer version of this "
                                    "program. It is opened read-only: nothing is recorded in "
                                    "it until that version is used again.")
                         .arg(Native(db_.databaseName())));
        return;
    }
    version.finish();
    QSqlQuery wal(db_);
    // SQLite sets foreign keys for each connection and ignores the setting inside a transaction,
    // so it comes before Migrate. Delete relies on it to remove the rows of kept files.
    if (!Exec(QStringLiteral("PRAGMA foreign_keys = ON")) ||
        !wal.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !wal.next()) {
        WriteFailed(wal);
        return;
    }
    // SQLite does not fail when it cannot switch to WAL: it answers with the mode still in force,
    // so the answer itself has to be compared.
    if (wal.value(0).toString() != QLatin1String("wal")) {
        StopRecording(QStringLiteral("The history \"%1\" cannot be written: its journal "
                                     "cannot be kept beside it.")
                          .arg(Native(db_.databaseName())));
        return;
    }
    wal.finish();
    Migrate();
}

// Runs the steps after the file's version up to this program's: a file at version 0 runs step 1
// onwards, and an up-to-date one runs none. A failure in between rolls all of them back.
bool HistoryWriter::Migrate() {
    // IMMEDIATE: another copy starting at the same moment waits here, then finds the
    // schema up to date.
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    int version = 0;
    {
        // Read again under the write lock, since another copy may have migrated the file after
        // Open looked. The block ends this query before the schema is changed.
        QSqlQuery read(db_);
        if (!read.exec(QStringLiteral("PRAGMA user_version")) || !read.next()) {
            WriteFailed(read);
            Exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        version = read.value(0).toInt();
    }
    for (int step = version + 1; step <= kHistorySchemaVersion; ++step) {
        for (const QString& statement : HistoryMigrationStep(step)) {
            if (!Exec(statement)) {
                // Exec does not look at the recording flag, so the rollback is still sent when the
                // failure has just cleared it.
                Exec(QStringLiteral("ROLLBACK"));
                return false;
            }
        }
    }
    // Set in the same transaction as the steps, so the version and the schema change together. The
    // comparison also keeps a version raised by a newer copy in the meantime from being lowered.
    if (version < kHistorySchemaVersion &&
        !Exec(QStringLiteral("PRAGMA user_version = %1").arg(kHistorySchemaVersion))) {
        Exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return Exec(QStringLiteral("COMMIT"));
}

// Open closes the connection first, as Windows may refuse to rename a file that is held open.
void HistoryWriter::MoveDamagedAside() {
    const QString path = dataFolder_ + HistoryStore::kFileName;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // A name already taken within the same second gets "-2", then "-3" and so on, so an earlier
    // damaged file is kept.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside)) {
        StopRecording(QStringLiteral("The history \"%1\" cannot be read, and it cannot be "
                                     "moved aside to start a new one.")
                          .arg(Native(path)));
        return;
    }
    // Its journal belongs to it: a new file must not start with it.
    for (const QString& journal : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFileInfo::exists(path + journal))
            QFile::rename(path + journal, aside + journal);
    // Sent directly and not through StopRecording, because recording goes on in the new file.
    emit problem(QStringLiteral("The history \"%1\" could not be read. It has been kept as "
                                "\"%2\" and a new history has been started.")
                     .arg(Native(path), Native(aside)));
}

// Runs a prepared query with its bound values, and reports the failure itself, so callers only
// need to stop or roll back.
bool HistoryWriter::Exec(QSqlQuery& query) {
    for (int attempt = 0;; ++attempt) {
        if (query.exec())
            return true;
        // Only a lock is worth another try. Attempts run from 0 to 3, four in all, and each may
        // wait 10 seconds, so a lock that is never released holds the worker for about 40 seconds.
        if (PrimaryCode(query.lastError()) != kBusy || attempt == kBusyRetries)
            break;
    }
    WriteFailed(query);
    return false;
}

bool HistoryWriter::Exec(const QString& statement) {
    // The query ends with this call, so this form suits statements whose rows nobody reads.
    QSqlQuery query(db_);
    if (!query.prepare(statement)) {
        WriteFailed(query);
        return false;
    }
    return Exec(query);
}

void HistoryWriter::WriteFailed(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    if (!IsFileFault(PrimaryCode(error))) {
        qWarning("history: %s", qPrintable(error.text()));
        return;
    }
    StopRecording(QStringLiteral("The history \"%1\" cannot be written: %2")
                      .arg(Native(dataFolder_ + HistoryStore::kFileName), error.text()));
}

void HistoryWriter::StopRecording(const QString& text) {
    // exchange returns the earlier value, so only the change from true to false sends a message;
    // later faults stay silent.
    if (!recording_.exchange(false))
        return;
    emit problem(text + QStringLiteral("\rNothing more is recorded in the history until the "
                                       "program is started again; everything else works as "
                                       "before."));
}

void HistoryWriter::Created(const CreatedPrediction& prediction) {
    if (!Writing())
        return;
    // The input is read out of the body by SQLite itself, and only from a valid body.
    QSqlQuery insert(db_);
    // The model is the known name, else the body's version, else the endpoint's model, else empty.
    // Each look into the body is guarded by json_valid, because json_extract raises an error on
    // malformed JSON and the row would be lost. A speech body with an input.speaker is stored as
    // "voice clone"; the prompt is input.prompt, else input.text. "WHERE true" is needed for
    // parsing: without it SQLite would read the ON of ON CONFLICT as a join condition.
    insert.prepare(QStringLiteral(
        "INSERT INTO predictions (id, kind, model, input, prompt, recorded_at) "
        "SELECT a.id,"
        " CASE WHEN a.kind <> 'speech' OR NOT json_valid(a.body) THEN a.kind"
        "  WHEN json_extract(a.body, '$.input.speaker') IS NOT NULL THEN 'voice clone'"
        "  ELSE a.kind END,"
        " coalesce(nullif(a.known, ''),"
        "  CASE WHEN json_valid(a.body) THEN json_extract(a.body, '$.version') END, a.model, ''),"
        " CASE WHEN json_valid(a.body) THEN a.body -> '$.input' END,"
        " coalesce(CASE WHEN json_valid(a.body) THEN coalesce("
        "  json_extract(a.body, '$.input.prompt'), json_extract(a.body, '$.input.text')) END, ''),"
        " a.now "
        "FROM (SELECT :id AS id, :kind AS kind, :body AS body, :model AS model, :known AS known,"
        " :now AS now) AS a WHERE true "
        "ON CONFLICT (id) DO NOTHING"));
    insert.bindValue(QStringLiteral(":id"), prediction.id);
    insert.bindValue(QStringLiteral(":kind"), prediction.kind);
    insert.bindValue(QStringLiteral(":body"), prediction.body);
    insert.bindValue(QStringLiteral(":model"), EndpointModel(prediction.endpoint));
    insert.bindValue(QStringLiteral(":known"), prediction.model);
    insert.bindValue(QStringLiteral(":now"), Now());
    // An id that is already there counts as success and keeps its row, so the answer is still
    // applied to it.
    if (Exec(insert)) {
        ApplyAnswer(prediction.id, prediction.answer);
        emit changed(prediction.id);
    }
}

bool HistoryWriter::ApplyAnswer(const QString& id, const QString& answer) {
    QSqlQuery update(db_);
    // json_extract gives NULL for a missing field and for a JSON null, and coalesce then keeps the
    // stored value: an answer without started_at leaves the earlier one. The -> operator keeps the
    // output as JSON text. The model is filled in only while it is empty. json_valid in the WHERE
    // keeps malformed text away from the expressions above it.
    update.prepare(QStringLiteral(
        "UPDATE predictions SET"
        " status = coalesce(json_extract(a.j, '$.status'), status),"
        " error = coalesce(json_extract(a.j, '$.error'), error),"
        " output = coalesce(a.j -> '$.output', output),"
        " predict_time = coalesce(json_extract(a.j, '$.metrics.predict_time'), predict_time),"
        " input_token_count = coalesce(json_extract(a.j, '$.metrics.input_token_count'),"
        "  input_token_count),"
        " output_token_count = coalesce(json_extract(a.j, '$.metrics.output_token_count'),"
        "  output_token_count),"
        " created_at = coalesce(json_extract(a.j, '$.created_at'), created_at),"
        " started_at = coalesce(json_extract(a.j, '$.started_at'), started_at),"
        " completed_at = coalesce(json_extract(a.j, '$.completed_at'), completed_at),"
        " web_url = coalesce(json_extract(a.j, '$.urls.web'), web_url),"
        " data_removed = coalesce(json_extract(a.j, '$.data_removed'), data_removed),"
        " model = CASE WHEN model = '' THEN coalesce(json_extract(a.j, '$.model'), '')"
        "  ELSE model END,"
        " response = a.j "
        "FROM (SELECT :answer AS j) AS a "
        "WHERE predictions.id = :id AND json_valid(a.j)"));
    update.bindValue(QStringLiteral(":answer"), answer);
    update.bindValue(QStringLiteral(":id"), id);
    // True means that the statement ran: an unknown id or an answer that is not JSON changes no
    // row and still gives true.
    return Exec(update);
}

void HistoryWriter::Status(const QString& id, const QString& answer) {
    if (Writing() && ApplyAnswer(id, answer))
        emit changed(id);
}

void HistoryWriter::End(const QString& id, const QString& answer, const QString& chatAnswer) {
    if (!Writing() || !ApplyAnswer(id, answer))
        return;
    // An empty text leaves the stored answer as it is, so a repeated end without one does not wipe
    // it.
    if (!chatAnswer.isEmpty()) {
        QSqlQuery update(db_);
        update.prepare(QStringLiteral("UPDATE predictions SET answer = :answer WHERE id = :id"));
        update.bindValue(QStringLiteral(":answer"), chatAnswer);
        update.bindValue(QStringLiteral(":id"), id);
        Exec(update);
    }
    // Sent once, after both updates, so that whoever reads the row on this signal finds the chat's
    // answer too.
    emit changed(id);
}

void HistoryWriter::Keep(const QString& id, int n, const std::shared_ptr<QFile>& source) {
    if (!Writing())
        return;
    {
        // Only the results of a recorded prediction are kept.
        QSqlQuery known(db_);
        // The query lives only in this block, so that no read stays open while the file is copied.
        known.prepare(QStringLiteral("SELECT 1 FROM predictions WHERE id = :id"));
        known.bindValue(QStringLiteral(":id"), id);
        if (!Exec(known) || !known.next())
            return;
    }
    const QString relative = KeptResultPath(id, n, source->fileName());
    const QString folder = QFileInfo(relative).path();
    QString error;
    if (!QDir(dataFolder_).mkpath(folder)) {
        error = QStringLiteral("the folder cannot be created");
    } else if (SaveStreamAtomically(dataFolder_ + relative, *source, error)) {
        // The file is in place before its row is written, so a row does not name a file still
        // being copied, and its size can be read.
        InsertResultFile(id, n, relative);
        return;
    }
    // A failed copy is treated as a fault of the disk: it ends recording altogether, not just for
    // this result.
    StopRecording(QStringLiteral("The result cannot be kept as \"%1\": %2")
                      .arg(Native(dataFolder_ + relative), error));
}

void HistoryWriter::InsertResultFile(const QString& id, int n, const QString& relative) {
    // Only a result of a recorded prediction: the row of a deleted one is not made again.
    QSqlQuery insert(db_);
    // The SELECT gives one row for a recorded id and none for another, which turns the insert into
    // nothing. OR REPLACE lets the new row take the place of one with the same unique key.
    insert.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO result_files (prediction_id, n, path, size) "
        "SELECT id, :n, :path, :size FROM predictions WHERE id = :id"));
    insert.bindValue(QStringLiteral(":id"), id);
    insert.bindValue(QStringLiteral(":n"), n);
    insert.bindValue(QStringLiteral(":path"), relative);
    // The size is taken from the disk, so the file must already be at its place when this is
    // called.
    insert.bindValue(QStringLiteral(":size"), QFileInfo(dataFolder_ + relative).size());
    if (Exec(insert) && insert.numRowsAffected() > 0)
        emit changed(id);
}

QString HistoryWriter::WhyNotWritable() const {
    const QString file = Native(dataFolder_ + HistoryStore::kFileName);
    // Asked first because a newer version's file is normally open too, and would otherwise get the
    // general reason at the end.
    if (readOnly_)
        return QStringLiteral("The history \"%1\" was written by a newer version of this "
                              "program and is open read-only: nothing can be deleted from it.")
            .arg(file);
    if (!db_.isOpen())
        return QStringLiteral("The history \"%1\" cannot be opened: nothing can be deleted "
                              "from it.")
            .arg(file);
    return QStringLiteral("The history \"%1\" cannot be written now: nothing was deleted.")
        .arg(file);
}

void HistoryWriter::Delete(const QStringList& ids) {
    if (ids.isEmpty())
        return;
    if (!Writing()) {
        emit notDeleted(WhyNotWritable());
        return;
    }
    QStringList files;
    QStringList gone;
    // All ids share one transaction: when the third of three fails, the first two are restored and
    // no file has been touched.
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE")))
        return;
    for (const QString& id : ids) {
        QSqlQuery paths(db_);
        // The paths are collected before the delete, because the cascade removes the rows that
        // hold them.
        paths.prepare(QStringLiteral("SELECT path FROM result_files WHERE prediction_id = :id"));
        paths.bindValue(QStringLiteral(":id"), id);
        QSqlQuery remove(db_);
        remove.prepare(QStringLiteral("DELETE FROM predictions WHERE id = :id"));
        remove.bindValue(QStringLiteral(":id"), id);
        if (!Exec(paths)) {
            Exec(QStringLiteral("ROLLBACK"));
            return;
        }
        while (paths.next())
            files << paths.value(0).toString();
        paths.finish();
        // The rows of its kept files go with it (foreign key, ON DELETE CASCADE).
        if (!Exec(remove)) {
            Exec(QStringLiteral("ROLLBACK"));
            return;
        }
        // An id without a row affects nothing and is left out, so the list sent at the end can be
        // shorter than the one asked for, or empty.
        if (remove.numRowsAffected() > 0)
            gone << id;
    }
    if (!Exec(QStringLiteral("COMMIT")))
        return;
    // Only once the rows are gone: a file without its row is harmless, a row without
    // its file is not. Only files of the results folder are ever removed.
    for (const QString& relative : files)
        if (IsKeptFilePath(relative))
            QFile::remove(dataFolder_ + relative);
    emit deleted(gone);
}

} // namespace larkspan
