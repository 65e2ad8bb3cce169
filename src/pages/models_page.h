#pragma once

#include "catalog/catalog_answers.h"
#include "catalog/form_input.h"
#include "modes/prediction_job.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QVBoxLayout;

namespace larkspan {

class CatalogClient;
class GrowingText;
class ModelCovers;
class ModelFormControls;
class PageContext;
class PictureView;
class PlayBar;
class StreamedAnswer;

// The Models page: find any model of the service, fill in the form its schema
// describes, run it through the job runner like the modes, and see what it returns as
// its schema says (text, a growing text, files, a tree).
class ModelsPage : public QWidget {
    Q_OBJECT
public:
    // `streamAnswers`: the tick item "Show Answers as They Are Written"; while it is
    // ticked, a model whose output is text it writes piece by piece is followed through
    // its answer stream as well as the polls.
    ModelsPage(PageContext& context, QAction* streamAnswers, QWidget* parent);

    QLineEdit* searchField = nullptr;     // "Search models"; Enter searches
    QListWidget* resultsList = nullptr;   // one entry per model, named owner/name
    QPushButton* collectionsButton = nullptr; // "Collections": the service's collections
    QListWidget* collectionsList = nullptr;   // one entry per collection, named by its name
    QListWidget* recentList = nullptr;    // "Recent models": the models run lately, latest first
    QListWidget* starredList = nullptr;   // "Starred models": the models the user starred
    QLabel* modelTitle = nullptr;         // the chosen model and its description
    QPushButton* starButton = nullptr;    // "Star": the chosen model in the Starred list or not
    QLabel* messageLabel = nullptr;       // what went wrong, in a sentence
    QScrollArea* formArea = nullptr;      // the form's controls
    QCheckBox* jsonSwitch = nullptr;      // "JSON": the input as editable JSON
    QPlainTextEdit* jsonBox = nullptr;    // the input as it will be sent
    QPushButton* resetButton = nullptr;   // "Reset": the defaults back
    QPushButton* sendButton = nullptr;    // "SEND"
    QPlainTextEdit* outputText = nullptr; // a text output, growing as the model writes
    PictureView* outputPicture = nullptr; // the first picture of a files output
    QListWidget* outputFiles = nullptr;   // the files of a files output
    QPushButton* saveFileButton = nullptr; // "Save As..." for the chosen output file
    // Play (a sound played, a clip opened) and Save... for the chosen file when it is a
    // sound or a clip, in place of Save As...
    PlayBar* outputPlayBar = nullptr;
    QTreeWidget* outputTree = nullptr;    // an object output's members

    // The form of the model open now; null when none is open or its schema is unread.
    ModelFormControls* Form() const { return form_; }
    // The covers of the results, as they arrive.
    ModelCovers* Covers() const { return covers_; }

    void Search();
    void ShowCollections();
    void OpenCollection(const QString& slug);
    void OpenModel(const QString& owner, const QString& name);
    void SendModel();
    void ResetForm();
    // Ends the output stream and waits for its thread (the window closes).
    void CloseOutputStream();

private:
    void BuildSearch(QWidget* column);
    void BuildShortLists(QWidget* column, QVBoxLayout* layout);
    QPushButton* MakeStarButton(QWidget* column);
    // The names a short list of settings holds.
    QStringList ShortListOf(const QString& key, qsizetype bound) const;
    // The star button as the chosen model is starred or not.
    void ShowStar();
    void StarModel(bool star);
    // Puts the model `name` first in the Recent list.
    void RememberRun(const QString& name);
    // Runs `ask` with a client of the catalogue, under a busy pointer; nothing without a
    // token (the API settings are opened).
    void AskCatalog(const std::function<void(CatalogClient&)>& ask);
    void BuildForm(QWidget* column);
    void ShowModels(const CatalogListing& listing, const QString& failure);
    void BuildOutput(QWidget* column);
    void ListenToJobs();
    // The token of the API settings; empty (and the settings opened) when there is none.
    QString Token();
    void ShowForm(const ModelDetails& details);
    void ShowJson(bool shown);
    void JsonFromControls();
    void ControlsFromJson();
    // The input to send, files uploaded; nothing when the form refuses (it has said why).
    std::optional<QString> InputToSend();
    bool UploadFiles(FormValues& values);
    QString SettingsKey() const;
    void ShowOutput(const QString& prediction, bool final);
    // Shows the part of the output area that the running model's output kind needs.
    void ShowOutputPart();
    void ShowFiles(const QString& outputJson);
    void ShowTree(const QString& outputJson);
    void SaveChosenFile();
    // The chosen output file is offered to play (a sound, a clip) or to save.
    void ShowChosenFile();
    void PlayChosenFile();
    void ShowOutputPlaying(bool playing);
    void Say(const QString& text);

    PageContext& context_;
    std::optional<ModelDetails> model_;
    ModelFormControls* form_ = nullptr;
    GrowingText* growingOutput_ = nullptr;
    ModelCovers* covers_ = nullptr;
    QAction* streamAnswers_;
    // A text output while the model writes it: streamed, and polled.
    StreamedAnswer* streamedOutput_ = nullptr;
    OutputKind runningOutput_ = OutputKind::Tree;
    bool syncing_ = false;
};

} // namespace larkspan
