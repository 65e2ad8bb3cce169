// The Models page: search, the model's form and SEND (the output is shown by
// models_page_output.cpp).
#include "pages/models_page.h"

#include "catalog/catalog_client.h"
#include "catalog/form_input.h"
#include "modes/growing_text.h"
#include "modes/job_runner.h"
#include "pages/api_settings_panel.h"
#include "pages/model_covers.h"
#include "pages/model_form_controls.h"
#include "pages/page_context.h"
#include "pages/streamed_answer.h"
#include "modes/result_picture.h"
#include "pages/settings_binding.h"
#include "platform/build_settings.h"
#include "replicate/text_tools.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// What a list entry stands for is kept in these roles. An entry of the collections list has its
// slug under kOwnerRole.
constexpr int kOwnerRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kCoverRole = Qt::UserRole + 2;

// The full name, the description and the run count each start a new line, and an empty part leaves
// no blank line behind.
QString ResultText(const ModelSummary& model) {
    QString text = model.FullName();
    if (!model.description.isEmpty())
        text += QLatin1Char('\n') + model.description;
    if (!model.runCount.isEmpty())
        text += QStringLiteral("\n%1 runs").arg(model.runCount);
    return text;
}

// The plain format shows any markup in a model's description as it is written instead of rendering
// it.
QLabel* PlainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

ModelsPage::ModelsPage(PageContext& context, QAction* streamAnswers, QWidget* parent)
    : QWidget(parent), context_(context), streamAnswers_(streamAnswers) {
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    auto* searchColumn = new QWidget(splitter);
    auto* formColumn = new QWidget(splitter);
    auto* outputColumn = new QWidget(splitter);
    BuildSearch(searchColumn);
    BuildForm(formColumn);
    BuildOutput(outputColumn);
    // The search column keeps a stretch of 0, so added width goes to the form and the output in
    // equal parts.
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 1);
    ListenToJobs();
}

void ModelsPage::BuildSearch(QWidget* column) {
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    searchField = new QLineEdit(column);
    searchField->setAccessibleName(QStringLiteral("Search models"));
    searchField->setPlaceholderText(QStringLiteral("Search models"));
    resultsList = new QListWidget(column);
    resultsList->setAccessibleName(QStringLiteral("Models found"));
    resultsList->setWordWrap(true);
    collectionsButton = new QPushButton(QStringLiteral("Collections"), column);
    collectionsButton->setAccessibleName(QStringLiteral("Collections"));
    collectionsList = new QListWidget(column);
    collectionsList->setAccessibleName(QStringLiteral("Collections found"));
    collectionsList->setVisible(false);
    layout->addWidget(searchField);
    layout->addWidget(resultsList, 1);
    layout->addWidget(collectionsButton);
    layout->addWidget(collectionsList);
    BuildShortLists(column, layout);
    context_.Handle(collectionsButton, &QPushButton::clicked, this, [this] { ShowCollections(); });
    // A click covers the mouse and activation the keyboard. The slug is read out of the entry
    // before OpenCollection starts, which then has no need of the entry.
    const auto openCollection = [this](QListWidgetItem* item) {
        context_.Run([this, item] { OpenCollection(item->data(kOwnerRole).toString()); });
    };
    connect(collectionsList, &QListWidget::itemClicked, this, openCollection);
    connect(collectionsList, &QListWidget::itemActivated, this, openCollection);
    context_.Handle(searchField, &QLineEdit::returnPressed, this, [this] { Search(); });
    const auto open = [this](QListWidgetItem* item) {
        context_.Run([this, item] {
            OpenModel(item->data(kOwnerRole).toString(), item->data(kNameRole).toString());
        });
    };
    connect(resultsList, &QListWidget::itemClicked, this, open);
    connect(resultsList, &QListWidget::itemActivated, this, open);
    // The delegate keeps a reference to *covers_, so the covers are made first and must live as
    // long as the list can paint.
    covers_ = new ModelCovers(context_.streamTransport, ReplicateApiBase(), this);
    resultsList->setItemDelegate(new CoverDelegate(*covers_, kCoverRole, resultsList));
}

