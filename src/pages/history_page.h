#pragma once

#include "catalog/model_names.h"
#include "history/history_query.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace larkspan {

class HistoryListModel;
class HistoryThumbnails;
class PageContext;
enum class ThumbnailSize;

// The history of predictions: a search field, a kind and a status filter and the
// Import from Account button above a gallery of the entries (pictures as thumbnails,
// other kinds as the icon of their mode, each named by the first line of its prompt),
// and beside it the details of the current entry with what can be done with it.
//
// The page only reads the history. What changes it (deleting, importing, running a
// prediction again) it asks the window for through its signals.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(PageContext& context, QWidget* parent = nullptr);
    ~HistoryPage() override;

    // Starts reading the history of `dataFolder` (ends with a separator), once.
    void Open(const QString& dataFolder);
    // What the store says: an entry was written, entries are gone.
    void Refresh(const QString& id);
    void Forget(const QStringList& ids);

    // The actions of the details panel, on the current entry.
    void OpenResult();
    void SaveResultAs();
    void CopyPrompt();
    void RunAgain();
    void OpenOnWeb();
    // Deletes the selected entries (the current one when none is selected), after a
    // question.
    void DeleteSelected();
    // Copies the current entry's picture to the clipboard.
    void CopyPicture();
    // Asks the service again after the current entry, marked "not followed".
    void RefreshFollowing();

    // What fetching the results of prediction `id` found (resultsWanted): its files
    // (relative to the data folder), or that the service has removed them, or why
    // there are none.
    void ResultsFetched(const QString& id, const QStringList& paths, bool gone,
                        const QString& message);

    HistoryListModel* Model() const { return model_; }
    HistoryThumbnails* Thumbnails() const { return thumbnails_; }

    QLineEdit* searchField = nullptr;
    QComboBox* kindFilter = nullptr;
    QComboBox* statusFilter = nullptr;
    QPushButton* importButton = nullptr;
    QListView* gallery = nullptr;
    QLabel* pictureView = nullptr;
    QPlainTextEdit* promptView = nullptr;
    QPlainTextEdit* answerView = nullptr;
    QTableWidget* inputsTable = nullptr;
    QLabel* factsLabel = nullptr;
    QLabel* resultsNote = nullptr; // results being downloaded, gone, or why not had
    QPushButton* openButton = nullptr;
    QPushButton* saveAsButton = nullptr;
    QPushButton* copyPromptButton = nullptr;
    QPushButton* runAgainButton = nullptr;
    QPushButton* openWebButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* refreshButton = nullptr;

signals:
    // The Import from Account button was clicked.
    void importRequested();
    // Run Again: the prediction's page is to be filled with its prompt and options.
    void runAgainRequested(const larkspan::HistoryDetails& details);
    // The user confirmed deleting these predictions and their kept files.
    void deleteRequested(const QStringList& ids);
    // The result files of prediction `id` are to be fetched (they are not kept yet);
    // ResultsFetched is to be called with what was found.
    void resultsWanted(const QString& id);
    // Refresh: the prediction `id`, marked "not followed", is to be followed again.
    void refreshRequested(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildFilters();
    QWidget* BuildDetails();
    void ConnectActions();
    void ApplyFilter();
    void ShowDetails();
    // The model, status, times and counts of the entry shown.
    void ShowFacts();
    void ShowPicture();
    void ThumbnailReady(const QString& file, ThumbnailSize size);
    void ThumbnailsDropped(const QStringList& files);
    // The entry's thumbnail in `row`, or its kind's icon until the thumbnail is made.
    QVariant Decoration(const HistoryEntry& entry, int row);
    // How the page names a model: "owner/name — description", or a short version id.
    ModelLabel ModelName(const QString& model) const;
    // The current entry's first kept file (absolute), empty when it has none.
    QString CurrentFile() const;
    // Whether the current entry has result files to fetch that are not kept yet.
    bool CanFetchResults() const;
    // Asks for the current entry's result files, once, unless they are being fetched.
    void FetchResults();
    void ShowResultsNote();

    PageContext& context_;
    HistoryListModel* model_ = nullptr;
    HistoryThumbnails* thumbnails_ = nullptr;
    // The gallery rows that wait for the thumbnail of a file (absolute path).
    QHash<QString, int> thumbnailRows_;
    std::optional<HistoryDetails> shown_; // what the details panel shows
    // The results of imported predictions fetched when they were shown: those asked
    // for, those had (relative paths, for a history that cannot record them) and why
    // others are not there.
    QSet<QString> asked_;
    QHash<QString, QStringList> fetched_;
    QHash<QString, QString> notes_;
    QSet<QString> gone_; // the service has removed their files
    QString openWhenFetched_; // Open was clicked while its results were being fetched
    bool opened_ = false;
};

} // namespace larkspan
