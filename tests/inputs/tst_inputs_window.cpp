// The user's own files as the inputs of the picture, speech and video modes, in the real
// main window, offscreen, against the stand-in service over HTTPS: a local file is
// uploaded once at SEND and the prediction carries the address the service gave back;
// web addresses go unchanged; a file that cannot be sent is named and nothing is sent;
// results are handed on to the Edit Image, Video and clone fields; Browse..., dropping
// and pasting fill the fields; a local picture shows a thumbnail.

#include "app/app_globals.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "modes/local_input.h"
#include "modes/media_requests.h"
#include "modes/result_picture.h"
#include "pages/input_file_field.h"
#include "standin_window_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QThreadPool>

#include <sys/stat.h>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

// The folder is joined at compile time from LARKSPAN_SOURCE_DIR, so fixtures are found whatever
// directory the test is started in.
QString Fixture(const char* name) {
    return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/") + QLatin1String(name);
}

// Delivers a drag of `url` onto `target` and drops it there, as the window system does.
bool DropUrl(QWidget* target, const QUrl& url) {
    // Both events hold only a pointer to this object, so it has to outlive the drop as well as the
    // enter.
    QMimeData data;
    data.setUrls({url});
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Qt hands a drop to the widget that accepted the enter before it, so the enter goes first and
    // a refusal ends the drag here. The false result is what droppedFileFillsTheField expects for
    // a web address.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

// Tests of local files, web addresses and results as inputs, each driving a real form from
// MakeForm() and then reading what server_ recorded. The server, the user's folder and the
// recorded desktop come from the fixture base. QObject must stay the first base, since moc
// requires it.
class InputsWindowTest : public QObject, public UserFilesWindowFixture {
    Q_OBJECT

private:
    // A copy of a fixture in the user's own folder, under a name with a blank.
    QString UserFile(const char* fixture, const QString& name) const {
        const QString path = userDir_->filePath(name);
        // QFile::copy does not replace an existing file, so a test that needs two different files
        // in the folder must give them different names.
        QFile::copy(Fixture(fixture), path);
        return path;
    }

    // Works from the requests received, not from the files stored, so an upload that was answered
    // with an error still counts. refusedUploadSendsNoPrediction depends on that.
    QList<RecordedRequest> UploadRequests() const {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server_.Requests())
            if (request.method == "POST" && request.path == "/v1/files")
                found << request;
        return found;
    }

    QList<RecordedRequest> PredictionPosts() const {
        QList<RecordedRequest> found;
        // CreateRequests also holds the uploads, so they are dropped by path and the predictions
        // remain.
        for (const RecordedRequest& request : CreateRequests(server_))
            if (request.path != "/v1/files")
                found << request;
        return found;
    }

    // Checks that exactly one file went up, holding `path`'s bytes, and returns the
    // address the service gave for it.
    QString CheckOneUpload(const QString& path, const QByteArray& contentType) {
        // A mismatch is reported as a warning and an empty string, because the QVERIFY macros
        // return without a value and cannot be used in a function that returns one. Callers must
        // therefore check the address before relying on it.
        const QList<UploadedFile> uploads = server_.Uploads();
        if (uploads.size() != 1) {
            qWarning("%d uploads", int(uploads.size()));
            return QString();
        }
        const UploadedFile& file = uploads.first();
        const QList<RecordedRequest> posts = UploadRequests();
        // The request and the stored file are checked together. A second POST would fail here even
        // if one file was stored, and the file name must be the bare name, such as "my photo.png",
        // without the user's folder.
        if (posts.size() != 1 ||
            posts.first().header("Authorization") != "Token " + kTestToken.toUtf8() ||
            !file.requestContentType.startsWith("multipart/form-data; boundary=") ||
            file.partName != "content" || file.fileName != QFileInfo(path).fileName() ||
            file.contentType != contentType || file.content != ReadFile(path)) {
            qWarning("the upload was not the file as expected");
            return QString();
        }
        return file.address;
    }

private slots:
    // One server serves all the tests of the class. If it cannot start, the failure here makes Qt
    // Test skip them all, and the server's own error is printed.
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    // Qt Test calls this before each data row, not just once per test function, so rows do not
    // share the state that it sets up.
    void init() { QVERIFY(StartUserFilesTest()); }

    // Runs after a failed row too, so the next one starts from a fresh state.
    void cleanup() { EndUserFilesTest(); }

    // --- Sending a local file ----------------------------------------------------

    void localFileIsUploadedOnceAndItsAddressSent_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("asFileAddress");
        QTest::newRow("edit, path") << "edit" << false;
        QTest::newRow("edit, file: address") << "edit" << true;
        QTest::newRow("video start picture") << "video" << false;
        QTest::newRow("speech clone recording") << "speech" << true;
    }

    void localFileIsUploadedOnceAndItsAddressSent() {
        QFETCH(QString, page);
        QFETCH(bool, asFileAddress);
        auto form = MakeForm();
        const bool speech = page == QLatin1String("speech");
        const QString path = speech ? UserFile("sample.wav", QStringLiteral("my voice.wav"))
                                    : UserFile("sample.png", QStringLiteral("my photo.png"));
        // Only the text in the field differs between the two forms. The checks below use the path
        // in either case, so a file: address has to be turned back into the file it names, blank
        // included.
        const QString text = asFileAddress ? QUrl::fromLocalFile(path).toString() : path;
        QPushButton* send = nullptr;
        if (page == QLatin1String("edit")) {
            form->editImagePage->pictureField->setText(text);
            send = form->editImagePage->sendButton;
        } else if (page == QLatin1String("video")) {
            form->videoPage->pictureField->setText(text);
            send = form->videoPage->sendButton;
        } else {
            // The clone choice is not clicked here although a clone request is expected below, so
            // this branch relies on the page opening with that choice.
            form->speechPage->recordingField->setText(text);
            form->speechPage->textBox->setPlainText(QStringLiteral("Hello"));
            send = form->speechPage->sendButton;
        }
        // The checks that follow do not wait, so they also require that the upload and the
        // creation of the prediction are finished when the click returns.
        QTest::mouseClick(send, Qt::LeftButton);

        const QString address =
            CheckOneUpload(path, speech ? QByteArray("audio/x-wav") : QByteArray("image/png"));
        // This also catches a failed CheckOneUpload, since an empty string does not start with the
        // server's address.
        QVERIFY(address.startsWith(server_.BaseUrl() + QStringLiteral("/v1/files/")));
        QCOMPARE(address.section(QLatin1Char('/'), -1).size(), 26);
        const QList<RecordedRequest> posts = PredictionPosts();
        QCOMPARE(posts.size(), 1);
        // The upload came first.
        QCOMPARE(server_.Requests().first().path, QByteArray("/v1/files"));
        // The expected body comes from the program's own request builders, given the uploaded
        // address. The edit and video prompts are the texts those pages open with, as the test
        // never sets them, so changing a default text means changing it here.
        PredictionRequest expected;
        if (page == QLatin1String("edit")) {
            expected = ImageEditRequest(0, QStringLiteral("Make this a 90s cartoon"), address,
                                        server_.BaseUrl());
        } else if (page == QLatin1String("video")) {
            expected = VideoRequest(address, QStringLiteral("The girl talks"), server_.BaseUrl());
        } else {
            SpeechChoice clone;
            clone.recordingAddress = address;
            // The test leaves the language box alone, so this has to match the choice the page
            // starts with.
            clone.language = QStringLiteral("English [en]");
            expected = SpeechRequest(clone, QStringLiteral("Hello"), server_.BaseUrl());
        }
        // Comparing the whole body proves that the address took the place of the local path and
        // that nothing else in the request changed.
        QCOMPARE(QString::fromUtf8(posts.first().body), expected.body);
        QCOMPARE(desktop_->messages.Count(), 0);
        // A running poll timer shows that the prediction was accepted and its result is now being
        // waited for.
        QVERIFY(form->Runner().PollTimer()->isActive());

        // The address serves the bytes that went up.
        const QString fetched = userDir_->filePath(QStringLiteral("fetched"));
        // The form's own client fetches the file, so the address is shown to be usable by the
        // program and not just well formed.
        form->Runner().Client().DownloadToFile(address, fetched);
        QCOMPARE(ReadFile(fetched), ReadFile(path));
    }

    void fieldsThatAreNoLocalFileOrCannotBeSent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: sent unchanged, nothing uploaded
        QTest::newRow("web address") << "https://pictures.example/cat.png"
                                     << "";
        // A bare name is not looked up on the disk. It passes through like a web address, even
        // though no such file exists.
        QTest::newRow("relative name, as before") << "cat.png"
                                                  << "";
        QTest::newRow("missing file")
            << "/no/such/folder/cat.png"
            << "The file \"/no/such/folder/cat.png\" does not exist or cannot be read.";
        // The message must show the decoded name: %20 in the field becomes a blank in the text the
        // user reads.
        QTest::newRow("missing file: address")
            << "file:///no/such/cat%20two.png"
            << "The file \"/no/such/cat two.png\" does not exist or cannot be read.";
        // Qt Test fills this table before init() runs for its rows, so the rows carry USERDIR as a
        // mark and the test body puts in the real folder. A folder gets the same message as a
        // missing file.
        QTest::newRow("folder") << "USERDIR"
                                << "The file \"USERDIR\" does not exist or cannot be read.";
        QTest::newRow("over 100 MiB")
            << "USERDIR/huge.png"
            << "The file \"USERDIR/huge.png\" is larger than 100 MiB, the most the service "
               "takes. Please choose a smaller file.";
    }

    void fieldsThatAreNoLocalFileOrCannotBeSent() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Both texts need the replacement, since the message quotes the path that was typed into
        // the field.
        text.replace(QStringLiteral("USERDIR"), userDir_->path());
        message.replace(QStringLiteral("USERDIR"), userDir_->path());
        QFile huge(userDir_->filePath(QStringLiteral("huge.png")));
        // One byte above the limit is enough to be refused. resize() sets the length without
        // writing data, so the file is cheap to make even for the rows that do not use it.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(kMaxUploadBytes + 1));
        huge.close();

        auto form = MakeForm();
        form->editImagePage->pictureField->setText(text);
        QTest::mouseClick(form->editImagePage->sendButton, Qt::LeftButton);
        // Neither a stored file nor an upload request may exist, in the accepted rows as well as
        // in the refused ones.
        QCOMPARE(server_.Uploads().size(), 0);
        QCOMPARE(UploadRequests().size(), 0);
        if (message.isEmpty()) {
            QCOMPARE(desktop_->messages.Count(), 0);
            const QList<RecordedRequest> posts = PredictionPosts();
            QCOMPARE(posts.size(), 1);
            // The expected request is built from the field's text as typed, which proves that the
            // text was passed on without any change.
            QCOMPARE(QString::fromUtf8(posts.first().body),
                     ImageEditRequest(0, QStringLiteral("Make this a 90s cartoon"), text,
                                      server_.BaseUrl())
                         .body);
        } else {
            // A file that cannot be sent is found out before any traffic, so the count covers
            // requests of every kind, not only uploads.
            QCOMPARE(server_.RequestCount(), 0);
            // Comparing the whole list checks the text, title and icon, and also that the user
            // sees one message and not several.
            QCOMPARE(desktop_->messages.Messages(),
                     QList<RecordedMessage>(
                         {{message, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning}}));
            QVERIFY(!form->Runner().PollTimer()->isActive());
        }
    }

    void refusedUploadSendsNoPrediction() {
        Fault refusal;
        refusal.kind = FaultKind::WrongStatus;
        refusal.status = 413;
        refusal.count = 1;
        // The fault has to be in place before the click, because the upload happens during it.
        server_.SetFault(Route::Upload, refusal);
        auto form = MakeForm();
        const QString path = UserFile("sample.png", QStringLiteral("photo.png"));
        form->editImagePage->pictureField->setText(path);
        QTest::mouseClick(form->editImagePage->sendButton, Qt::LeftButton);
        // A single upload request shows that the refusal is not retried, and the missing
        // prediction shows that SEND stops there.
        QCOMPARE(UploadRequests().size(), 1);
        QCOMPARE(PredictionPosts().size(), 0);
        QCOMPARE(desktop_->messages.Count(), 1);
        // The message names the full local path as the user gave it, followed by the status of the
        // service, 413 in this case.
        QCOMPARE(desktop_->messages.Messages().first().text,
                 QStringLiteral("The file \"%1\" could not be uploaded.\r\rHTTP response code: 413")
                     .arg(path));
    }

    // --- Reusing a result --------------------------------------------------------

    void editThisPictureMovesTheResultToTheEditPage() {
        auto form = MakeForm();
        // The sound count serves as the signal that a result has arrived. It is read before the
        // click, so the wait is for one more than whatever was counted so far.
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(form->imagePage->sendButton, Qt::LeftButton);
        // The result comes through polling and a download, which need the event loop. This macro
        // keeps the loop running until the count changes or kWaitMs has passed.
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->sound.count, sounds + 1, kWaitMs);
        QVERIFY(!form->imagePage->editButton->isHidden());
        // The picture is taken from the view before the hand-over, to be compared with the file
        // the edit page receives.
        const QImage generated = form->imagePage->view->Picture().image;

        QTest::mouseClick(form->imagePage->editButton, Qt::LeftButton);
        QCOMPARE(form->pageStack->currentWidget(), form->editImagePage);
        const QString input = form->editImagePage->pictureField->text();
        // The field must name a file in the "inputs" folder, not the result file of the image
        // page. A later result can then overwrite its own file without changing this input.
        QCOMPARE(QFileInfo(input).absolutePath(), QDir(DataFolder()).filePath("inputs"));
        // Both sides are decoded images, so the pixels are compared and not the bytes of the
        // files.
        QCOMPARE(QImage(input), generated);
        // The thumbnail is decoded on another thread, so it appears some time after the field has
        // changed.
        QTRY_VERIFY(!form->editImagePage->pictureInput->thumbnail->isHidden());

        // A later result of the other page leaves the handed-on file alone.
        server_.ClearRecords();
        QTest::mouseClick(form->editImagePage->sendButton, Qt::LeftButton);
        const QString address = CheckOneUpload(input, "image/png");
        QVERIFY(!address.isEmpty());
        const QList<RecordedRequest> posts = PredictionPosts();
        QCOMPARE(posts.size(), 1);
        // The closing braces are part of the search, so the address must be the last value of the
        // body, with nothing after it.
        QVERIFY2(posts.first().body.contains("\"input_image\": \"" + address.toUtf8() + "\"}}"),
                 posts.first().body.constData());
    }

    void makeAVideoHandsTheEditedWebpToTheVideoPage() {
        auto form = MakeForm();
        // With this prompt the service delivers the sample.webp fixture, which the last check
        // compares with the file handed on.
        form->editImagePage->promptBox->setPlainText(QStringLiteral("make it webp"));
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(form->editImagePage->sendButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->sound.count, sounds + 1, kWaitMs);
        QTest::mouseClick(form->editImagePage->videoButton, Qt::LeftButton);
        QCOMPARE(form->pageStack->currentWidget(), form->videoPage);
        const QString input = form->videoPage->pictureField->text();
        // The ending must follow the format of the result. A fixed .png would give the file a name
        // that contradicts its content.
        QVERIFY(input.endsWith(QStringLiteral(".webp")));
        // The bytes that arrived, not a re-encoding.
        QCOMPARE(ReadFile(input), ReadFile(Fixture("sample.webp")));
    }

    void speechResultBecomesTheVoiceToClone() {
        auto form = MakeForm();
        // The sample voice lets the page produce speech without a recording, so the recording
        // field can only be filled by the hand-over below.
        form->speechPage->sampleVoiceChoice->click();
        // There is nothing to reuse yet. The button may only be offered once a result exists,
        // which is checked again after the wait.
        QVERIFY(form->speechPage->useAsVoiceButton->isHidden());
        const int sounds = desktop_->sound.count;
        QTest::mouseClick(form->speechPage->sendButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->sound.count, sounds + 1, kWaitMs);
        QVERIFY(!form->speechPage->useAsVoiceButton->isHidden());

        QTest::mouseClick(form->speechPage->useAsVoiceButton, Qt::LeftButton);
        // Handing over the recording must also switch the voice choice, as otherwise the filled
        // field would have no effect on the next SEND.
        QVERIFY(form->speechPage->cloneVoiceChoice->isChecked());
        QVERIFY(form->speechPage->recordingField->isEnabled());
        const QString input = form->speechPage->recordingField->text();
        QCOMPARE(QFileInfo(input).absolutePath(), QDir(DataFolder()).filePath("inputs"));
        // The recording is handed on byte for byte, not decoded and written again.
        QCOMPARE(ReadFile(input), ReadFile(Fixture("sample.wav")));
    }

    // --- Filling the fields ------------------------------------------------------

    void droppedFileFillsTheField_data() {
        // Two rows drop onto a field and one onto a whole page, which has to pass the file to its
        // field.
        QTest::addColumn<QString>("target");
        QTest::newRow("edit picture field") << "edit-field";
        QTest::newRow("video page") << "video-page";
        QTest::newRow("recording field") << "speech-field";
    }

    void droppedFileFillsTheField() {
        QFETCH(QString, target);
        auto form = MakeForm();
        const QString path = UserFile("sample.png", QStringLiteral("dropped photo.png"));
        // The widget that takes the drop and the field that must show the path are kept apart,
        // since they differ for the video page. Comparing them later tells which case is running.
        QWidget* dropOn = nullptr;
        QLineEdit* field = nullptr;
        if (target == QLatin1String("edit-field")) {
            form->SwitchMode(TAppForm::Mode::Image);
            // The edit page shares the image mode with another page, so switching the mode is not
            // enough to bring it to the front.
            form->pageStack->setCurrentWidget(form->editImagePage);
            dropOn = field = form->editImagePage->pictureField;
        } else if (target == QLatin1String("video-page")) {
            form->SwitchMode(TAppForm::Mode::Video);
            dropOn = form->videoPage;
            field = form->videoPage->pictureField;
        } else {
            form->SwitchMode(TAppForm::Mode::Audio);
            dropOn = field = form->speechPage->recordingField;
        }
        QVERIFY(DropUrl(dropOn, QUrl::fromLocalFile(path)));
        // The field gets the plain path, not the file: address that was dragged. The speech row
        // drops a PNG, so a drop is taken without checking that the file suits the field.
        QCOMPARE(field->text(), path);
        // A web address dragged along is no file: the page does not take it.
        if (dropOn != field)
            QVERIFY(!DropUrl(dropOn, QUrl(QStringLiteral("https://pictures.example/a.png"))));
    }

    void browseFillsTheFieldWithTheChosenFile_data() {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("filter");
        QTest::newRow("picture") << false << "Pictures (*.png *.jpg *.jpeg *.webp)";
        QTest::newRow("recording") << true << "Recordings (*.mp3 *.wav *.ogg *.flac *.m4a)";
    }

    void browseFillsTheFieldWithTheChosenFile() {
        QFETCH(bool, recording);
        QFETCH(QString, filter);
        auto form = MakeForm();
        const QString path = recording ? UserFile("sample.wav", QStringLiteral("voice.wav"))
                                       : UserFile("sample.png", QStringLiteral("photo.png"));
        // The recording and picture fields are the same kind of widget, so one test can drive
        // both. Only the filter differs.
        InputFileField* input =
            recording ? form->speechPage->recordingInput : form->videoPage->pictureInput;
        QStringList filters;
        // This must be set up before the click, which does not return until the dialog is closed.
        // For the same reason the callback may hold `filters` by reference. It reads the filters
        // first, while the dialog is still open.
        OnNextModal<QFileDialog>([&filters, path](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            ConfirmName(dialog, path);
        });
        input->browseButton->click();
        // Checked out here because a failing QCOMPARE inside the callback would only leave the
        // callback and not the test.
        QCOMPARE(filters, QStringList{filter});
        QCOMPARE(input->field->text(), path);
    }

    void pastedPictureIsWrittenAsPngAndFillsTheField() {
        auto form = MakeForm();
        form->SwitchMode(TAppForm::Mode::Video);
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(QColor(10, 200, 30));
        QApplication::clipboard()->setImage(picture);
        QLineEdit* field = form->videoPage->pictureField;
        // The key press goes through the field's normal paste handling, as it would for a user who
        // clicked into it.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        const QString path = field->text();
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(DataFolder()).filePath("inputs"));
        QVERIFY(path.endsWith(QStringLiteral(".png")));
        // These eight bytes are the PNG signature. They prove the format from the content, since
        // the ending alone would not.
        QCOMPARE(ReadFile(path).left(8), QByteArray("\x89PNG\r\n\x1a\n"));
        // A loaded PNG may come back in another pixel format, and QImage treats images of
        // different formats as unequal, so it is converted first.
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_ARGB32), picture);

        // Text on the clipboard is pasted into the field as text.
        QApplication::clipboard()->setText(QStringLiteral("https://pictures.example/b.png"));
        // The field still holds the path of the pasted picture. Selecting it makes the paste
        // replace that text instead of adding to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("https://pictures.example/b.png"));
    }

    void thumbnailShowsOnlyALocalPicture() {
        auto form = MakeForm();
        form->SwitchMode(TAppForm::Mode::Video);
        InputFileField* input = form->videoPage->pictureInput;
        QVERIFY(input->thumbnail->isHidden()); // the sample is a web address
        input->field->setText(UserFile("sample.png", QStringLiteral("photo.png")));
        // The picture is decoded away from the window's thread, so the thumbnail needs a moment
        // and the event loop to appear.
        QTRY_VERIFY(!input->thumbnail->isHidden());
        const QSize shown = input->thumbnail->pixmap().size();
        // The picture has to fit into 48 by 36. The check for emptiness matters because a missing
        // pixmap has size 0 by 0 and would pass the two upper bounds.
        QVERIFY(shown.width() <= 48 && shown.height() <= 36 && !shown.isEmpty());
        input->field->setText(QStringLiteral("https://pictures.example/a.png"));
        // No wait here: a text that names no local file must hide the old thumbnail at once, as
        // there is nothing to decode.
        QVERIFY(input->thumbnail->isHidden());
    }

    // Only a regular file is opened for a thumbnail, and never on the window's thread: a
    // named pipe with no writer would wait for one for ever.
    void thumbnailNeverWaitsForAFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("not a picture") << QStringLiteral("text");
    }

    void thumbnailNeverWaitsForAFile() {
        QFETCH(QString, kind);
        // The name ends in .png for all three kinds, so the ending gives no hint and the file
        // itself has to be examined.
        const QString path = userDir_->filePath(QStringLiteral("picture.png"));
        // Mode 0600 lets the test's own user read the pipe, so an attempt to open it would really
        // block and not fail for lack of permission.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else
            WriteFile(path, "no picture");
        auto form = MakeForm();
        form->SwitchMode(TAppForm::Mode::Video);
        InputFileField* input = form->videoPage->pictureInput;
        // A real picture is shown first. The thumbnail starts out hidden, so without this step the
        // later check would pass even if nothing had happened.
        input->field->setText(UserFile("sample.png", QStringLiteral("photo.png")));
        QTRY_VERIFY(!input->thumbnail->isHidden());

        input->field->setText(path);
        // The decoding threads are done with it: nothing waits for a writer.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // The outcome of the decoding reaches the window through its event loop, so the thumbnail
        // may be hidden only after the threads are done.
        QTRY_VERIFY(input->thumbnail->isHidden());
        // Having no thumbnail is not an error for the user: the text in the field stays as it was.
        QCOMPARE(input->field->text(), path);
    }
};

// Written out so that the application name is set before the test object and its forms exist.
// qExec returns 0 only if nothing failed, which makes it usable as the exit code.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    InputsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inputs_window.moc"
