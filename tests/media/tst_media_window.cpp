// The picture, speech and video modes of the real main window, offscreen, against the
// stand-in prediction service over HTTPS: what each SEND posts, the results that arrive
// and are shown, playing the speech on the null audio sink of the test environment,
// opening the clip, saving every kind of result, and the Play buttons' width.

#include "app/app_globals.h"
#include "app/main_window.h"
#include "media_files.h"
#include "modes/media_requests.h"
#include "modes/result_picture.h"
#include "modes/result_player.h"
#include "pages/whole_number_box.h"
#include "standin_window_fixture.h"

#include <QComboBox>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

QString Fixture(const char* name) {
    return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/") + QLatin1String(name);
}

// What an icon shows, for comparing two icons.
QImage IconImage(const QIcon& icon) {
    // QIcon has no comparison by content, but QImage compares pixels. Drawing both icons at the
    // same fixed size keeps the comparison fair.
    return icon.pixmap(QSize(24, 24)).toImage();
}

// The reader starts from the extension but falls back to probing the content when that handler
// rejects the data, so PNG bytes in pic.jpg are still reported as png. A file that can't be read
// gives an empty array.
QByteArray ContentFormat(const QString& path) {
    QImageReader reader(path);
    return reader.canRead() ? reader.format() : QByteArray();
}

} // namespace

// QObject has to stay the first base class, as moc requires. The other base supplies the server,
// the recorded desktop (sounds, messages, opened files) and the data folder. The server is started
// once for the whole run, while forms and folders are made anew for each test.
class MediaWindowTest : public QObject, public StandinWindowFixture {
    Q_OBJECT

private:
    // Kept apart from the data folder, where the program stores its own temp.* results, so a saved
    // file can't be mistaken for a result or overwrite one.
    std::unique_ptr<QTemporaryDir> saveDir_;

    // Path of a file in the program's data folder. Tests use it to look at results and also to
    // plant a result without running a job.
    QString Data(const char* name) const { return DataFolder() + QLatin1String(name); }

    // The samples lie on the maker's web host, which the test points at the stand-in.
    QString SampleHost() const { return QStringLiteral("https://") + server_.HostPort(); }

