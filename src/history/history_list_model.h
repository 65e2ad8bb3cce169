#pragma once

#include "history/history_query.h"

#include <QAbstractListModel>
#include <QThread>

#include <functional>

namespace larkspan {

class HistoryPageReader;

// The entries of the history for a gallery, newest first, read a page at a time as the
// view scrolls to them (canFetchMore / fetchMore). Pages are read on a thread of the
// model's own with a read-only connection, so a search over a large history never holds
// the window; a single entry (a recorded change, the details) is read at once through a
// second connection on the model's thread.
//
// Roles: AccessibleTextRole gives the entry's title (EntryTitle), DisplayRole its start,
// ToolTipRole its model (as `modelToolTip` names it), time and status, DecorationRole
// what `decoration` gives.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;
    // The most of an entry's title that DisplayRole gives (AccessibleTextRole: all of it).
    static constexpr int kShownTitleChars = 80;
    enum Role { IdRole = Qt::UserRole + 1, KindRole, FileRole };

    explicit HistoryListModel(QObject* parent = nullptr);
    ~HistoryListModel() override;

    // Reads the history of `dataFolder` (ends with a separator) from now on; a missing
    // file reads as empty until a change is recorded in it.
    void Open(const QString& dataFolder);
    QString DataFolder() const { return dataFolder_; }

    // Shows only the entries that pass `filter`, from the newest again.
    void SetFilter(const HistoryFilter& filter);
    const HistoryFilter& Filter() const { return filter_; }
    // True while a page is being read.
    bool Loading() const { return loading_; }

    // The prediction `id` was recorded or changed: its entry is read again and updated,
    // put in its place, or taken out when it no longer passes the filter.
    void Refresh(const QString& id);
    // The predictions `ids` are gone.
    void Forget(const QStringList& ids);

    const HistoryEntry& Entry(int row) const { return entries_.at(row); }
    // The absolute path of a kept file (`relative` as the history holds it).
    QString FilePath(const QString& relative) const;
    std::optional<HistoryDetails> Details(const QString& id);

    // Gives the picture of the entry in `row` (a thumbnail or the icon of its kind).
    std::function<QVariant(const HistoryEntry& entry, int row)> decoration;
    // Names an entry's model in its tooltip; unset: the model as kept.
    std::function<QString(const QString& model)> modelToolTip;
    // Tells the rows whose decoration changed: those with the kept file `relative`;
    // `likelyRow`, where it was shown, is looked at first.
    void DecorationChanged(const QString& relative, int likelyRow = -1);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QStringList mimeTypes() const override;
    // The kept files of the entries, as text/uri-list.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

signals:
    // A page has been read and shown (for tests and measurements).
    void pageShown();

private:
    friend class HistoryPageReader;
    void RequestPage();
    void PageRead(quint64 generation, const QList<HistoryEntry>& entries,
                  const HistoryCursor& next, bool more);
    bool OpenWindowQuery();
    int RowOf(const QString& id) const;
    // Where an entry goes, newest first.
    int PlaceOf(const HistoryEntry& entry) const;

    QString dataFolder_;
    HistoryFilter filter_;
    QList<HistoryEntry> entries_;
    HistoryCursor cursor_;
    bool more_ = false;
    bool loading_ = false;
    bool replacing_ = false; // the page being read replaces the entries
    quint64 generation_ = 0;
    // Entries changed while a page was being read: read again once it has arrived.
    QStringList changedWhileReading_;
    QThread thread_;
    HistoryPageReader* reader_ = nullptr;
    HistoryQuery windowQuery_;
};

} // namespace larkspan