void ModelsPage::BuildForm(QWidget* column) {
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    modelTitle = PlainLabel(column);
    modelTitle->setAccessibleName(QStringLiteral("Model"));
    messageLabel = PlainLabel(column);
    messageLabel->setAccessibleName(QStringLiteral("Model message"));
    formArea = new QScrollArea(column);
    formArea->setWidgetResizable(true);
    formArea->setAccessibleName(QStringLiteral("Model form"));
    jsonBox = new QPlainTextEdit(column);
    jsonBox->setAccessibleName(QStringLiteral("Input JSON"));
    jsonBox->setVisible(false);
    auto* buttons = new QHBoxLayout;
    jsonSwitch = new QCheckBox(QStringLiteral("JSON"), column);
    jsonSwitch->setAccessibleName(QStringLiteral("JSON"));
    resetButton = new QPushButton(QStringLiteral("Reset"), column);
    resetButton->setAccessibleName(QStringLiteral("Reset"));
    sendButton = new QPushButton(QStringLiteral("SEND"), column);
    sendButton->setAccessibleName(QStringLiteral("SEND"));
    buttons->addWidget(jsonSwitch);
    buttons->addStretch(1);
    buttons->addWidget(resetButton);
    buttons->addWidget(sendButton);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(modelTitle, 1);
    titleRow->addWidget(MakeStarButton(column), 0, Qt::AlignTop);
    layout->addLayout(titleRow);
    layout->addWidget(messageLabel);
    layout->addWidget(formArea, 1);
    layout->addWidget(jsonBox, 1);
    layout->addLayout(buttons);
    // There is nothing to send or reset until ShowForm has been given a model; it enables these
    // again.
    for (QWidget* control : {static_cast<QWidget*>(jsonSwitch), static_cast<QWidget*>(resetButton),
                             static_cast<QWidget*>(sendButton)})
        control->setEnabled(false);
    context_.Handle(jsonSwitch, &QCheckBox::toggled, this,
                    [this] { ShowJson(jsonSwitch->isChecked()); });
    context_.Handle(resetButton, &QPushButton::clicked, this, [this] { ResetForm(); });
    context_.Handle(sendButton, &QPushButton::clicked, this, [this] { SendModel(); });
    // This also fires when the page itself fills the box, which ControlsFromJson tells from typing
    // by syncing_.
    context_.Handle(jsonBox, &QPlainTextEdit::textChanged, this, [this] { ControlsFromJson(); });
}

void ModelsPage::Say(const QString& text) {
    messageLabel->setText(text);
}

// Gives the trimmed token, or an empty string after opening the settings panel and saying what is
// needed; callers stop on an empty one. `awaitToken`, when set, has to run before the field is
// read.
QString ModelsPage::Token() {
    if (context_.awaitToken)
        context_.awaitToken();
    const QString token = TrimText(context_.api.tokenField->text());
    if (token.isEmpty()) {
        context_.api.ShowPanel();
        context_.api.tokenField->setFocus();
        Say(QStringLiteral("Enter your API token first."));
    }
    return token;
}

// Runs `ask` before returning, so the callers' lambdas may capture their locals by reference. The
// client lives for this one call and must not be kept. Without a token `ask` is not called.
void ModelsPage::AskCatalog(const std::function<void(CatalogClient&)>& ask) {
    const QString token = Token();
    if (token.isEmpty())
        return;
    // Override cursors are stacked, so each one set needs exactly one restore. The guard does it
    // on every way out, an exception from `ask` included.
    const auto restorePointer = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QApplication::setOverrideCursor(Qt::BusyCursor);
    CatalogClient client(*context_.transport, ReplicateApiBase(), token);
    ask(client);
}

void ModelsPage::Search() {
    const QString words = searchField->text().trimmed();
    if (words.isEmpty())
        return;
    AskCatalog([&](CatalogClient& client) {
        ShowModels(client.Search(words), QStringLiteral("The search failed: "));
    });
}

// Replaces the results even when the listing has a problem: models that came with it are still
// listed, and the message is `failure` followed by the problem. "No model was found." appears only
// for an empty listing without a problem.
void ModelsPage::ShowModels(const CatalogListing& listing, const QString& failure) {
    resultsList->clear();
    for (const ModelSummary& model : listing.models) {
        auto* item = new QListWidgetItem(ResultText(model), resultsList);
        // A screen reader is given the name alone instead of the whole text of several lines.
        item->setData(Qt::AccessibleTextRole, model.FullName());
        item->setData(kOwnerRole, model.owner);
        item->setData(kNameRole, model.name);
        item->setData(kCoverRole, model.coverUrl);
    }
    if (!listing.problem.isEmpty())
        Say(failure + listing.problem);
    else
        Say(listing.models.isEmpty() ? QStringLiteral("No model was found.") : QString());
}

void ModelsPage::ShowCollections() {
    AskCatalog([this](CatalogClient& client) {
        const CatalogListing listing = client.Collections();
        collectionsList->clear();
        for (const CollectionSummary& collection : listing.collections) {
            // A collection without a name is shown by its slug. The slug is stored in either case,
            // since OpenCollection asks the catalog by it.
            auto* item = new QListWidgetItem(
                collection.name.isEmpty() ? collection.slug : collection.name, collectionsList);
            item->setToolTip(collection.description);
            item->setData(kOwnerRole, collection.slug);
        }
        collectionsList->setVisible(true);
        Say(listing.problem.isEmpty()
                ? QString()
                : QStringLiteral("The collections could not be read: ") + listing.problem);
    });
}

