// The models the window names, shown as "owner/name — description" in tooltips and on the
// History page, and the Models page's file output played or opened as the modes do: the
// real main window, offscreen, against the stand-in service over HTTPS.
#include "app/history_recording.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "history/history_list_model.h"
#include "history_reader.h"
#include "modes/job_runner.h"
#include "modes/media_requests.h"
#include "modes/result_player.h"
#include "pages/api_settings_panel.h"
#include "pages/chat_page.h"
#include "pages/edit_image_page.h"
#include "pages/history_page.h"
#include "pages/image_page.h"
#include "pages/model_form_controls.h"
#include "pages/models_page.h"
#include "pages/play_bar.h"
#include "pages/speech_page.h"
#include "pages/video_page.h"
#include "../history/history_window_steps.h"
#include "standin_window_fixture.h"

#include <QComboBox>
#include <QToolButton>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

const QString kDash = QString::fromUtf8(" \u2014 ");
const QString kUnknownVersion =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// The pointer rests on `control`: the tooltip it shows is asked for.
void Hover(QWidget* control) {
    const QPoint inside(2, 2);
    QHelpEvent help(QEvent::ToolTip, inside, control->mapToGlobal(inside));
    QApplication::sendEvent(control, &help);
}

int RequestsFor(const StandinServer& server, const QByteArray& path) {
    int count = 0;
    for (const RecordedRequest& request : server.Requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// How many models the program asked the service about (the update check goes to the
// same server at its own time).
int ModelRequests(const StandinServer& server) {
    int count = 0;
    for (const RecordedRequest& request : server.Requests())
        count += request.path.startsWith("/v1/models/") ? 1 : 0;
    return count;
}

template <typename T> T* Named(QWidget* root, const QString& name) {
    for (T* widget : root->findChildren<T*>())
        if (widget->accessibleName() == name)
            return widget;
    return nullptr;
}

} // namespace

class ModelNamesWindowTest : public QObject, public HistoryWindowFixture {
    Q_OBJECT

private:
    // Clicks SEND and waits for the completion's sound; the id of the job.
    QString SendAndComplete(TAppForm& form, QPushButton* send) {
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(send, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return desktop_->sound.count > sounds; }, kWaitMs))
            return QString();
        form.History().Store().Flush();
        return form.Runner().Job().id;
    }

    QVariantMap HistoryRow(TAppForm& form, const QString& id) {
        form.History().Store().Flush();
        HistoryReader reader(QDir(dataDir_->path()).filePath(HistoryStore::kFileName));
        return reader.Prediction(id);
    }

