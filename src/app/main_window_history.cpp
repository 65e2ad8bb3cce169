// The History button on the left bar, the History page and what the page asks of the
// window: deleting entries through the history store, running a prediction again on
// its mode's page, importing the account's predictions.

#include "app/main_window.h"

#include "app/account_import.h"
#include "app/history_recording.h"
#include "history/history_details.h"
#include "history/history_list_model.h"
#include "modes/media_requests.h"
#include "pages/api_settings_panel.h"
#include "pages/chat_page.h"
#include "pages/edit_image_page.h"
#include "pages/history_page.h"
#include "pages/image_page.h"
#include "pages/speech_page.h"
#include "pages/video_page.h"
#include "pages/whole_number_box.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace larkspan {
namespace {

// Puts `text` into an editable list as a person typing it would, so that the list's
// setting is written as it is then.
void TypeInto(QComboBox* field, const QString& text) {
    if (text.isEmpty() || field->currentText() == text)
        return;
    QLineEdit* edit = field->lineEdit();
    edit->selectAll();
    edit->insert(text);
}

void FillPrompt(QPlainTextEdit* box, const QString& prompt) {
    box->setPlainText(prompt);
    box->setFocus();
}

void SetNumber(WholeNumberBox* box, const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        box->SetValue(value);
}

void FillChat(TAppForm& form, const HistoryDetails& details) {
    ApiSettingsPanel* api = form.apiPanel;
    // A model endpoint was recorded as "owner/name": the preset that posts to it.
    QString model = details.entry.model;
    for (int item = 0; item < api->chatModelField->count(); ++item)
        if (api->chatModelField->itemText(item).contains(QStringLiteral("/models/") + model +
                                                         QStringLiteral("/predictions")))
            model = api->chatModelField->itemText(item);
    TypeInto(api->chatModelField, model);
    const QString temperature = InputText(details.input, QStringLiteral("temperature"));
    if (!temperature.isEmpty())
        api->temperatureField->setText(temperature);
    QString tokens = InputText(details.input, QStringLiteral("max_new_tokens"));
    if (tokens.isEmpty())
        tokens = InputText(details.input, QStringLiteral("max_length"));
    SetNumber(api->maxTokensBox, tokens);
    form.SwitchMode(TAppForm::Mode::Chat);
    FillPrompt(form.chatPage->promptBox, details.entry.prompt);
}

void FillImage(TAppForm& form, const HistoryDetails& details) {
    TypeInto(form.apiPanel->imageModelField, details.entry.model);
    SetNumber(form.imagePage->widthBox, InputText(details.input, QStringLiteral("width")));
    SetNumber(form.imagePage->heightBox, InputText(details.input, QStringLiteral("height")));
    form.SwitchMode(TAppForm::Mode::Image);
    FillPrompt(form.imagePage->promptBox, details.entry.prompt);
}

void FillImageEdit(TAppForm& form, const HistoryDetails& details) {
    EditImagePage* page = form.editImagePage;
    for (int index = 0; index < int(std::size(kEditModels)); ++index)
        if (kEditModels[index] == details.entry.model)
            page->modelList->setCurrentIndex(index);
    page->pictureField->setText(InputText(details.input, QStringLiteral("input_image")));
    form.SwitchMode(TAppForm::Mode::Image);
    form.pageStack->setCurrentWidget(page);
    FillPrompt(page->promptBox, details.entry.prompt);
}

void FillSpeech(TAppForm& form, const HistoryDetails& details) {
    SpeechPage* page = form.speechPage;
    form.SwitchMode(TAppForm::Mode::Audio);
    const QString voice = InputText(details.input, QStringLiteral("history_prompt"));
    if (!voice.isEmpty()) {
        page->sampleVoiceChoice->click();
        const int index = page->voiceList->findText(voice);
        if (index >= 0)
            page->voiceList->setCurrentIndex(index);
    } else {
        page->cloneVoiceChoice->click();
        page->recordingField->setText(InputText(details.input, QStringLiteral("speaker")));
        const QString language = InputText(details.input, QStringLiteral("language"));
        for (int index = 0; index < page->languageList->count(); ++index)
            if (ExtractBracketText(page->languageList->itemText(index)) == language)
                page->languageList->setCurrentIndex(index);
    }
    FillPrompt(page->textBox, details.entry.prompt);
}

void FillVideo(TAppForm& form, const HistoryDetails& details) {
    form.SwitchMode(TAppForm::Mode::Video);
    form.videoPage->pictureField->setText(InputText(details.input, QStringLiteral("image")));
    FillPrompt(form.videoPage->promptBox, details.entry.prompt);
}

} // namespace

QToolButton* TAppForm::MakeHistoryButton() {
    auto* button = new QToolButton(modeBar);
    button->setText(QStringLiteral("History"));
    button->setToolTip(QStringLiteral("History"));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Half a mode button's height, so that the bar holds the four and more below.
    button->setFixedSize(80, 45);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

HistoryPage* TAppForm::BuildHistoryPage() {
    auto* page = new HistoryPage(*context_, pageStack);
    const int index = pageStack->addTab(page, QStringLiteral("History"));
    // Reached by its button only: hidden, and out of the tab keys' reach, until then.
    pageStack->setTabVisible(index, false);
    pageStack->tabBar()->setTabEnabled(index, false);
    ConnectHistoryPage(page);
    return page;
}

void TAppForm::ConnectHistoryPage(HistoryPage* page) {
    HistoryStore& store = history_->Store();
    // Queued from the store's thread: only the entry that changed is read again.
    connect(&store, &HistoryStore::predictionChanged, page, &HistoryPage::Refresh);
    connect(&store, &HistoryStore::predictionsDeleted, page, &HistoryPage::Forget);
    connect(page, &HistoryPage::deleteRequested, this,
            [this](const QStringList& ids) { history_->Delete(ids); });
    connect(page, &HistoryPage::runAgainRequested, this,
            [this](const HistoryDetails& details) { RunHandler([&] { RunAgain(details); }); });
    connect(page, &HistoryPage::importRequested, this,
            [this] { RunHandler([this] { StartAccountImport(); }); });
    // The files of an imported prediction are downloaded off the window's thread when
    // it is first shown; the page hears what was found.
    connect(page, &HistoryPage::resultsWanted, accountImport_.get(),
            &AccountImport::FetchResults);
    connect(accountImport_.get(), &AccountImport::resultsFetched, page,
            &HistoryPage::ResultsFetched);
    connect(page, &HistoryPage::refreshRequested, this,
            [this](const QString& id) { history_->Follower().FollowAgain(id); });
}

void TAppForm::RunAgain(const HistoryDetails& details) {
    const QString& kind = details.entry.kind;
    if (kind == QLatin1String("chat"))
        FillChat(*this, details);
    else if (kind == QLatin1String("image"))
        FillImage(*this, details);
    else if (kind == QLatin1String("image edit"))
        FillImageEdit(*this, details);
    else if (kind == QLatin1String("speech") || kind == QLatin1String("voice clone"))
        FillSpeech(*this, details);
    else if (kind == QLatin1String("video"))
        FillVideo(*this, details);
}

void TAppForm::StartAccountImport() {
    // Reads the account's predictions into the history on a worker thread; the job
    // strip shows how far it has come, and the page shows each entry as it is saved.
    accountImport_->Start();
}

} // namespace larkspan
