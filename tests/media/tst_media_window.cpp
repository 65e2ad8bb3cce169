// The picture, speech and video modes of the real main window, offscreen, against the
// stand-in prediction service over HTTPS: what each SEND posts, the results that arrive
// and are shown, playing the speech on the null audio sink of the test environment,
// opening the clip, saving every kind of result, and the Play buttons' width.

#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/spin_box.h"
#include "media_files.h"
#include "modes/media_requests.h"
#include "modes/result_picture.h"
#include "modes/result_player.h"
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

const QString kSampleHost = QStringLiteral("https://www.zorvane.example");

QString Fixture(const char* name) {
    return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/") + QLatin1String(name);
}

// What an icon shows, for comparing two icons.
QImage IconImage(const QIcon& icon) {
    return icon.pixmap(QSize(24, 24)).toImage();
}

QByteArray ContentFormat(const QString& path) {
    QImageReader reader(path);
    return reader.canRead() ? reader.format() : QByteArray();
}

} // namespace

class MediaWindowTest : public QObject, public StandinWindowFixture {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> saveDir_;

    QString Data(const char* name) const { return DataFolder() + QLatin1String(name); }

    // Clicks a SEND button and waits until the job's completion has played its sound.
    void SendAndComplete(TAppForm& form, QPushButton* send) {
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(form.TimerReplicate->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->sound.count, sounds + 1, kWaitMs);
        QVERIFY(!form.TimerReplicate->isActive());
        QCOMPARE(form.StatusText(), QStringLiteral("Succeeded"));
    }

private slots:
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    void init() {
        StartWindowTest();
        saveDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dataDir_->isValid() && saveDir_->isValid());
        server_.SetOutputOverride(OutputOverride::None);
    }

    void cleanup() {
        server_.SetOutputOverride(OutputOverride::None);
        EndWindowTest();
        saveDir_.reset();
    }

    // --- The pages at start ------------------------------------------------------

    void pagesAtStart() {
        auto form = MakeForm();
        QCOMPARE(form->Edit3->text(), kSampleHost + QStringLiteral("/temp/test.mp3"));
        QCOMPARE(form->Edit4->text(),
                 kSampleHost + QStringLiteral("/images/img-free-downloads.jpg"));
        QCOMPARE(form->Edit6->text(), form->Edit4->text());
        QCOMPARE(form->Button19->text(), QStringLiteral("Play"));
        QVERIFY(form->Image1->Picture().IsNull() && form->Image2->Picture().IsNull());

        // The radio buttons switch which fields count; the fields keep their contents.
        QVERIFY(form->RadioButton2->isChecked());
        form->RadioButton1->click();
        QVERIFY(form->ComboBox5->isEnabled());
        QVERIFY(!form->Edit3->isEnabled() && !form->ComboBox1->isEnabled());
        form->RadioButton2->click();
        QVERIFY(!form->ComboBox5->isEnabled());
        QVERIFY(form->Edit3->isEnabled() && form->ComboBox1->isEnabled());
        QCOMPARE(form->Edit3->text(), kSampleHost + QStringLiteral("/temp/test.mp3"));
    }

    // --- What SEND posts ---------------------------------------------------------

    void sendPostsThePagesRequest_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<PredictionRequest>("expected");

        const QString base = server_.BaseUrl();
        const QString picture = kSampleHost + QStringLiteral("/images/img-free-downloads.jpg");
        QTest::newRow("image, defaults")
            << "image"
            << ImageRequest(QStringLiteral(
                                "ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4"),
                            QStringLiteral("A teddy bear on a skateboard in Paris"), 1024, 1024,
                            base);
        QTest::newRow("edit, second model")
            << "edit-dev"
            << ImageEditRequest(1, QStringLiteral("Make this a 90s cartoon"), picture, base);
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
        QPushButton* send = nullptr;
        if (page == QLatin1String("image")) {
            send = form->Button5;
        } else if (page == QLatin1String("edit-dev")) {
            form->ComboBox2->setCurrentIndex(1);
            send = form->Button11;
        } else if (page.startsWith(QLatin1String("speech"))) {
            if (page == QLatin1String("speech-sample")) {
                form->RadioButton1->click();
                form->ComboBox5->setCurrentText(QStringLiteral("fr_speaker_3"));
                form->Memo4->setPlainText(QStringLiteral("Bonjour"));
            } else {
                form->Edit3->setText(QStringLiteral(" https://rec.example/me.mp3 "));
                form->ComboBox1->setCurrentText(QStringLiteral("Chinese [zh-cn]"));
                form->Memo4->setPlainText(QStringLiteral("Ni hao"));
            }
            send = form->Button15;
        } else {
            if (page == QLatin1String("video-blank"))
                form->Edit4->setText(QStringLiteral("   "));
            send = form->Button10;
        }
        QTest::mouseClick(send, Qt::LeftButton);
        const QList<RecordedRequest> posts = CreateRequests(server_);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(server_.BaseUrl() + QString::fromUtf8(posts.first().path), expected.endpoint);
        QCOMPARE(QString::fromUtf8(posts.first().body), expected.body);
        QCOMPARE(posts.first().header("Authorization"), QByteArray("Token ") + kTestToken.toUtf8());
        QVERIFY(form->TimerReplicate->isActive());
        QCOMPARE(form->StatusText(), QStringLiteral("Requested. Please Wait..."));
    }

    void imageSizeBoxesAreRepairedBeforeSending() {
        auto form = MakeForm();
        form->SwitchMode(TAppForm::Mode::Image);
        // An empty width box counts as 1 and is stored so at once.
        form->SpinEditWidth->lineEdit()->setFocus();
        form->SpinEditWidth->lineEdit()->selectAll();
        QTest::keyClick(form->SpinEditWidth->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("ImageWidth")),
                 std::optional<QString>(QStringLiteral("1")));
        // 0 typed into the height box, then SEND clicked with the mouse.
        form->SpinEditHeight->lineEdit()->setFocus();
        form->SpinEditHeight->lineEdit()->selectAll();
        QTest::keyClicks(form->SpinEditHeight->lineEdit(), QStringLiteral("0"));
        QTest::mouseClick(form->Button5, Qt::LeftButton);

        QCOMPARE(form->SpinEditHeight->text(), QStringLiteral("1"));
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("ImageHeight")),
                 std::optional<QString>(QStringLiteral("1")));
        const QList<RecordedRequest> posts = CreateRequests(server_);
        QCOMPARE(posts.size(), 1);
        QVERIFY2(posts.first().body.endsWith("\"width\": 1, \"height\": 1}}"),
                 posts.first().body.constData());
    }

    void pictureSendDeletesBothPictureFilesEvenWhenRefused() {
        auto form = MakeForm();
        WriteFile(Data("temp.png"), "png");
        WriteFile(Data("temp.webp"), "webp");
        server_.SetFault(Route::Create, Fault{FaultKind::WrongStatus, 0, 500});
        QTest::mouseClick(form->Button11, Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
        QVERIFY(!QFileInfo::exists(Data("temp.webp")));
        QVERIFY(!form->TimerReplicate->isActive());
        QCOMPARE(form->StatusText(), QString());
    }

    // --- Results -----------------------------------------------------------------

    void generatedPngIsShown() {
        auto form = MakeForm();
        QVERIFY(form->Button6->isHidden());
        SendAndComplete(*form, form->Button5);
        QVERIFY(QFileInfo::exists(Data("temp.png")));
        QVERIFY(!QFileInfo::exists(Data("temp.webp")));
        QCOMPARE(form->Image1->Picture().format, ResultPicture::Format::Png);
        QCOMPARE(form->Image1->Picture().image.size(), QImage(Fixture("sample.png")).size());
        QVERIFY(!form->Button6->isHidden());
        QVERIFY(form->Image2->Picture().IsNull());
        QVERIFY(form->Button12->isHidden());
    }

    void webpResultEndsAsWebpFileAndIsShown() {
        auto form = MakeForm();
        form->Memo3->setPlainText(QStringLiteral("a fox, as webp please"));
        SendAndComplete(*form, form->Button5);
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
        QCOMPARE(ReadFile(Data("temp.webp")), ReadFile(Fixture("sample.webp")));
        QCOMPARE(form->Image1->Picture().format, ResultPicture::Format::WebP);
        QVERIFY(!form->Image1->Picture().image.isNull());
        QVERIFY(!form->Button6->isHidden());
    }

    void editedPictureIsShownOnItsPageAndEarlierPictureStays() {
        auto form = MakeForm();
        SendAndComplete(*form, form->Button5);
        const QImage generated = form->Image1->Picture().image;

        form->Memo6->setPlainText(QStringLiteral("make it webp"));
        SendAndComplete(*form, form->Button11);
        QCOMPARE(form->Image2->Picture().format, ResultPicture::Format::WebP);
        QVERIFY(!form->Button12->isHidden());
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
        QVERIFY(QFileInfo::exists(Data("temp.webp")));
        // The generated picture's view keeps its own copy.
        QCOMPARE(form->Image1->Picture().image, generated);
    }

    void twoPictureAddressesFailTheDownload() {
        auto form = MakeForm();
        server_.SetOutputOverride(OutputOverride::TwoAddresses);
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(form->Button5, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(desktop_->messages.Count() > 0, kWaitMs);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QVERIFY(!form->TimerReplicate->isActive());
        QCOMPARE(desktop_->sound.count, sounds);
        QVERIFY(form->Button6->isHidden());
        QVERIFY(!QFileInfo::exists(Data("temp.png")));
    }

    void speechAndClipDownload_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fixture");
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
        if (kind == QLatin1String("speech-sample"))
            form->RadioButton1->click();
        const bool speech = kind.startsWith(QLatin1String("speech"));
        QWidget* bar = speech ? form->Panel6 : form->Panel7;
        QVERIFY(bar->isHidden());
        SendAndComplete(*form, speech ? form->Button15 : form->Button10);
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
        QPushButton* send = speech ? form->Button15 : form->Button10;
        QWidget* bar = speech ? form->Panel6 : form->Panel7;
        const QString file = Data(speech ? "temp.wav" : "temp.mp4");
        SendAndComplete(*form, send);
        QVERIFY(QFileInfo::exists(file) && !bar->isHidden());

        server_.SetOutputOverride(OutputOverride::ArrayOfOne);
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
        QVERIFY(WriteFile(Data("temp.wav"), ToneWav(60000)));
        form->Panel6->setVisible(true);
        form->Button19->click();
        QCOMPARE(form->Button19->text(), QStringLiteral("Stop"));
        QVERIFY(form->MediaPlayer1->IsPlaying());

        SendAndComplete(*form, speech ? form->Button15 : form->Button10);
        QCOMPARE(form->Button19->text(), QStringLiteral("Play"));
        QVERIFY(!form->MediaPlayer1->IsPlaying());
        QVERIFY(!form->MediaPlayer1->IsOpen());
        if (!speech)
            return;
        // The next Play plays the new file.
        QCOMPARE(ReadFile(Data("temp.wav")), ReadFile(Fixture("sample.wav")));
        form->Button19->click();
        QCOMPARE(form->Button19->text(), QStringLiteral("Stop"));
        QVERIFY(form->MediaPlayer1->IsPlaying());
        form->Button19->click();
        QCOMPARE(form->Button19->text(), QStringLiteral("Play"));
    }

    // --- Playing -----------------------------------------------------------------

    void speechPlaysToItsEndAndTheButtonReturnsToPlay() {
        auto form = MakeForm();
        QVERIFY(WriteFile(Data("temp.wav"), ToneWav(400)));
        form->Panel6->setVisible(true);
        QVERIFY(IconImage(TAppForm::Picture(QStringLiteral("play"))) !=
                IconImage(TAppForm::Picture(QStringLiteral("stop"))));
        QCOMPARE(IconImage(form->Button19->icon()),
                 IconImage(TAppForm::Picture(QStringLiteral("play"))));
        form->Button19->click();
        QCOMPARE(form->Button19->text(), QStringLiteral("Stop"));
        QCOMPARE(IconImage(form->Button19->icon()),
                 IconImage(TAppForm::Picture(QStringLiteral("stop"))));
        QTRY_COMPARE_WITH_TIMEOUT(form->Button19->text(), QStringLiteral("Play"), kWaitMs);
        QCOMPARE(IconImage(form->Button19->icon()),
                 IconImage(TAppForm::Picture(QStringLiteral("play"))));
        QVERIFY(!form->MediaPlayer1->IsOpen());
        QVERIFY(QFile::remove(Data("temp.wav")));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void stopReturnsToPlayAtOnce() {
        auto form = MakeForm();
        QVERIFY(WriteFile(Data("temp.wav"), ToneWav(60000)));
        form->Panel6->setVisible(true);
        form->Button19->click();
        QCOMPARE(form->Button19->text(), QStringLiteral("Stop"));
        form->Button19->click();
        QCOMPARE(form->Button19->text(), QStringLiteral("Play"));
        QVERIFY(!form->MediaPlayer1->IsPlaying() && !form->MediaPlayer1->IsOpen());
        // The aborted playback's report changes nothing.
        QTest::qWait(500);
        QCOMPARE(form->Button19->text(), QStringLiteral("Play"));
        QCOMPARE(desktop_->sound.count, 0);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void playWithoutSpeechFileSoundsOnly() {
        auto form = MakeForm();
        form->Panel6->setVisible(true);
        form->Button19->click();
        QCOMPARE(desktop_->sound.count, 1);
        QCOMPARE(form->Button19->text(), QStringLiteral("Play"));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void unplayableSpeechFileShowsThePlayersError() {
        auto form = MakeForm();
        QVERIFY(WriteFile(Data("temp.wav"), "<html>Bad Gateway</html>"));
        form->Panel6->setVisible(true);
        form->Button19->click();
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QVERIFY(!desktop_->messages.Last().text.isEmpty());
        QCOMPARE(form->Button19->text(), QStringLiteral("Play"));
    }

    void clipOpensInTheDefaultApplication() {
        auto form = MakeForm();
        form->Panel7->setVisible(true);
        form->Button8->click();
        QCOMPARE(desktop_->sound.count, 1);
        QVERIFY(desktop_->shell.files.isEmpty());

        QVERIFY(WriteFile(Data("temp.mp4"), ReadFile(Fixture("sample.mp4"))));
        form->Button8->click();
        QCOMPARE(desktop_->shell.files, QStringList{Data("temp.mp4")});
        QCOMPARE(desktop_->sound.count, 1);
        QCOMPARE(form->Button8->text(), QStringLiteral("Play"));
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
        QVERIFY(WriteFile(source, bytes));
        (speech ? form->Panel6 : form->Panel7)->setVisible(true);
        const QString target = saveDir_->filePath(speech ? "mine.wav" : "mine.mp4");
        if (replacing)
            QVERIFY(WriteFile(target, QByteArray(300000, 'o')));

        const auto seen = SaveAs(target, replacing);
        (speech ? form->Button16 : form->Button9)->click();
        QVERIFY(seen->shown);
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
        form->Panel7->setVisible(true);
        const QString target = saveDir_->filePath(QStringLiteral("clip.mp4"));
        const auto seen = SaveAs(target);
        form->Button9->click();
        QVERIFY(seen->shown);
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QVERIFY2(desktop_->messages.Last().text.startsWith(
                     QStringLiteral("The file could not be saved to ")),
                 qPrintable(desktop_->messages.Last().text));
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
        (speech ? form->Panel6 : form->Panel7)->setVisible(true);
        // A dialog, if one came, would be closed at once and noted.
        bool dialogShown = false;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                dialog->reject();
            }
        });
        watcher.start();
        (speech ? form->Button16 : form->Button9)->click();
        watcher.stop();
        QVERIFY(!dialogShown);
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
        if (webp)
            form->Memo6->setPlainText(QStringLiteral("webp"));
        SendAndComplete(*form, form->Button11);
        const QString target = saveDir_->filePath(name);

        const auto seen = SaveAs(target);
        form->Button12->click();
        QVERIFY(seen->shown);
        QCOMPARE(seen->defaultSuffix, QStringLiteral("png"));
        QCOMPARE(seen->nameFilters, QStringList{QStringLiteral("PNG File (*.png)")});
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
        SendAndComplete(*form, form->Button5);
        // The view holds its own copy: the file in the data folder no longer matters.
        QVERIFY(QFile::remove(Data("temp.png")));
        const QString target = saveDir_->filePath(QStringLiteral("generated"));
        const auto seen = SaveAs(target);
        form->Button6->click();
        QVERIFY(seen->shown);
        QCOMPARE(ContentFormat(target + QStringLiteral(".png")), QByteArray("png"));
    }

    // --- Layout ------------------------------------------------------------------

    void playButtonsTakeHalfTheirBar() {
        auto form = MakeForm();
        form->SwitchMode(TAppForm::Mode::Audio);
        form->Panel6->setVisible(true);
        QTRY_VERIFY(form->Panel6->width() > 0);
        const int grow = 615 - form->Panel6->width();
        form->resize(form->width() + grow, form->height());
        QTRY_COMPARE(form->Panel6->width(), 615);
        QTRY_COMPARE(form->Button19->width(), 307);
        QCOMPARE(form->Button16->x(), 307);
        QCOMPARE(form->Button16->width(), 308);

        // The clip's bar follows when its page is shown; the window can shrink again.
        form->SwitchMode(TAppForm::Mode::Video);
        form->Panel7->setVisible(true);
        QTRY_COMPARE(form->Panel7->width(), 615);
        QTRY_COMPARE(form->Button8->width(), 307);
        form->resize(form->width() - 201, form->height());
        QTRY_COMPARE(form->Panel7->width(), 414);
        QTRY_COMPARE(form->Button8->width(), 207);
    }
};

int main(int argc, char** argv) {
    // The GStreamer backend plays on the null sink (or a fake one) without a display.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Larkspan"));
    MediaWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_window.moc"
