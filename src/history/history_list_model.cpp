/*
 * Feeds a list view with history entries, read page by page on a worker thread. SetFilter and
 * fetchMore queue a request to the reader, which posts its result back to PageRead on the model's
 * thread; only there do the rows change. A generation number ties each page to the filter it was
 * read for. Changes to single entries go through Refresh, which reads them with a second query on
 * the model's own thread and waits while a page is under way.
 */
#include "history/history_list_model.h"

#include "history/history_store.h"

#include <QMimeData>
#include <QUrl>

#include <utility>

namespace larkspan {

// Lives on the model's thread: reads pages with a connection of its own.
class HistoryPageReader : public QObject {
public:
    void Read(HistoryListModel* model, const QString& path, quint64 generation,
              const HistoryFilter& filter, HistoryCursor cursor, int limit) {
        // A failed open is tried again with the next page, so a file that appears later is still
        // picked up.
        if (!query_.IsOpen() || path != path_) {
            path_ = path;
            query_.Open(path);
        }
        // One more than asked tells whether there are more.
        QList<HistoryEntry> entries = query_.Page(filter, cursor, limit + 1);
        const bool more = entries.size() > limit;
        if (more) {
            // The extra entry is dropped and the cursor set on the last one kept, so the next page
            // begins with the dropped one. With a limit of 100, a result of 101 entries returns
            // 100 and sets `more`.
            entries.removeLast();
            cursor.createdAt = entries.last().createdAt;
            cursor.row = entries.last().row;
            cursor.withoutTime = entries.last().createdAt.isEmpty();
        }
        // Queued to the model's thread, because the rows and the members PageRead uses belong to
        // that thread alone. The lambda carries copies of the results.
        QMetaObject::invokeMethod(
            model,
            [model, generation, entries, cursor, more] {
                model->PageRead(generation, entries, cursor, more);
            },
            Qt::QueuedConnection);
    }
    void Close() { query_.Close(); }

private:
    QString path_;
    HistoryQuery query_;
};

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {
    // Created without a parent, since Qt does not move an object that has one to another thread;
    // the destructor therefore deletes it.
    reader_ = new HistoryPageReader;
    reader_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("history-read"));
    thread_.start();
}

HistoryListModel::~HistoryListModel() {
    // The blocking call waits behind the reads already queued, which still use the model's
    // pointer, and closes the query on the thread that used it. The reader may be deleted only
    // after the thread has ended.
    QMetaObject::invokeMethod(
        reader_, [reader = reader_] { reader->Close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete reader_;
}

void HistoryListModel::Open(const QString& dataFolder) {
    dataFolder_ = dataFolder;
    SetFilter(filter_);
}

void HistoryListModel::SetFilter(const HistoryFilter& filter) {
    filter_ = filter;
    // Before Open, the filter is only remembered; Open then calls this again with it.
    if (dataFolder_.isEmpty())
        return;
    // Pages still on their way for the old filter no longer match and are dropped in PageRead. The
    // old rows stay visible until the first new page replaces them.
    ++generation_;
    cursor_ = HistoryCursor();
    replacing_ = true;
    RequestPage();
}

void HistoryListModel::RequestPage() {
    loading_ = true;
    // Path, generation, filter and cursor are copied now, so the reader's thread never reads
    // members that the model may change meanwhile.
    QMetaObject::invokeMethod(
        reader_,
        [this, reader = reader_, path = dataFolder_ + HistoryStore::kFileName,
         generation = generation_, filter = filter_, cursor = cursor_] {
            reader->Read(this, path, generation, filter, cursor, kPageSize);
        },
        Qt::QueuedConnection);
}

void HistoryListModel::PageRead(quint64 generation, const QList<HistoryEntry>& entries,
                                const HistoryCursor& next, bool more) {
    // loading_ stays set here, because the newer request is still running.
    if (generation != generation_)
        return; // the filter changed meanwhile
    // Must be cleared before the Refresh calls below, which would otherwise only put their ids
    // back on the waiting list.
    loading_ = false;
    more_ = more;
    cursor_ = next;
    if (replacing_) {
        replacing_ = false;
        beginResetModel();
        entries_ = entries;
        endResetModel();
    } else if (!entries.isEmpty()) {
        // The last row is inclusive: 50 entries added to 100 become rows 100 to 149. An empty page
        // is skipped above because it has no such range.
        beginInsertRows(QModelIndex(), int(entries_.size()),
                        int(entries_.size() + entries.size() - 1));
        entries_ += entries;
        endInsertRows();
    }
    // The page may have been read before these changes were written.
    for (const QString& id : std::exchange(changedWhileReading_, {}))
        Refresh(id);
    emit pageShown();
}

bool HistoryListModel::OpenWindowQuery() {
    if (windowQuery_.IsOpen())
        return true;
    // Tried again on each call until it succeeds, so a history file created later is found.
    return !dataFolder_.isEmpty() && windowQuery_.Open(dataFolder_ + HistoryStore::kFileName);
}

int HistoryListModel::RowOf(const QString& id) const {
    for (int row = 0; row < entries_.size(); ++row)
        if (entries_.at(row).id == id)
            return row;
    return -1;
}

int HistoryListModel::PlaceOf(const HistoryEntry& entry) const {
    // Newest first by creation time, then by row; those without a time last.
    const auto before = [](const HistoryEntry& a, const HistoryEntry& b) {
        if (a.createdAt.isEmpty() != b.createdAt.isEmpty())
            return b.createdAt.isEmpty();
        // Times are compared as text, so the order relies on a format that sorts like the times
        // themselves.
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.row > b.row;
    };
    // The binary search needs entries_ to be in this same order already. Among equal times, an
    // entry with row 7 lands before one with row 5.
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), entry, before);
    return int(at - entries_.begin());
}

