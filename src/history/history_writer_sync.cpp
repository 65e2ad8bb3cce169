// The writer's part in following unfinished predictions and importing the account's
// predictions.

#include "history/history_writer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace larkspan {
namespace {

// The text is stored in the column `follow` and compared by NotFollowed. Changing it would make
// marks already stored read as unset there, while Unfinished, which tests for '', would still pass
// over those rows.
const QString kNotFollowed = QStringLiteral("not followed");

// The names of the import's state in the table import_state.
const QString kNextName = QStringLiteral("next");
const QString kStopAtName = QStringLiteral("stop_at");
const QString kSeenName = QStringLiteral("seen");
const QString kNewestName = QStringLiteral("newest");

} // namespace

// An empty list can mean that nothing is unfinished or that the history could not be read. A NULL
// status makes NOT IN yield NULL, so a row needs a status text to be found here.
QList<UnfinishedPrediction> HistoryWriter::Unfinished() {
    QList<UnfinishedPrediction> found;
    if (!Reading())
        return found;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral(
        "SELECT id, kind FROM predictions WHERE source = 'client' AND follow = '' AND"
        " status NOT IN ('succeeded', 'failed', 'canceled') ORDER BY row"));
    if (!Exec(query))
        return found;
    while (query.next())
        found.append({query.value(0).toString(), query.value(1).toString()});
    return found;
}

void HistoryWriter::SetFollow(const QString& id, bool notFollowed) {
    if (!Writing())
        return;
    QSqlQuery update(db_);
    update.prepare(QStringLiteral("UPDATE predictions SET follow = :follow WHERE id = :id"));
    // The empty text must not be a null QString: bound as NULL, it would not match `follow = ''`
    // in Unfinished, and the prediction would stay out of that list.
    update.bindValue(QStringLiteral(":follow"), notFollowed ? kNotFollowed : QStringLiteral(""));
    update.bindValue(QStringLiteral(":id"), id);
    if (Exec(update))
        emit changed(id);
}

// False also stands for an id without a row and for a history that cannot be read, so it does not
// prove that the prediction is followed.
bool HistoryWriter::NotFollowed(const QString& id) {
    if (!Reading())
        return false;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT follow FROM predictions WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    return Exec(query) && query.next() && query.value(0).toString() == kNotFollowed;
}

void HistoryWriter::AddFile(const QString& id, int n, const QString& relative) {
    if (Writing())
        InsertResultFile(id, n, relative);
}

void HistoryWriter::Answer(const QString& id, const QString& answer) {
    if (Writing() && ApplyAnswer(id, answer))
        emit changed(id);
}