void ModelsPage::OpenCollection(const QString& slug) {
    AskCatalog([&](CatalogClient& client) {
        ShowModels(client.Collection(slug), QStringLiteral("The collection could not be read: "));
    });
}

// When the model cannot be read, the model and form shown before stay in place and only the
// message changes.
void ModelsPage::OpenModel(const QString& owner, const QString& name) {
    AskCatalog([&](CatalogClient& client) {
        const ModelDetails details = client.Model(owner, name);
        if (details.problem.isEmpty())
            ShowForm(details);
        else
            Say(QStringLiteral("The model could not be read: ") + details.problem);
    });
}

// Makes `details` the page's current model and rebuilds the form for it. model_ is set first
// because SettingsKey derives the key of the remembered input from it.
void ModelsPage::ShowForm(const ModelDetails& details) {
    model_ = details;
    modelTitle->setText(details.summary.FullName() +
                        (details.summary.description.isEmpty()
                             ? QString()
                             : QStringLiteral(" \u2014 ") + details.summary.description));
    Say(details.form.problem.isEmpty() ? QString() : FormProblemMessage(details.form.problem));
    ShowStar();
    // The last model's form goes once this handler is done with it.
    if (QWidget* previous = formArea->takeWidget())
        previous->deleteLater();
    // Cleared before the schema is looked at, so a model without one leaves it null. The rest of
    // the page takes a null form_ to mean that the input is written as JSON.
    form_ = nullptr;
    if (details.form.hasSchema) {
        form_ = new ModelFormControls(context_, details.form, formArea);
        formArea->setWidget(form_);
        const QString remembered = context_.settings.Settings().Read(SettingsKey(), QString());
        QString problem;
        // The input kept from the last send is restored only when it reads without a problem as
        // input of this form; otherwise the form keeps its defaults.
        const FormValues values = ValuesFromInputJson(details.form, remembered, problem);
        if (!remembered.isEmpty() && problem.isEmpty())
            form_->SetValues(values);
        connect(form_, &ModelFormControls::changed, this, [this] { JsonFromControls(); });
    }
    for (QWidget* control : {static_cast<QWidget*>(jsonSwitch), static_cast<QWidget*>(resetButton),
                             static_cast<QWidget*>(sendButton)})
        control->setEnabled(true);
    // Without a form to fill in, the input is written as JSON alone.
    jsonSwitch->setEnabled(form_ != nullptr);
    resetButton->setEnabled(form_ != nullptr);
    {
        // Without the block a change of the switch would call ShowJson before the box has this
        // model's text. It is called once below instead.
        const QSignalBlocker quiet(jsonSwitch);
        jsonSwitch->setChecked(form_ == nullptr);
    }
    // The flag keeps ControlsFromJson from reading this text into the new form. Without a form the
    // box starts as an empty object, which InputToSend accepts as it stands.
    syncing_ = true;
    jsonBox->setPlainText(form_ ? QString() : QStringLiteral("{}"));
    syncing_ = false;
    ShowJson(form_ == nullptr);
}

// Going to JSON writes the text afresh from the controls. Going back copies nothing, because
// ControlsFromJson has already moved the controls along with each edit that could be read.
void ModelsPage::ShowJson(bool shown) {
    if (shown && form_)
        JsonFromControls();
    formArea->setVisible(!shown);
    jsonBox->setVisible(shown);
}

// The counterpart of ControlsFromJson. Each sets syncing_ while it writes and returns at once when
// it finds it set, so filling the box here is not taken for typing and sent back into the
// controls, which would move the cursor of the field being edited.
void ModelsPage::JsonFromControls() {
    if (syncing_ || !form_)
        return;
    QString problem;
    // `problem` is not looked at here, since the form may be half filled in; InputToSend checks
    // again and reports it.
    const QString input = InputJson(form_->Form(), form_->Values(), problem);
    syncing_ = true;
    jsonBox->setPlainText(input);
    syncing_ = false;
}

// JSON typed into the box moves the controls along as soon as it reads as the form's input.
void ModelsPage::ControlsFromJson() {
    if (syncing_ || !form_)
        return;
    QString problem;
    const FormValues values = ValuesFromInputJson(form_->Form(), jsonBox->toPlainText(), problem);
    // JSON in the middle of being typed leaves the controls at the last input that could be read.
    // SendModel checks for that state.
    if (!problem.isEmpty())
        return;
    syncing_ = true;
    form_->SetValues(values);
    syncing_ = false;
}

// SetValues emits no changed(), so the JSON has to be brought up to date by hand.
void ModelsPage::ResetForm() {
    if (!form_)
        return;
    form_->SetValues(DefaultValues(form_->Form()));
    JsonFromControls();
}

