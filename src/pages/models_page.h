#pragma once

#include "catalog/catalog_answers.h"
#include "catalog/form_input.h"
#include "modes/prediction_job.h"

#include <QWidget>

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

namespace larkspan {

class GrowingText;
class ModelFormControls;
class PageContext;
class PictureView;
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
    QLabel* modelTitle = nullptr;         // the chosen model and its description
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
    QTreeWidget* outputTree = nullptr;    // an object output's members

    // The form of the model open now; null when none is open or its schema is unread.
    ModelFormControls* Form() const { return form_; }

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
    void Say(const QString& text);

    PageContext& context_;
    std::optional<ModelDetails> model_;
    ModelFormControls* form_ = nullptr;
    GrowingText* growingOutput_ = nullptr;
    QAction* streamAnswers_;
    // A text output while the model writes it: streamed, and polled.
    StreamedAnswer* streamedOutput_ = nullptr;
    OutputKind runningOutput_ = OutputKind::Tree;
    bool syncing_ = false;
};

} // namespace larkspan