// The insert adds a row only for an unknown id; the answer is then applied for new and known ids
// alike, which is how known predictions get updated. It opens no transaction of its own: SavePage
// holds one around the whole page.
bool HistoryWriter::InsertImported(const ImportedPrediction& prediction) {
    QSqlQuery insert(db_);
    // The subselect names the JSON once as a.j, so a single bound value serves every extraction.
    // Invalid JSON yields no row to insert. coalesce skips only NULL: an entry without
    // `input.prompt` but with `input.text` "Hi" gets the prompt "Hi", while an empty prompt stays
    // empty. On a conflict the stored kind, model, input, source and time stay as they were.
    insert.prepare(QStringLiteral(
        "INSERT INTO predictions (id, kind, model, input, prompt, source, recorded_at) "
        "SELECT :id, :kind,"
        " coalesce(json_extract(a.j, '$.model'), json_extract(a.j, '$.version'), ''),"
        " a.j -> '$.input',"
        " coalesce(json_extract(a.j, '$.input.prompt'), json_extract(a.j, '$.input.text'), ''),"
        " :source, :now "
        "FROM (SELECT :json AS j) AS a WHERE json_valid(a.j) "
        "ON CONFLICT (id) DO NOTHING"));
    insert.bindValue(QStringLiteral(":id"), prediction.id);
    insert.bindValue(QStringLiteral(":kind"), prediction.kind);
    insert.bindValue(QStringLiteral(":source"), prediction.source);
    // This is the time of the import, not the time the service created the prediction.
    insert.bindValue(QStringLiteral(":now"),
                     QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    insert.bindValue(QStringLiteral(":json"), prediction.json);
    if (!Exec(insert) || !ApplyAnswer(prediction.id, prediction.json))
        return false;
    // Without a joined chat answer this update is skipped, so it cannot blank an answer the row
    // already has.
    if (prediction.chatAnswer.isEmpty())
        return true;
    QSqlQuery answer(db_);
    answer.prepare(QStringLiteral("UPDATE predictions SET answer = :answer WHERE id = :id"));
    answer.bindValue(QStringLiteral(":answer"), prediction.chatAnswer);
    answer.bindValue(QStringLiteral(":id"), prediction.id);
    return Exec(answer);
}

// All four values are written each time, the empty ones too: a finished import must overwrite the
// old `next`, or the following import would resume from it.
bool HistoryWriter::WriteImportState(const ImportState& state) {
    const std::pair<const QString&, const QString&> values[] = {{kNextName, state.next},
                                                                {kStopAtName, state.stopAt},
                                                                {kSeenName, state.seen},
                                                                {kNewestName, state.newest}};
    for (const auto& [name, value] : values) {
        QSqlQuery write(db_);
        write.prepare(
            QStringLiteral("INSERT OR REPLACE INTO import_state (name, value) VALUES (:n, :v)"));
        write.bindValue(QStringLiteral(":n"), name);
        // A null text would be bound as NULL.
        write.bindValue(QStringLiteral(":v"), value.isNull() ? QStringLiteral("") : value);
        if (!Exec(write))
            return false;
    }
    return true;
}

// The page and the import's state go into one transaction, so the stored `next` cannot run ahead
// of the predictions stored. BEGIN IMMEDIATE asks for the write lock at once, so a locked database
// fails here and not halfway through the page.
bool HistoryWriter::SavePage(const QList<ImportedPrediction>& page, const ImportState& state) {
    if (!Writing() || !Exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool written = true;
    // `written` is tested first, so after one failure the remaining predictions and the state are
    // not attempted.
    for (const ImportedPrediction& prediction : page)
        written = written && InsertImported(prediction);
    written = written && WriteImportState(state);
    // The signals wait for the COMMIT, so a receiver that reads the history finds the new rows,
    // and a page that was rolled back announces nothing.
    if (written && Exec(QStringLiteral("COMMIT"))) {
        // The History page shows what the page added or changed.
        for (const ImportedPrediction& prediction : page)
            emit changed(prediction.id);
        return true;
    }
    // A failed COMMIT comes here too. The transaction has to be closed in that case as well, since
    // SQLite refuses a BEGIN inside an open one.
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    return false;
}

// A failed read and an empty table both give an all-empty state, which AccountImporter::Run takes
// as a first import.
ImportState HistoryWriter::ReadImportState() {
    ImportState state;
    if (!Reading())
        return state;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT name, value FROM import_state"));
    if (!Exec(query))
        return state;
    while (query.next()) {
        const QString name = query.value(0).toString();
        const QString value = query.value(1).toString();
        if (name == kNextName)
            state.next = value;
        else if (name == kStopAtName)
            state.stopAt = value;
        else if (name == kSeenName)
            state.seen = value;
        else if (name == kNewestName)
            state.newest = value;
    }
    return state;
}

// `known` tells whether the row was found. A known prediction may still have no paths, either
// because no file was kept or because the second query failed.
StoredResults HistoryWriter::Results(const QString& id) {
    StoredResults results;
    if (!Reading())
        return results;
    QSqlQuery row(db_);
    row.prepare(
        QStringLiteral("SELECT kind, coalesce(output, ''), data_removed FROM predictions "
                       "WHERE id = :id"));
    row.bindValue(QStringLiteral(":id"), id);
    if (!Exec(row) || !row.next())
        return results;
    results.known = true;
    results.kind = row.value(0).toString();
    results.output = row.value(1).toString();
    results.dataRemoved = row.value(2).toInt() != 0;
    QSqlQuery files(db_);
    // KeepOutputFiles numbers files from 1 in the order of the output's addresses, so sorting by n
    // gives that order back.
    files.prepare(
        QStringLiteral("SELECT path FROM result_files WHERE prediction_id = :id ORDER BY n"));
    files.bindValue(QStringLiteral(":id"), id);
    if (Exec(files))
        while (files.next())
            results.paths.append(files.value(0).toString());
    return results;
}

} // namespace larkspan
