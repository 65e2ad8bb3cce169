#pragma once

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <optional>

namespace larkspan {

// What the gallery of the history shows: the entries that pass all three filters.
struct HistoryFilter {
    QString search; // words of the prompt or the chat answer, as the user typed them
    QString kind;   // "chat", "image", ...; empty: every kind
    QString status; // "succeeded", "failed", "canceled", "running"; empty: every status
    bool operator==(const HistoryFilter&) const = default;
};

// One entry of the gallery: what a row of the history needs to be shown.
struct HistoryEntry {
    qint64 row = 0;
    QString id;
    QString kind;
    QString model;
    QString prompt;
    QString status;
    QString createdAt; // as the service gave it (ISO 8601, UTC)
    QString file;      // the first kept result file, relative to the data folder; may be empty
};

// Where the next page of the gallery starts: after the entry with this creation time
// and row (newest first), then among the entries without a creation time.
struct HistoryCursor {
    bool withoutTime = false;
    QString createdAt;
    qint64 row = std::numeric_limits<qint64>::max();
    bool started = false; // false: from the newest entry
};

// Everything the details panel shows of one prediction.
struct HistoryDetails {
    HistoryEntry entry;
    QString input; // JSON object as sent
    QString error;
    QString output; // JSON as returned
    QString answer; // a chat's answer
    QString startedAt;
    QString completedAt;
    QString source;
    QString webUrl;
    QVariant predictTime;      // seconds; invalid when unknown
    QVariant inputTokenCount;  // invalid when unknown
    QVariant outputTokenCount; // invalid when unknown
    QStringList files;         // kept result files, relative to the data folder, by number
    bool notFollowed = false;  // unfinished, and nobody asks the service after it
};

// The text of the search field as an FTS5 query: each word becomes a quoted phrase
// (its quotes doubled), all of them must match, and the last one matches as a prefix
// while it is being typed (no blank after it). Nothing of the user's text is taken as
// FTS5 syntax. Empty when there is no word.
QString FtsPhraseQuery(const QString& text);

// The first line of the prompt, as the gallery names an entry; the model and the time
// when the prompt is empty.
QString EntryTitle(const HistoryEntry& entry);
// The creation time in local time, "yyyy-MM-dd HH:mm:ss"; the text as it is when it
// cannot be read.
QString EntryTime(const QString& isoTime);

// The statement that reads a page of entries after `cursor`: its values are bound by
// name (":match", ":kind", ":status", ":created", ":row", ":limit"; see BindPage).
QString PageStatement(const HistoryFilter& filter, const HistoryCursor& cursor);

// Reads history.sqlite through a read-only connection of its own. Use it only on the
// thread that opened it. Every value the user gave is bound, never put into the SQL.
class HistoryQuery {
public:
    HistoryQuery();
    ~HistoryQuery();
    HistoryQuery(const HistoryQuery&) = delete;
    HistoryQuery& operator=(const HistoryQuery&) = delete;

    // Opens `path` read-only; false when it is missing or cannot be read. Nothing is
    // ever created or changed.
    bool Open(const QString& path);
    bool IsOpen() const;
    void Close();

    // Up to `limit` entries after `cursor`, newest first; `cursor` moves past them.
    QList<HistoryEntry> Page(const HistoryFilter& filter, HistoryCursor& cursor, int limit);
    // The entry `id` when it passes `filter`.
    std::optional<HistoryEntry> Entry(const QString& id, const HistoryFilter& filter);
    std::optional<HistoryDetails> Details(const QString& id);

private:
    QList<HistoryEntry> Read(const HistoryFilter& filter, const HistoryCursor& cursor,
                             int limit);

    QString connectionName_;
    QSqlDatabase db_;
};

} // namespace larkspan

Q_DECLARE_METATYPE(larkspan::HistoryFilter)
