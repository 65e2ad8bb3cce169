/*
 * Reads the history database a page at a time and turns its rows into entries for the gallery.
 * Page, Entry and Details share one pattern: fixed SQL text is put together from the column list
 * and the filter's conditions, then the values are bound by name and the statement is run. The
 * cursor that Page moves along carries the reading position from call to call, so no state of a
 * page is kept in the query object, which holds only its connection. Open must succeed before
 * Page, Entry or Details gives anything.
 */
#include "history/history_query.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>

#include <atomic>
#include <initializer_list>

namespace larkspan {
namespace {

// ReadEntry takes these columns by position, so their order must stay in step with it. The text
// ends in WHERE and FilterConditions begins each part with AND, so a caller must put a condition
// of its own between them. The subquery takes the path with the lowest n and gives NULL for a
// prediction without kept files, which becomes an empty string.
const QString kColumns = QStringLiteral(
    "SELECT p.row, p.id, p.kind, p.model, p.prompt, p.status, p.created_at,"
    " (SELECT f.path FROM result_files f WHERE f.prediction_id = p.id ORDER BY f.n LIMIT 1) "
    "FROM predictions p WHERE ");

// The columns from `first` on, as texts, into `fields` in their order.
void ReadTexts(const QSqlQuery& query, int first, std::initializer_list<QString*> fields) {
    int column = first;
    for (QString* field : fields)
        *field = query.value(column++).toString();
}

HistoryEntry ReadEntry(const QSqlQuery& query) {
    HistoryEntry entry;
    entry.row = query.value(0).toLongLong();
    ReadTexts(query, 1,
              {&entry.id, &entry.kind, &entry.model, &entry.prompt, &entry.status,
               &entry.createdAt, &entry.file});
    return entry;
}

// The conditions of the filter, with their values bound by name afterwards.
QString FilterConditions(const HistoryFilter& filter) {
    QString conditions;
    // "+p.row": the matches are only looked up while the time index is walked newest
    // first, so a page stops at its last entry. Without it SQLite fetches and sorts every
    // match (a one-letter prefix matches nearly all): ten times slower on 100,000 rows.
    if (!FtsPhraseQuery(filter.search).isEmpty())
        conditions += QStringLiteral(" AND +p.row IN (SELECT rowid FROM prediction_text "
                                     "WHERE prediction_text MATCH :match)");
    if (!filter.kind.isEmpty())
        conditions += QStringLiteral(" AND p.kind = :kind");
    // "running" is a choice of the filter that covers three stored values, the empty status among
    // them. They are written into the SQL, so BindFilter has no :status to bind in this case.
    if (filter.status == QLatin1String("running"))
        conditions += QStringLiteral(" AND p.status IN ('', 'starting', 'processing')");
    else if (!filter.status.isEmpty())
        conditions += QStringLiteral(" AND p.status = :status");
    return conditions;
}

// Tests the same cases as FilterConditions, so that each placeholder it wrote gets its value.
// Change the two together.
void BindFilter(QSqlQuery& query, const HistoryFilter& filter) {
    const QString match = FtsPhraseQuery(filter.search);
    if (!match.isEmpty())
        query.bindValue(QStringLiteral(":match"), match);
    if (!filter.kind.isEmpty())
        query.bindValue(QStringLiteral(":kind"), filter.kind);
    if (!filter.status.isEmpty() && filter.status != QLatin1String("running"))
        query.bindValue(QStringLiteral(":status"), filter.status);
}

bool Run(QSqlQuery& query) {
    if (query.exec())
        return true;
    qWarning("history: %s", qPrintable(query.lastError().text()));
    return false;
}

} // namespace

QString FtsPhraseQuery(const QString& text) {
    // For example, the text red "big" ca becomes "red" """big""" "ca"*, which finds car and cat as
    // well. With a blank after ca the star is left off and only the whole word matches.
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")),
                                         Qt::SkipEmptyParts);
    QStringList phrases;
    for (QString word : words)
        phrases << QLatin1Char('"') + word.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                       QLatin1Char('"');
    // Past this check the text has at least one character, so back() below is valid.
    if (phrases.isEmpty())
        return QString();
    // The word being typed matches every word it begins.
    if (!text.back().isSpace())
        phrases.last() += QLatin1Char('*');
    return phrases.join(QLatin1Char(' '));
}

QString EntryTime(const QString& isoTime) {
    // A time ending in Z is read as UTC: 2024-01-01T23:30:00Z is shown as 2024-01-02 00:30:00
    // where local time is one hour ahead.
    QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!time.isValid())
        return isoTime;
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString EntryTitle(const HistoryEntry& entry) {
    const QString line = entry.prompt.section(QLatin1Char('\n'), 0, 0)
                             .section(QLatin1Char('\r'), 0, 0)
                             .trimmed();
    if (!line.isEmpty())
        return line;
    // Trimming drops the joining blank when the model or the time is empty.
    return (entry.model + QLatin1Char(' ') + EntryTime(entry.createdAt)).trimmed();
}

HistoryQuery::HistoryQuery() {
    // Qt knows connections by name across the whole process, and adding a name twice replaces the
    // first connection. The counter gives each object its own name, and is atomic because objects
    // may be made on different threads.
    static std::atomic<int> count{0};
    connectionName_ = QStringLiteral("history-read-%1").arg(++count);
}

HistoryQuery::~HistoryQuery() {
    Close();
}