// Builds the key under which a model's last input is kept. Characters other than letters, digits,
// '-', '_', '.' and '/' become '_', then each '/' becomes ':', so "owner/my model" gives
// "ModelInput:owner:my_model".
QString ModelsPage::SettingsKey() const {
    QString name = model_ ? model_->summary.FullName() : QString();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' || c == u'/'))
            c = u'_';
    return QStringLiteral("ModelInput:") + name.replace(u'/', u':');
}

// Replaces the text of each file field and the items of each file list by the addresses
// InputAddress gives for them, in the same order. It stops at the first one that has none;
// `values` may then be partly replaced, so the caller must drop it. The form's own controls are
// not touched.
bool ModelsPage::UploadFiles(FormValues& values) {
    const QList<FormField>& fields = form_->Form().fields;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldKind kind = fields[i].kind;
        // A file field left blank gives an empty list here and is passed over, keeping its value.
        QStringList texts = kind == FieldKind::File && !values[i].text.trimmed().isEmpty()
                                ? QStringList{values[i].text}
                            : kind == FieldKind::FileList ? values[i].items
                                                          : QStringList();
        for (QString& text : texts) {
            const std::optional<QString> address = context_.InputAddress(text.trimmed());
            if (!address)
                return false;
            text = *address;
        }
        if (kind == FieldKind::File && !texts.isEmpty())
            values[i].text = texts.first();
        else if (kind == FieldKind::FileList)
            values[i].items = texts;
    }
    return true;
}

// Gives the JSON to send, or nothing once the failure has been passed on to the user or the
// runner.
std::optional<QString> ModelsPage::InputToSend() {
    QString problem;
    if (!form_) {
        // Valid JSON is not enough: an array such as [1] is refused because its root is no object.
        // What is sent is written from the parsed tree, not the typed text.
        JsonTree tree;
        if (tree.Parse(jsonBox->toPlainText().toUtf8()) != JsonTree::ParseResult::Read ||
            !tree.IsObject(JsonTree::kRoot))
            problem = QStringLiteral("The input must be one JSON object.");
        if (problem.isEmpty())
            return tree.Write(JsonTree::kRoot);
    } else {
        FormValues values = form_->Values();
        // The first pass is made only for `problem`, so that a form with a mistake is turned back
        // before UploadFiles asks for any address. The second pass below writes the JSON with the
        // addresses in it.
        InputJson(form_->Form(), values, problem);
        if (problem.isEmpty()) {
            if (!UploadFiles(values)) {
                context_.runner.SendFailed();
                return std::nullopt;
            }
            return InputJson(form_->Form(), values, problem);
        }
    }
    Say(problem);
    context_.messages.ShowMessage(problem, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning);
    return std::nullopt;
}

void ModelsPage::SendModel() {
    if (!model_ || Token().isEmpty())
        return;
    // Text that cannot be read has left the controls at an older input, and InputToSend reads the
    // controls. Without this check that older input would be sent in place of what the box shows.
    if (jsonSwitch->isChecked() && form_) {
        QString problem;
        ValuesFromInputJson(form_->Form(), jsonBox->toPlainText(), problem);
        if (!problem.isEmpty()) {
            Say(problem);
            context_.messages.ShowMessage(problem, QStringLiteral("WARNING"),
                                          MessageDisplay::Icon::Warning);
            return;
        }
    }
    const auto restorePointer = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const std::optional<QString> input = InputToSend();
    if (!input)
        return;
    Say(QString());
    const ModelSummary& model = model_->summary;
    // Kept apart from model_, which changes when another model is opened, so the output is still
    // handled by the kind of the model that was sent. It is set before Submit so that it is in
    // place when the job starts.
    runningOutput_ = model_->output;
    const PredictionRequest request{
        PredictionAddress(ReplicateApiBase(), model.owner, model.name, model.versionId),
        PredictionBody(model.versionId, *input), model.FullName()};
    if (form_) {
        // The form is read again instead of storing *input, in which UploadFiles has replaced the
        // file texts by addresses; the remembered input keeps what the user entered. It is written
        // before Submit, so it is kept however the request ends.
        QString problem;
        context_.settings.Settings().Write(SettingsKey(),
                                           InputJson(form_->Form(), form_->Values(), problem));
    }
    // A copy, because `model` refers into model_, which ShowForm overwrites; the run keeps its own
    // name even if another model is opened meanwhile.
    const QString runName = model.FullName();
    const TReplicateResponse response = context_.runner.Submit(request, JobKind::Model);
    if (!response.FID.isEmpty())
        RememberRun(runName);
    if (runningOutput_ == OutputKind::GrowingText)
        streamedOutput_->Open(response);
    // Status 401 means the token was not accepted, so the user is taken to the field where it can
    // be corrected.
    if (response.httpStatus == 401) {
        context_.api.ShowPanel();
        context_.api.tokenField->setFocus();
    }
}

} // namespace larkspan