void HistoryListModel::Refresh(const QString& id) {
    if (!OpenWindowQuery())
        return;
    if (entries_.isEmpty() && !more_ && !loading_ && !cursor_.started) {
        // The first record in a history that was empty (or missing) when it was opened.
        SetFilter(filter_);
        return;
    }
    if (loading_) {
        if (!changedWhileReading_.contains(id))
            changedWhileReading_ << id;
        return;
    }
    // Asked with the current filter: an entry without a result leaves the list if it was shown,
    // and one that now has a result is inserted.
    const std::optional<HistoryEntry> entry = windowQuery_.Entry(id, filter_);
    const int row = RowOf(id);
    if (row >= 0 && entry) {
        // Replaced where it stands, without a new PlaceOf, so the list stays sorted only as long
        // as an entry keeps its creation time and row.
        entries_[row] = *entry;
        emit dataChanged(index(row), index(row));
    } else if (row >= 0) {
        beginRemoveRows(QModelIndex(), row, row);
        entries_.removeAt(row);
        endRemoveRows();
    } else if (entry) {
        // With 100 entries read and more to come, place 100 is not inserted, as the later page
        // would then bring the entry a second time.
        const int place = PlaceOf(*entry);
        // Past the last entry read, it comes with a later page.
        if (place == entries_.size() && more_)
            return;
        beginInsertRows(QModelIndex(), place, place);
        entries_.insert(place, *entry);
        endInsertRows();
    }
}

void HistoryListModel::Forget(const QStringList& ids) {
    for (const QString& id : ids) {
        // Looked up anew for each id, since every removal shifts the rows after it.
        const int row = RowOf(id);
        if (row < 0)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        entries_.removeAt(row);
        endRemoveRows();
    }
}

// Joined without adding a separator, so the two parts must supply it themselves.
QString HistoryListModel::FilePath(const QString& relative) const {
    return relative.isEmpty() ? QString() : dataFolder_ + relative;
}

std::optional<HistoryDetails> HistoryListModel::Details(const QString& id) {
    if (!OpenWindowQuery())
        return std::nullopt;
    return windowQuery_.Details(id);
}

void HistoryListModel::DecorationChanged(const QString& relative, int likelyRow) {
    // A kept file belongs to one entry; the rows move only when entries come or go.
    if (likelyRow >= 0 && likelyRow < entries_.size() &&
        entries_.at(likelyRow).file == relative) {
        emit dataChanged(index(likelyRow), index(likelyRow), {Qt::DecorationRole});
        return;
    }
    for (int row = 0; row < entries_.size(); ++row)
        if (entries_.at(row).file == relative)
            emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size())
        return QVariant();
    const HistoryEntry& entry = entries_.at(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // A cell shows a few words: a long first line is cut here rather than laid out
        // whole and elided at every paint (prompts run to hundreds of words).
        const QString title = EntryTitle(entry);
        return title.size() <= kShownTitleChars ? title
                                                : title.left(kShownTitleChars) + QChar(0x2026);
    }
    case Qt::AccessibleTextRole:
        // The whole title, not the shortened one the cell shows.
        return EntryTitle(entry);
    case Qt::ToolTipRole:
        return QStringLiteral("%1\n%2\n%3")
            .arg(modelToolTip ? modelToolTip(entry.model) : entry.model,
                 EntryTime(entry.createdAt), entry.status);
    case Qt::DecorationRole:
        // The row goes along as a hint; handed back as likelyRow, it spares DecorationChanged the
        // search.
        return decoration ? decoration(entry, index.row()) : QVariant();
    case IdRole:
        return entry.id;
    case KindRole:
        return entry.kind;
    case FileRole:
        return FilePath(entry.file);
    default:
        return QVariant();
    }
}

Qt::ItemFlags HistoryListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (index.isValid() && !entries_.at(index.row()).file.isEmpty())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

bool HistoryListModel::canFetchMore(const QModelIndex& parent) const {
    // Refusing while a page is loading matters: a second request would start from the same cursor
    // and append the same entries twice.
    return !parent.isValid() && more_ && !loading_;
}

void HistoryListModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        RequestPage();
}

QStringList HistoryListModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* HistoryListModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !entries_.at(index.row()).file.isEmpty())
            urls << QUrl::fromLocalFile(FilePath(entries_.at(index.row()).file));
    // Without data the item view starts no drag. Otherwise the caller takes ownership of the new
    // object.
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace larkspan