bool HistoryQuery::Open(const QString& path) {
    Close();
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db_.setDatabaseName(path);
    // Read-only: a missing file is not created. The busy time-out covers a writer's
    // checkpoint.
    db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) {
        Close();
        return false;
    }
    // SQLite may open a file without reading it, so a first SELECT shows whether it is a database
    // with this table. An empty table passes, since only exec has to succeed.
    QSqlQuery look(db_);
    if (!look.exec(QStringLiteral("SELECT 1 FROM predictions LIMIT 1"))) {
        look.finish();
        Close();
        return false;
    }
    return true;
}

bool HistoryQuery::IsOpen() const {
    return db_.isValid() && db_.isOpen();
}

void HistoryQuery::Close() {
    if (!db_.isValid())
        return;
    db_.close();
    // removeDatabase wants no handle left on the connection, so the member lets go of it first.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
}

QString PageStatement(const HistoryFilter& filter, const HistoryCursor& cursor) {
    // A page starts from a position, not an offset, so entries added at the top meanwhile do not
    // shift it. Row breaks ties between equal times: after row 7, row 5 of the same time is still
    // to come and row 9 has been given. A comparison with NULL is never true, so entries without a
    // time need a branch of their own, ordered by row alone.
    QString sql = kColumns;
    if (cursor.withoutTime)
        sql += QStringLiteral("p.created_at IS NULL AND p.row < :row");
    else if (cursor.started)
        sql += QStringLiteral(
            "p.created_at IS NOT NULL AND (p.created_at, p.row) < (:created, :row)");
    else
        sql += QStringLiteral("p.created_at IS NOT NULL");
    sql += FilterConditions(filter);
    sql += cursor.withoutTime ? QStringLiteral(" ORDER BY p.row DESC")
                              : QStringLiteral(" ORDER BY p.created_at DESC, p.row DESC");
    return sql + QStringLiteral(" LIMIT :limit");
}

QList<HistoryEntry> HistoryQuery::Read(const HistoryFilter& filter, const HistoryCursor& cursor,
                                       int limit) {
    const QString sql = PageStatement(filter, cursor);
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(sql);
    // These two tests follow the branches of PageStatement: the first page has neither :row nor
    // :created, and entries without a time have only :row.
    if (cursor.withoutTime || cursor.started)
        query.bindValue(QStringLiteral(":row"), cursor.row);
    if (cursor.started && !cursor.withoutTime)
        query.bindValue(QStringLiteral(":created"), cursor.createdAt);
    BindFilter(query, filter);
    query.bindValue(QStringLiteral(":limit"), limit);
    QList<HistoryEntry> entries;
    if (!Run(query))
        return entries;
    while (query.next())
        entries << ReadEntry(query);
    return entries;
}

QList<HistoryEntry> HistoryQuery::Page(const HistoryFilter& filter, HistoryCursor& cursor,
                                       int limit) {
    if (!IsOpen())
        return {};
    QList<HistoryEntry> entries = Read(filter, cursor, limit);
    // With a limit of 100 and 30 timed entries left, the second read fetches up to 70 without a
    // time. A page filled exactly stays in the first phase, and the next call finds nothing timed
    // and moves on.
    if (entries.size() < limit && !cursor.withoutTime) {
        // The entries the service gave no time come last.
        cursor.withoutTime = true;
        // The row of the last timed entry says nothing about the entries without a time, so these
        // start above the highest possible row.
        cursor.row = std::numeric_limits<qint64>::max();
        entries += Read(filter, cursor, limit - int(entries.size()));
    }
    if (!entries.isEmpty()) {
        cursor.started = true;
        cursor.createdAt = entries.last().createdAt;
        cursor.row = entries.last().row;
    }
    return entries;
}

std::optional<HistoryEntry> HistoryQuery::Entry(const QString& id, const HistoryFilter& filter) {
    if (!IsOpen())
        return std::nullopt;
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    // The filter is part of the statement, so nullopt can mean an unknown id, an entry the filter
    // leaves out, or a failed read.
    query.prepare(kColumns + QStringLiteral("p.id = :id") + FilterConditions(filter));
    query.bindValue(QStringLiteral(":id"), id);
    BindFilter(query, filter);
    if (!Run(query) || !query.next())
        return std::nullopt;
    return ReadEntry(query);
}

std::optional<HistoryDetails> HistoryQuery::Details(const QString& id) {
    // An empty filter adds no conditions, so the id alone decides.
    const std::optional<HistoryEntry> entry = Entry(id, HistoryFilter());
    if (!entry)
        return std::nullopt;
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT input, error, output, answer, started_at, completed_at, source, web_url,"
        " predict_time, input_token_count, output_token_count, follow FROM predictions"
        " WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!Run(query) || !query.next())
        return std::nullopt;
    HistoryDetails details;
    details.entry = *entry;
    ReadTexts(query, 0,
              {&details.input, &details.error, &details.output, &details.answer,
               &details.startedAt, &details.completedAt, &details.source, &details.webUrl});
    // Kept as QVariant so that a figure missing from the database is not turned into 0.
    details.predictTime = query.value(8);
    details.inputTokenCount = query.value(9);
    details.outputTokenCount = query.value(10);
    details.notFollowed = !query.value(11).toString().isEmpty();
    query.finish();
    QSqlQuery files(db_);
    files.setForwardOnly(true);
    files.prepare(QStringLiteral("SELECT path FROM result_files WHERE prediction_id = :id "
                                 "ORDER BY n"));
    files.bindValue(QStringLiteral(":id"), id);
    // If this read fails, the other details are still returned, with an empty list of files.
    if (Run(files))
        while (files.next())
            details.files << files.value(0).toString();
    return details;
}

} // namespace larkspan