    // Clicks a SEND button and waits until the job's completion has played its sound.
    void SendAndComplete(TAppForm& form, QPushButton* send) {
        // The count is taken before the click because a finished job adds exactly one sound to it.
        // The poll timer must already run when the click returns, and must have stopped once the
        // sound has played. A failing check here leaves just this helper: the test is marked as
        // failed, but its caller carries on.
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(form.Runner().PollTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->sound.count, sounds + 1, kWaitMs);
        QVERIFY(!form.Runner().PollTimer()->isActive());
        QCOMPARE(form.StatusText(), QStringLiteral("Succeeded"));
    }

private slots:
    // Starting the server also sets the environment variables with its address, so this has to
    // come before the first form is made. If it fails, QtTest skips all the tests of the class.
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    void init() {
        StartWindowTest();
        // Runs before every test and every data row, so each row starts with an empty folder for
        // saved files.
        saveDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dataDir_->isValid() && saveDir_->isValid());
        // The server outlives the single tests, so an output override set by one of them has to be
        // cleared before the next.
        server_.SetOutputOverride(OutputOverride::None);
    }

    // QtTest calls this after a failed test as well. Tests therefore set an override without
    // restoring it themselves.
    void cleanup() {
        server_.SetOutputOverride(OutputOverride::None);
        EndWindowTest();
        saveDir_.reset();
    }

    // --- The pages at start ------------------------------------------------------

    void pagesAtStart() {
        auto form = MakeForm();
        // StartStandin put the server's host and port into LARKSPAN_MAKER_HOST, and the pages
        // build their sample addresses from it. This way the defaults point at the loopback
        // server.
        QCOMPARE(form->speechPage->recordingField->text(),
                 SampleHost() + QStringLiteral("/temp/test.mp3"));
        QCOMPARE(form->videoPage->pictureField->text(),
                 SampleHost() + QStringLiteral("/images/img-free-downloads.jpg"));
        QCOMPARE(form->editImagePage->pictureField->text(), form->videoPage->pictureField->text());
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Play"));
        QVERIFY(form->imagePage->view->Picture().IsNull() &&
                form->editImagePage->view->Picture().IsNull());

        // The radio buttons switch which fields count; the fields keep their contents.
        QVERIFY(form->speechPage->cloneVoiceChoice->isChecked());
        form->speechPage->sampleVoiceChoice->click();
        QVERIFY(form->speechPage->voiceList->isEnabled());
        QVERIFY(!form->speechPage->recordingField->isEnabled() &&
                !form->speechPage->languageList->isEnabled());
        form->speechPage->cloneVoiceChoice->click();
        QVERIFY(!form->speechPage->voiceList->isEnabled());
        QVERIFY(form->speechPage->recordingField->isEnabled() &&
                form->speechPage->languageList->isEnabled());
        QCOMPARE(form->speechPage->recordingField->text(),
                 SampleHost() + QStringLiteral("/temp/test.mp3"));
    }

    // --- What SEND posts ---------------------------------------------------------

    void sendPostsThePagesRequest_data() {
        // The expected requests come from the same builders whose exact text tst_media.cpp checks.
        // What is tested here is the way from the page's fields to the builder's arguments. QtTest
        // calls this function after initTestCase, so the server's address is known, but before
        // init, so no form exists yet.
        QTest::addColumn<QString>("page");
        QTest::addColumn<PredictionRequest>("expected");

        const QString base = server_.BaseUrl();
        const QString picture = SampleHost() + QStringLiteral("/images/img-free-downloads.jpg");
        QTest::newRow("image, defaults")
            << "image"
            << ImageRequest(QStringLiteral(
                                "ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4"),
                            QStringLiteral("A teddy bear on a skateboard in Paris"), 1024, 1024,
                            base);
        QTest::newRow("edit, second model")
            << "edit-dev"
            << ImageEditRequest(1, QStringLiteral("Make this a 90s cartoon"), picture, base);
        // The recording address and the language stay empty in the expected choice, although the
        // page has an address filled in: a sample voice request uses neither.
        SpeechChoice sample;
        sample.sampleVoice = true;
        sample.voice = QStringLiteral("fr_speaker_3");
        QTest::newRow("speech, sample voice")
            << "speech-sample" << SpeechRequest(sample, QStringLiteral("Bonjour"), base);
        SpeechChoice clone;
        clone.recordingAddress = QStringLiteral(" https://rec.example/me.mp3 ");
        clone.language = QStringLiteral("Chinese [zh-cn]");
        QTest::newRow("speech, clone voice")
            << "speech-clone" << SpeechRequest(clone, QStringLiteral("Ni hao"), base);
        // Three blanks stand for "no picture" and lead to the text model's endpoint, while the
        // page's default address leads to the picture model's.
        QTest::newRow("video, blanks only")
            << "video-blank"
            << VideoRequest(QStringLiteral("   "), QStringLiteral("The girl talks"), base);
        QTest::newRow("video, picture")
            << "video" << VideoRequest(picture, QStringLiteral("The girl talks"), base);
    }

    void sendPostsThePagesRequest() {
        QFETCH(QString, page);
        QFETCH(PredictionRequest, expected);
        auto form = MakeForm();
        // Each branch changes just the fields in which its row differs from the page's defaults
        // and picks the button. The prompts of the picture, edit and video rows are the defaults
        // themselves, so changing a default text breaks these rows.
        QPushButton* send = nullptr;
        if (page == QLatin1String("image")) {
            send = form->imagePage->sendButton;
        } else if (page == QLatin1String("edit-dev")) {
            form->editImagePage->modelList->setCurrentIndex(1);
            send = form->editImagePage->sendButton;
        } else if (page.startsWith(QLatin1String("speech"))) {
            if (page == QLatin1String("speech-sample")) {
                // The voice list is disabled while cloning is chosen, so the radio button comes
                // first, as it would for a person.
                form->speechPage->sampleVoiceChoice->click();
                form->speechPage->voiceList->setCurrentText(QStringLiteral("fr_speaker_3"));
                form->speechPage->textBox->setPlainText(QStringLiteral("Bonjour"));
            } else {
                form->speechPage->recordingField->setText(
                    QStringLiteral(" https://rec.example/me.mp3 "));
                form->speechPage->languageList->setCurrentText(QStringLiteral("Chinese [zh-cn]"));
                form->speechPage->textBox->setPlainText(QStringLiteral("Ni hao"));
            }
            send = form->speechPage->sendButton;
        } else {
            if (page == QLatin1String("video-blank"))
                form->videoPage->pictureField->setText(QStringLiteral("   "));
            send = form->videoPage->sendButton;
        }
        QTest::mouseClick(send, Qt::LeftButton);
        // Read right after the click without waiting: the click returns only when the create
        // request has been sent and answered. Exactly one POST may have been made.
        const QList<RecordedRequest> posts = CreateRequests(server_);
        QCOMPARE(posts.size(), 1);
        // The server records just the path, so its base address is put in front to get a full
        // endpoint.
        QCOMPARE(server_.BaseUrl() + QString::fromUtf8(posts.first().path), expected.endpoint);
        QCOMPARE(QString::fromUtf8(posts.first().body), expected.body);
        QCOMPARE(posts.first().header("Authorization"), QByteArray("Token ") + kTestToken.toUtf8());
        // An accepted request starts the polling and sets the waiting text. The test ends here and
        // does not wait for the result.
        QVERIFY(form->Runner().PollTimer()->isActive());
        QCOMPARE(form->StatusText(), QStringLiteral("Requested. Please Wait..."));
    }

    void imageSizeBoxesAreRepairedBeforeSending() {
        auto form = MakeForm();
        // The page has to be showing, because a widget on a hidden page does not get the keyboard
        // focus that the typing below relies on.
        form->SwitchMode(TAppForm::Mode::Image);
        // An empty width box counts as 1 and is stored so at once.
        form->imagePage->widthBox->lineEdit()->setFocus();
        form->imagePage->widthBox->lineEdit()->selectAll();
        QTest::keyClick(form->imagePage->widthBox->lineEdit(), Qt::Key_Backspace);
        // Checked directly after the key press, with no change of focus in between: the repaired
        // value must reach the settings at that moment. The optional tells a missing setting from
        // one that holds 1.
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("ImageWidth")),
                 std::optional<QString>(QStringLiteral("1")));
        // 0 typed into the height box, then SEND clicked with the mouse.
        form->imagePage->heightBox->lineEdit()->setFocus();
        form->imagePage->heightBox->lineEdit()->selectAll();
        // The selection is replaced by the typed 0, so the box holds 0 and not the old number with
        // a 0 added.
        QTest::keyClicks(form->imagePage->heightBox->lineEdit(), QStringLiteral("0"));
        QTest::mouseClick(form->imagePage->sendButton, Qt::LeftButton);

        // Clicking SEND must repair the box before the request is built: the box, the stored
        // setting and the posted body all have to show 1.
        QCOMPARE(form->imagePage->heightBox->text(), QStringLiteral("1"));
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("ImageHeight")),
                 std::optional<QString>(QStringLiteral("1")));
        const QList<RecordedRequest> posts = CreateRequests(server_);
        QCOMPARE(posts.size(), 1);
        QVERIFY2(posts.first().body.endsWith("\"width\": 1, \"height\": 1}}"),
                 posts.first().body.constData());
    }

    void pictureSendDeletesBothPictureFilesEvenWhenRefused() {
        auto form = MakeForm();
        // The contents don't matter, only that both names exist before the click.
        WriteFile(Data("temp.png"), "png");
        WriteFile(Data("temp.webp"), "webp");
        // The create call is answered with status 500, so no job starts and no new picture will
        // come.
        server_.SetFault(Route::Create, Fault{FaultKind::WrongStatus, 0, 500});
        QTest::mouseClick(form->editImagePage->sendButton, Qt::LeftButton);
        // Both files go before the answer is known, so a picture from an earlier job can't pass
        // for the result of this one. The price is that a refused request also loses the earlier
        // files.
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
        QVERIFY(!QFileInfo::exists(Data("temp.webp")));
        QVERIFY(!form->Runner().PollTimer()->isActive());
        QCOMPARE(form->StatusText(), QStringLiteral("ERROR"));
    }

    // --- Results -----------------------------------------------------------------

    void generatedPngIsShown() {
        auto form = MakeForm();
        // isHidden reports whether the button itself was hidden. isVisible would also be false
        // whenever another mode's page is in front, and so would say nothing about the result.
        QVERIFY(form->imagePage->saveButton->isHidden());
        SendAndComplete(*form, form->imagePage->sendButton);
        QVERIFY(QFileInfo::exists(Data("temp.png")));
        QVERIFY(!QFileInfo::exists(Data("temp.webp")));
        QCOMPARE(form->imagePage->view->Picture().format, ResultPicture::Format::Png);
        QCOMPARE(form->imagePage->view->Picture().image.size(),
                 QImage(Fixture("sample.png")).size());
        QVERIFY(!form->imagePage->saveButton->isHidden());
        // The two picture pages share the result files but not their views: a generated picture
        // must leave the edit page empty and its save button hidden.
        QVERIFY(form->editImagePage->view->Picture().IsNull());
        QVERIFY(form->editImagePage->saveButton->isHidden());
    }

    void webpResultEndsAsWebpFileAndIsShown() {
        auto form = MakeForm();
        // In these tests a prompt with the word webp is what brings a WebP result; the default
        // prompts bring a PNG.
        form->imagePage->promptBox->setPlainText(QStringLiteral("a fox, as webp please"));
        SendAndComplete(*form, form->imagePage->sendButton);
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
        // The download is first stored as temp.png and moved once its content turns out to be
        // WebP, with its bytes unchanged.
        QCOMPARE(ReadFile(Data("temp.webp")), ReadFile(Fixture("sample.webp")));
        QCOMPARE(form->imagePage->view->Picture().format, ResultPicture::Format::WebP);
        QVERIFY(!form->imagePage->view->Picture().image.isNull());
        QVERIFY(!form->imagePage->saveButton->isHidden());
    }

    void editedPictureIsShownOnItsPageAndEarlierPictureStays() {
        auto form = MakeForm();
        SendAndComplete(*form, form->imagePage->sendButton);
        // Holds on to the pixels as they are now, so the later comparison notices if the second
        // job changes the first page's picture.
        const QImage generated = form->imagePage->view->Picture().image;

        form->editImagePage->promptBox->setPlainText(QStringLiteral("make it webp"));
        SendAndComplete(*form, form->editImagePage->sendButton);
        QCOMPARE(form->editImagePage->view->Picture().format, ResultPicture::Format::WebP);
        QVERIFY(!form->editImagePage->saveButton->isHidden());
        // The first job's PNG is gone from the shared data folder and the second job's file has
        // taken over, yet the first page must still show its picture.
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
        QVERIFY(QFileInfo::exists(Data("temp.webp")));
        // The generated picture's view keeps its own copy.
        QCOMPARE(form->imagePage->view->Picture().image, generated);
    }

    void twoPictureAddressesFailTheDownload() {
        auto form = MakeForm();
        server_.SetOutputOverride(OutputOverride::TwoAddresses);
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(form->imagePage->sendButton, Qt::LeftButton);
        // Waits for the message rather than the sound, because a failed download plays none. The
        // count taken before the click must therefore be the same at the end.
        QTRY_VERIFY_WITH_TIMEOUT(desktop_->messages.Count() > 0, kWaitMs);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QVERIFY(!form->Runner().PollTimer()->isActive());
        QCOMPARE(desktop_->sound.count, sounds);
        QVERIFY(form->imagePage->saveButton->isHidden());
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
    }

    void speechAndClipDownload_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fixture");
        // The two speech models answer in different shapes, an object with an audio_out entry and
        // a plain address. Both must end as the same temp.wav.
        QTest::newRow("sample voice: audio_out of an object") << "speech-sample"
                                                              << "temp.wav"
                                                              << "sample.wav";
        QTest::newRow("cloned voice: an address") << "speech-clone"
                                                  << "temp.wav"
                                                  << "sample.wav";
        QTest::newRow("clip") << "video"
                              << "temp.mp4"
                              << "sample.mp4";
    }

    void speechAndClipDownload() {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QString, fixture);
        auto form = MakeForm();
        // The clone row needs no click, since that choice is the page's default.
        if (kind == QLatin1String("speech-sample"))
            form->speechPage->sampleVoiceChoice->click();
        const bool speech = kind.startsWith(QLatin1String("speech"));
        QWidget* bar = speech ? form->speechPage->playBar : form->videoPage->playBar;
        // The bar with Play and Save has to be hidden until a result is there; the job below must
        // reveal it.
        QVERIFY(bar->isHidden());
        SendAndComplete(*form, speech ? form->speechPage->sendButton : form->videoPage->sendButton);
        QCOMPARE(ReadFile(DataFolder() + file), ReadFile(Fixture(qPrintable(fixture))));
        QVERIFY(!bar->isHidden());
    }

    void arrayOutputDownloadsNothing_data() {
        QTest::addColumn<bool>("speech");
        QTest::newRow("speech") << true;
        QTest::newRow("clip") << false;
    }

    void arrayOutputDownloadsNothing() {
        QFETCH(bool, speech);
        auto form = MakeForm();
        QPushButton* send = speech ? form->speechPage->sendButton : form->videoPage->sendButton;
        QWidget* bar = speech ? form->speechPage->playBar : form->videoPage->playBar;
        const QString file = Data(speech ? "temp.wav" : "temp.mp4");
        // The first run, with a normal answer, leaves a file and a visible bar, so that the second
        // run has something old to deal with.
        SendAndComplete(*form, send);
        QVERIFY(QFileInfo::exists(file) && !bar->isHidden());

        server_.SetOutputOverride(OutputOverride::ArrayOfOne);
        // An array with one address counts as a success without a download: the helper still
        // demands the sound and "Succeeded", while the earlier file must be gone, the bar stays
        // and no error is shown.
        SendAndComplete(*form, send);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!bar->isHidden());
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void resultArrivingDuringPlaybackStopsIt_data() {
        QTest::addColumn<bool>("speech");
        QTest::newRow("new speech") << true;
        QTest::newRow("new clip") << false;
    }

    void resultArrivingDuringPlaybackStopsIt() {
        QFETCH(bool, speech);
        auto form = MakeForm();
        // A minute of tone, so that the playback is still running when the result arrives and the
        // return to Play comes from the result and not from the end of the sound.
        QVERIFY(WriteFile(Data("temp.wav"), ToneWav(60000)));
        // No job has run yet, so the test shows the bar itself; the planted file takes the place
        // of a download.
        form->speechPage->playBar->setVisible(true);
        form->speechPage->playBar->playButton->click();
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Stop"));
        QVERIFY(form->speechPlayer->IsPlaying());

        SendAndComplete(*form, speech ? form->speechPage->sendButton : form->videoPage->sendButton);
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Play"));
        QVERIFY(!form->speechPlayer->IsPlaying());
        // The player must have let go of the file as well, not just fallen silent, so that the
        // next Play opens the new contents. A new clip stops the speech in the same way.
        QVERIFY(!form->speechPlayer->IsOpen());
        if (!speech)
            return;
        // The next Play plays the new file.
        QCOMPARE(ReadFile(Data("temp.wav")), ReadFile(Fixture("sample.wav")));
        // With the fresh file the button goes through its full cycle again, which shows that the
        // forced stop left the player usable.
        form->speechPage->playBar->playButton->click();
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Stop"));
        QVERIFY(form->speechPlayer->IsPlaying());
        form->speechPage->playBar->playButton->click();
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Play"));
    }

    // --- Playing -----------------------------------------------------------------

    void speechPlaysToItsEndAndTheButtonReturnsToPlay() {
        auto form = MakeForm();
        // At 8000 one-byte samples a second, 400 ms are 3200 samples: long enough to see the
        // button say Stop, short enough to wait for the end.
        QVERIFY(WriteFile(Data("temp.wav"), ToneWav(400)));
        form->speechPage->playBar->setVisible(true);
        // Makes the icon checks below meaningful: if both pictures were the same, or both empty,
        // each comparison would hold whatever the button shows.
        QVERIFY(IconImage(TAppForm::Picture(QStringLiteral("play"))) !=
                IconImage(TAppForm::Picture(QStringLiteral("stop"))));
        QCOMPARE(IconImage(form->speechPage->playBar->playButton->icon()),
                 IconImage(TAppForm::Picture(QStringLiteral("play"))));
        form->speechPage->playBar->playButton->click();
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Stop"));
        QCOMPARE(IconImage(form->speechPage->playBar->playButton->icon()),
                 IconImage(TAppForm::Picture(QStringLiteral("stop"))));
        // Nobody clicks here. The change back comes from the player's own report at the end of the
        // sound, which needs the event loop that this wait keeps running.
        QTRY_COMPARE_WITH_TIMEOUT(form->speechPage->playBar->playButton->text(),
                                  QStringLiteral("Play"), kWaitMs);
        QCOMPARE(IconImage(form->speechPage->playBar->playButton->icon()),
                 IconImage(TAppForm::Picture(QStringLiteral("play"))));
        // The end of the sound also closes the file, which can then be deleted. No message may
        // appear for a normal end.
        QVERIFY(!form->speechPlayer->IsOpen());
        QVERIFY(QFile::remove(Data("temp.wav")));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void stopReturnsToPlayAtOnce() {
        auto form = MakeForm();
        QVERIFY(WriteFile(Data("temp.wav"), ToneWav(60000)));
        form->speechPage->playBar->setVisible(true);
        form->speechPage->playBar->playButton->click();
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Stop"));
        // The same button stops a running playback. Its text is checked right after the click, so
        // the page must not wait for the player's report to change it.
        form->speechPage->playBar->playButton->click();
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Play"));
        QVERIFY(!form->speechPlayer->IsPlaying() && !form->speechPlayer->IsOpen());
        // The aborted playback's report changes nothing.
        QTest::qWait(500);
        // The player reports a stop later, from the event loop, and the half second before this
        // line gives that report time to arrive. It must not be taken for an error or for the end
        // of another playback.
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Play"));
        QCOMPARE(desktop_->sound.count, 0);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void playWithoutSpeechFileSoundsOnly() {
        auto form = MakeForm();
        form->speechPage->playBar->setVisible(true);
        form->speechPage->playBar->playButton->click();
        // A missing file is answered with one sound and nothing else. A file that exists but can't
        // be played, as in the next test, brings up the player's error instead.
        QCOMPARE(desktop_->sound.count, 1);
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Play"));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void unplayableSpeechFileShowsThePlayersError() {
        auto form = MakeForm();
        QVERIFY(WriteFile(Data("temp.wav"), "<html>Bad Gateway</html>"));
        form->speechPage->playBar->setVisible(true);
        form->speechPage->playBar->playButton->click();
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        // The wording belongs to the media backend, so the test asks only for some text.
        QVERIFY(!desktop_->messages.Last().text.isEmpty());
        QCOMPARE(form->speechPage->playBar->playButton->text(), QStringLiteral("Play"));
    }

    void clipOpensInTheDefaultApplication() {
        auto form = MakeForm();
        form->videoPage->playBar->setVisible(true);
        form->videoPage->playBar->playButton->click();
        // Without a clip file the click just sounds, and nothing is handed to the desktop.
        QCOMPARE(desktop_->sound.count, 1);
        QVERIFY(desktop_->shell.files.isEmpty());

        QVERIFY(WriteFile(Data("temp.mp4"), ReadFile(Fixture("sample.mp4"))));
        form->videoPage->playBar->playButton->click();
        // The recorded desktop notes the path it is asked to open, so the test can compare it
        // exactly. The sound count stays at 1 from the first click, and the button keeps saying
        // Play, as the clip runs in another program.
        QCOMPARE(desktop_->shell.files, QStringList{Data("temp.mp4")});
        QCOMPARE(desktop_->sound.count, 1);
        QCOMPARE(form->videoPage->playBar->playButton->text(), QStringLiteral("Play"));
    }

    // --- Saving ------------------------------------------------------------------

    void speechAndClipSavesCopyTheFile_data() {
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("speech, new file") << true << false;
        QTest::newRow("speech over an existing file") << true << true;
        QTest::newRow("clip over an existing file") << false << true;
    }

    void speechAndClipSavesCopyTheFile() {
        QFETCH(bool, speech);
        QFETCH(bool, replacing);
        auto form = MakeForm();
        const QString source = Data(speech ? "temp.wav" : "temp.mp4");
        const QByteArray bytes = ReadFile(Fixture(speech ? "sample.wav" : "sample.mp4"));
        // The result is planted in the data folder instead of being downloaded, which keeps this
        // test to the save alone.
        QVERIFY(WriteFile(source, bytes));
        (speech ? form->speechPage->playBar : form->videoPage->playBar)->setVisible(true);
        const QString target = saveDir_->filePath(speech ? "mine.wav" : "mine.mp4");
        if (replacing)
            QVERIFY(WriteFile(target, QByteArray(300000, 'o')));

        // Has to come before the click: the save dialog runs its own event loop inside click(),
        // and the timer set up here is what fills in the path and closes it. When click() returns,
        // the dialog is finished and seen is filled.
        const auto seen = SaveAs(target, replacing);
        (speech ? form->speechPage->playBar->saveButton : form->videoPage->playBar->saveButton)
            ->click();
        QVERIFY(seen->shown);
        // The dialog adds this suffix to a name typed without an extension.
        QCOMPARE(seen->defaultSuffix, QLatin1String(speech ? "wav" : "mp4"));
        QCOMPARE(seen->nameFilters,
                 QStringList{QLatin1String(speech ? "Wav File (*.wav)" : "MP4 File (*.mp4)")});
        QCOMPARE(ReadFile(target), bytes);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void failedClipCopyIsShown() {
        auto form = MakeForm();
        // A clip "file" that cannot be read: a folder of that name.
        QVERIFY(QDir(dataDir_->path()).mkpath(QStringLiteral("temp.mp4")));
        form->videoPage->playBar->setVisible(true);
        const QString target = saveDir_->filePath(QStringLiteral("clip.mp4"));
        // A folder of that name counts as an existing result, so the dialog still comes up and the
        // failure happens in the copy itself.
        const auto seen = SaveAs(target);
        form->videoPage->playBar->saveButton->click();
        QVERIFY(seen->shown);
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QVERIFY2(desktop_->messages.Last().text.startsWith(
                     QStringLiteral("The file could not be saved to ")),
                 qPrintable(desktop_->messages.Last().text));
        // Nothing may be left at the chosen place after the failed copy.
        QVERIFY(!QFileInfo::exists(target));
    }

    void saveWithoutResultFileSoundsAndShowsNoDialog_data() {
        QTest::addColumn<bool>("speech");
        QTest::newRow("speech") << true;
        QTest::newRow("clip") << false;
    }

    void saveWithoutResultFileSoundsAndShowsNoDialog() {
        QFETCH(bool, speech);
        auto form = MakeForm();
        (speech ? form->speechPage->playBar : form->videoPage->playBar)->setVisible(true);
        // A dialog, if one came, would be closed at once and noted.
        bool dialogShown = false;
        // This timer is local and ends with the test. The one in OnNextModal would go on waiting
        // after the test, since here no dialog is expected to come.
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                // Without this an unexpected dialog would hold click() in its event loop, and the
                // run would hang instead of failing.
                dialog->reject();
            }
        });
        watcher.start();
        (speech ? form->speechPage->playBar->saveButton : form->videoPage->playBar->saveButton)
            ->click();
        watcher.stop();
        QVERIFY(!dialogShown);
        // The sound is the whole answer to a save without a result file, for speech and clip
        // alike.
        QCOMPARE(desktop_->sound.count, 1);
    }

    void picturesSaveByExtension_data() {
        QTest::addColumn<bool>("webp");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written"); // content format, "original", or "" refused
        QTest::newRow("WebP as .JPG") << true << "pic.JPG" << QByteArray("jpeg");
        QTest::newRow("WebP as .webp") << true << "pic.webp" << QByteArray("original");
        QTest::newRow("WebP as .gif") << true << "pic.gif" << QByteArray();
        QTest::newRow("PNG as .jpg") << false << "pic.jpg" << QByteArray("png");
    }

    void picturesSaveByExtension() {
        QFETCH(bool, webp);
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        auto form = MakeForm();
        // Without this prompt the page's default text is sent and the result is a PNG.
        if (webp)
            form->editImagePage->promptBox->setPlainText(QStringLiteral("webp"));
        SendAndComplete(*form, form->editImagePage->sendButton);
        const QString target = saveDir_->filePath(name);

        const auto seen = SaveAs(target);
        form->editImagePage->saveButton->click();
        QVERIFY(seen->shown);
        // The dialog offers PNG for WebP results too. A person gets another format by typing its
        // extension, which is how the rows reach .JPG, .webp and .gif.
        QCOMPARE(seen->defaultSuffix, QStringLiteral("png"));
        QCOMPARE(seen->nameFilters, QStringList{QStringLiteral("PNG File (*.png)")});
        // The extension is judged after the dialog has closed, so the refusal arrives as an error
        // message and no file is made.
        if (written.isEmpty()) {
            QCOMPARE(desktop_->messages.Count(), 1);
            QCOMPARE(desktop_->messages.Last().text, QStringLiteral("Invalid extension"));
            QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
            QVERIFY(!QFileInfo::exists(target));
        } else if (written == "original") {
            QCOMPARE(ReadFile(target), ReadFile(Fixture("sample.webp")));
        } else {
            QCOMPARE(ContentFormat(target), written);
        }
    }

    void generatedPictureSavesFromTheView() {
        auto form = MakeForm();
        SendAndComplete(*form, form->imagePage->sendButton);
        // The view holds its own copy: the file in the data folder no longer matters.
        QVERIFY(QFile::remove(Data("temp.png")));
        // Given without an extension on purpose: the dialog completes generated with its default
        // suffix, so the file to look for is generated.png.
        const QString target = saveDir_->filePath(QStringLiteral("generated"));
        const auto seen = SaveAs(target);
        form->imagePage->saveButton->click();
        QVERIFY(seen->shown);
        QCOMPARE(ContentFormat(target + QStringLiteral(".png")), QByteArray("png"));
    }

    // --- Layout ------------------------------------------------------------------

    void playButtonsTakeHalfTheirBar() {
        auto form = MakeForm();
        // The layout gives the bar its real width once its page is in front, hence the switch and
        // then the wait for a width above 0.
        form->SwitchMode(TAppForm::Mode::Audio);
        form->speechPage->playBar->setVisible(true);
        QTRY_VERIFY(form->speechPage->playBar->width() > 0);
        // The bar grows with the window pixel for pixel, so the difference is simply added to the
        // form: from a bar of 500, say, the form becomes 115 wider.
        const int grow = 615 - form->speechPage->playBar->width();
        form->resize(form->width() + grow, form->height());
        QTRY_COMPARE(form->speechPage->playBar->width(), 615);
        // 615 is odd, so the halves can't be equal: Play gets 615 / 2 = 307, and Save starts at
        // 307 and takes the other 308, leaving neither a gap nor an overlap.
        QTRY_COMPARE(form->speechPage->playBar->playButton->width(), 307);
        QCOMPARE(form->speechPage->playBar->saveButton->x(), 307);
        QCOMPARE(form->speechPage->playBar->saveButton->width(), 308);

        // The clip's bar follows when its page is shown; the window can shrink again (down
        // to where the address fields keep their usual width).
        form->SwitchMode(TAppForm::Mode::Video);
        form->videoPage->playBar->setVisible(true);
        // The form keeps its width across the switch, so the clip's bar must come to the same 615
        // without another resize.
        QTRY_COMPARE(form->videoPage->playBar->width(), 615);
        QTRY_COMPARE(form->videoPage->playBar->playButton->width(), 307);
        // 151 less takes the bar from 615 to 464, an even width that halves to exactly 232.
        form->resize(form->width() - 151, form->height());
        QTRY_COMPARE(form->videoPage->playBar->width(), 464);
        QTRY_COMPARE(form->videoPage->playBar->playButton->width(), 232);
    }
};

int main(int argc, char** argv) {
    // The GStreamer backend plays on the null sink (or a fake one) without a display.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // The backend variable above must be set before anything from Qt Multimedia is created,
    // because it is read when the backend loads. The test object comes after the application and
    // is destroyed before it, as widgets need a living application.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    MediaWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_window.moc"