private slots:
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    void init() {
        StartWindowTest();
        QVERIFY(dataDir_->isValid());
    }

    void cleanup() { EndWindowTest(); }

    // Each control that names a model gets "owner/name — description" as its tooltip once
    // the pointer has rested on it; the fields' texts and entries stay as they were.
    void controlsThatNameAModelDescribeIt() {
        auto form = MakeForm();
        ApiSettingsPanel* api = form->apiPanel;
        // Nothing is asked before the remembered token is in its field.
        QTRY_VERIFY_WITH_TIMEOUT(!api->tokenField->text().isEmpty(), kWaitMs);
        const QStringList chatEntries = [&] {
            QStringList entries;
            for (int i = 0; i < api->chatModelField->count(); ++i)
                entries << api->chatModelField->itemText(i);
            return entries;
        }();
        const QString chatText = api->chatModelField->currentText();
        const QList<std::pair<QWidget*, QString>> controls = {
            {api->chatModelField,
             "meta/meta-llama-3-8b" + kDash + "Base version of an 8 billion parameter language model"},
            {api->imageModelField,
             "stability-ai/stable-diffusion" + kDash + "A latent text-to-image diffusion model"},
            {form->editImagePage->modelList,
             "black-forest-labs/flux-kontext-pro" + kDash + "Edits a picture as a text says"},
            {form->speechPage->sampleVoiceChoice,
             "suno-ai/bark" + kDash + "Text to speech with sample voices"},
            {form->speechPage->cloneVoiceChoice,
             "lucataco/xtts-v2" + kDash + "Text to speech that imitates a recorded voice"},
            {form->videoPage->sendButton,
             "wavespeedai/wan-2.1-i2v-480p" + kDash + "A clip from a picture and a prompt, at 480p"},
        };
        for (const auto& [control, expected] : controls) {
            Hover(control);
            QTRY_COMPARE_WITH_TIMEOUT(control->toolTip(), expected, kWaitMs);
        }
        // The entries of a list are described too, each asked for once.
        QTRY_COMPARE_WITH_TIMEOUT(
            api->chatModelField->itemData(2, Qt::ToolTipRole).toString(),
            "meta/llama-2-7b-chat" + kDash + "A 7 billion parameter language model tuned for chat",
            kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(api->imageModelField->itemData(1, Qt::ToolTipRole).toString(),
                                  "stability-ai/sdxl" + kDash + "A text-to-image generative model",
                                  kWaitMs);
        Hover(api->chatModelField);
        QCOMPARE(RequestsFor(server_, "/v1/models/meta/llama-2-7b-chat"), 1);
        // The clip's model follows the picture field, as SEND chooses it.
        form->videoPage->pictureField->clear();
        Hover(form->videoPage->sendButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->videoPage->sendButton->toolTip(),
                                  "wavespeedai/wan-2.1-t2v-480p" + kDash + "A clip from a prompt, at 480p",
                                  kWaitMs);
        // A version id the program does not know is named whole, and not asked about.
        const int requests = ModelRequests(server_);
        api->imageModelField->setEditText(kUnknownVersion);
        Hover(api->imageModelField);
        QCOMPARE(api->imageModelField->toolTip(), kUnknownVersion);
        QTest::qWait(100);
        QCOMPARE(ModelRequests(server_), requests);
        QCOMPARE(api->chatModelField->currentText(), chatText);
        for (int i = 0; i < chatEntries.size(); ++i)
            QCOMPARE(api->chatModelField->itemText(i), chatEntries[i]);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // A run of a preset version is kept under its owner/name, and the History page names
    // it with its description; an unknown version id shows its first 12 digits.
    void historyNamesThePresetAndShortensAnUnknownVersion() {
        auto form = MakeForm();
        form->imagePage->promptBox->setPlainText(QStringLiteral("A heron"));
        const QString image = SendAndComplete(*form, form->imagePage->sendButton);
        QVERIFY(!image.isEmpty());
        QCOMPARE(HistoryRow(*form, image).value("model").toString(),
                 QStringLiteral("stability-ai/stable-diffusion"));
        // A version the stand-in runs as a language model, and the program does not know.
        const QString chatVersion =
            QStringLiteral("5f0c3e9a1d7b2a4c6e8f0a1b3c5d7e9f2a4b6c8d0e1f3a5b7c9d1e3f5a7b9c0d");
        form->apiPanel->chatModelField->setEditText(chatVersion);
        form->chatPage->promptBox->setPlainText(QStringLiteral("Hello there"));
        const QString chat = SendAndComplete(*form, form->chatPage->sendButton);
        QVERIFY(!chat.isEmpty());
        QCOMPARE(HistoryRow(*form, chat).value("model").toString(), chatVersion);

        QTest::mouseClick(form->historyButton, Qt::LeftButton);
        HistoryPage* page = form->historyPage;
        QVERIFY(Select(*form, image));
        const QString described =
            "stability-ai/stable-diffusion" + kDash + "A latent text-to-image diffusion model";
        QTRY_VERIFY_WITH_TIMEOUT(page->factsLabel->text().contains("Model: " + described), kWaitMs);
        const QModelIndex imageEntry = page->Model()->index(RowOf(page, image));
        QVERIFY(imageEntry.data(Qt::ToolTipRole).toString().startsWith(described + "\n"));
        QVERIFY(page->factsLabel->toolTip().isEmpty());

        QVERIFY(Select(*form, chat));
        QVERIFY(page->factsLabel->text().contains("Model: " + chatVersion.left(12) + "\n"));
        QCOMPARE(page->factsLabel->toolTip(), chatVersion);
        const QModelIndex chatEntry = page->Model()->index(RowOf(page, chat));
        QVERIFY(chatEntry.data(Qt::ToolTipRole).toString().startsWith(chatVersion + "\n"));
    }

    // The Models page's sound output: kept under the model's owner/name, offered on a
    // play bar in place of Save As..., and played by the speech player.
    void modelsPageSoundOutputPlays() {
        auto form = MakeForm();
        QTest::mouseClick(form->modelsButton, Qt::LeftButton);
        ModelsPage* page = form->modelsPage;
        page->searchField->setText(QStringLiteral("aloud"));
        QTest::keyClick(page->searchField, Qt::Key_Return);
        QCOMPARE(page->resultsList->count(), 1);
        QListWidgetItem* speaker = page->resultsList->item(0);
        QTest::mouseClick(page->resultsList->viewport(), Qt::LeftButton, {},
                          page->resultsList->visualItemRect(speaker).center());
        QVERIFY(page->Form());
        QTest::keyClicks(Named<QPlainTextEdit>(page->Form(), "text"), QStringLiteral("Hi"));
        QTest::mouseClick(page->sendButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->outputPlayBar->isVisible(), kWaitMs);
        const QString id = form->Runner().Job().id;
        QVERIFY(!page->saveFileButton->isVisible());
        const QString file = Data(QStringLiteral("model-output-1.wav"));
        QCOMPARE(page->outputPlayBar->FilePath(), file);
        QCOMPARE(ReadFile(file),
                 ReadFile(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/sample.wav")));
        QCOMPARE(HistoryRow(*form, id).value("model").toString(), QStringLiteral("standin/speaker"));

        QPushButton* play = page->outputPlayBar->playButton;
        QCOMPARE(play->text(), QStringLiteral("Play"));
        play->click();
        QCOMPARE(play->text(), QStringLiteral("Stop"));
        QCOMPARE(form->speechPlayer->FileName(), file);
        QVERIFY(form->speechPlayer->IsPlaying());
        play->click();
        QCOMPARE(play->text(), QStringLiteral("Play"));
        QVERIFY(!form->speechPlayer->IsOpen());
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // A clip is opened in the desktop's application, as on the Video page.
    void modelsPageClipOutputOpens() {
        auto form = MakeForm();
        QTest::mouseClick(form->modelsButton, Qt::LeftButton);
        ModelsPage* page = form->modelsPage;
        page->searchField->setText(QStringLiteral("clip"));
        QTest::keyClick(page->searchField, Qt::Key_Return);
        QCOMPARE(page->resultsList->count(), 1);
        QTest::mouseClick(page->resultsList->viewport(), Qt::LeftButton, {},
                          page->resultsList->visualItemRect(page->resultsList->item(0)).center());
        QVERIFY(page->Form());
        QTest::keyClicks(Named<QPlainTextEdit>(page->Form(), "prompt"), QStringLiteral("Waves"));
        QTest::mouseClick(page->sendButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->outputPlayBar->isVisible(), kWaitMs);
        const QString file = Data(QStringLiteral("model-output-1.mp4"));
        QCOMPARE(ReadFile(file),
                 ReadFile(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/sample.mp4")));
        page->outputPlayBar->playButton->click();
        QCOMPARE(desktop_->shell.files, QStringList{file});
        QCOMPARE(page->outputPlayBar->playButton->text(), QStringLiteral("Play"));
        QVERIFY(!form->speechPlayer->IsPlaying());
        QCOMPARE(desktop_->messages.Count(), 0);
    }
};

QTEST_MAIN(ModelNamesWindowTest)
#include "tst_model_names_window.moc"
