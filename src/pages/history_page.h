#pragma once

#include "catalog/model_names.h"
#include "history/history_query.h"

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

    HistoryListModel* Model() const { return model_; }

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
    QPushButton* openButton = nullptr;
    QPushButton* saveAsButton = nullptr;
    QPushButton* copyPromptButton = nullptr;
    QPushButton* runAgainButton = nullptr;
    QPushButton* openWebButton = nullptr;
    QPushButton* deleteButton = nullptr;

signals:
    // The Import from Account button was clicked.
    void importRequested();
    // Run Again: the prediction's page is to be filled with its prompt and options.
    void runAgainRequested(const larkspan::HistoryDetails& details);
    // The user confirmed deleting these predictions and their kept files.
    void deleteRequested(const QStringList& ids);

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
    QVariant Decoration(const HistoryEntry& entry);
    // How the page names a model: "owner/name — description", or a short version id.
    ModelLabel ModelName(const QString& model) const;
    // The current entry's first kept file (absolute), empty when it has none.
    QString CurrentFile() const;

    PageContext& context_;
    HistoryListModel* model_ = nullptr;
    HistoryThumbnails* thumbnails_ = nullptr;
    std::optional<HistoryDetails> shown_; // what the details panel shows
    bool opened_ = false;
};

} // namespace larkspan
