// Transfers of the real main window, offscreen, against the stand-in service over HTTPS:
// an upload the service refuses for its token opens the token field, as a refused
// create does; an upload shows how far it has come in the job strip; a result above
// its kind's bound, or one that is no picture, is refused and leaves no file.

#include "app/app_globals.h"
#include "app/job_strip.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "modes/job_runner.h"
#include "modes/result_download.h"
#include "pages/api_settings_panel.h"
#include "pages/edit_image_page.h"
#include "pages/image_page.h"
#include "pages/input_file_field.h"
#include "pages/speech_page.h"
#include "part_files.h"
#include "standin_window_fixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

// Tests of uploads and downloads that go wrong or take long. Most set a fault on the server or
// store a token before the form is made, then send and check the messages, the strip and the data
// folder.
class TransfersWindowTest : public QObject, public UserFilesWindowFixture {
    Q_OBJECT

private:
    // A file of `bytes` bytes in the user's own folder.
    QString UserFile(const QString& name, qint64 bytes) const {
        const QString path = userDir_->filePath(name);
        QFile file(path);
        // Only the size matters to these tests, so the file is stretched to its length and holds
        // no picture. A failure merely warns, and the test then fails at its own checks.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    void init() { QVERIFY(StartUserFilesTest()); }

    void cleanup() {
        // The server outlives the single test, so a fault left in place would also hit the rows
        // and tests that follow.
        server_.ClearFaults();
        EndUserFilesTest();
    }

    void uploadRefusedForItsTokenOpensTheTokenField_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tokenFieldOpened");
        // The first row changes the token and the second the answer of the service, so the same
        // failed upload is seen with two causes. An empty token keeps the one the fixture set.
        QTest::newRow("token refused") << "r8_refused" << 401 << true;
        QTest::newRow("file refused") << QString() << 413 << false;
    }

    void uploadRefusedForItsTokenOpensTheTokenField() {
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(bool, tokenFieldOpened);
        if (!token.isEmpty())
            store_.token_ = token;
        // No fault is needed for 401, as the server itself refuses the unknown token. Any other
        // status has to be forced on the upload route.
        if (status != 401) {
            Fault refusal;
            refusal.kind = FaultKind::WrongStatus;
            refusal.status = status;
            server_.SetFault(Route::Upload, refusal);
        }
        auto form = MakeForm();
        QVERIFY(form->apiPanel->isHidden());
        const QString path = UserFile(QStringLiteral("photo.png"), 1000);
        form->editImagePage->pictureField->setText(path);
        // The focus is placed elsewhere first, so that finding it in the token field later can
        // only be the effect of the refusal.
        form->editImagePage->promptBox->setFocus();
        QTest::mouseClick(form->editImagePage->sendButton, Qt::LeftButton);

        QCOMPARE(desktop_->messages.Count(), 1);
        // Both rows show the same message apart from the status. What sets a refused token apart
        // is the panel, checked below.
        QCOMPARE(desktop_->messages.Last().text,
                 QStringLiteral("The file \"%1\" could not be uploaded.\r\rHTTP response code: %2")
                     .arg(path)
                     .arg(status));
        QCOMPARE(CreateRequests(server_).size(), 1); // the upload, no prediction
        QCOMPARE(form->apiPanel->isVisible(), tokenFieldOpened);
        if (tokenFieldOpened)
            QTRY_VERIFY(form->apiPanel->tokenField->hasFocus());
        else
            QVERIFY(!form->apiPanel->tokenField->hasFocus());
    }

    void uploadProgressShowsInTheStrip() {
        auto form = MakeForm();
        // At 24 MiB the file is too large to leave in one piece, which gives the upload several
        // steps to report.
        const QString path = UserFile(QStringLiteral("large.png"), 24 * 1024 * 1024);
        form->editImagePage->pictureField->setText(path);
        QStringList shown;
        bool visibleThroughout = true;
        // Slots run in the order they were connected, so this one comes after those connected
        // while the form was built and reads the label they have already updated.
        connect(&form->Runner(), &JobRunner::uploadProgress, form.get(), [&] {
            shown << form->jobStrip->progressLabel->text();
            visibleThroughout = visibleThroughout && form->jobStrip->progressLabel->isVisible();
        });
        QTest::mouseClick(form->editImagePage->sendButton, Qt::LeftButton);

        QCOMPARE(server_.Uploads().size(), 1);
        // One report could be just the final one. Two or more show that progress was visible on
        // the way.
        QVERIFY2(shown.size() >= 2, qPrintable(shown.join(QLatin1Char('|'))));
        QVERIFY(visibleThroughout);
        // A text such as "Uploading 512 kB of 24 MB (2 %)" matches and yields 2. The amount sent
        // may have a smaller unit, but the total must be in MB.
        const QRegularExpression progress(
            QStringLiteral("^Uploading [0-9.]+ [kMG]?B of [0-9.]+ MB \\(([0-9]+) %\\)$"));
        for (const QString& text : shown)
            QVERIFY2(progress.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(progress.match(shown.last()).captured(1), QStringLiteral("100"));
        // Once the SEND has its job, the strip shows the job and no upload.
        QVERIFY(form->jobStrip->progressLabel->isHidden());
    }

    void resultRefusedLeavesNoFile_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<qint64>("bytes"); // of the file the service delivers
        QTest::addColumn<QString>("message");
        // The first two rows are one byte above the bound of their kind. The last is far below it,
        // so it passes the size check and is refused for its content.
        QTest::newRow("picture above its bound")
            << "image" << kMaxPictureBytes + 1
            << "The picture was not kept: it is larger than 64 MiB, the most the program "
               "takes for one.";
        QTest::newRow("speech above its bound")
            << "speech" << kMaxSpeechBytes + 1
            << "The speech file was not kept: it is larger than 256 MiB, the most the "
               "program takes for one.";
        QTest::newRow("no picture") << "image" << qint64(4096) << "neither a PNG nor a WebP";
    }

    void resultRefusedLeavesNoFile() {
        QFETCH(QString, page);
        QFETCH(qint64, bytes);
        QFETCH(QString, message);
        Fault delivered;
        delivered.kind = FaultKind::HugeBody; // JSON of that size instead of the file
        // The row's size decides which check is met: the bound on the size or the look at the
        // content.
        delivered.bytes = bytes;
        server_.SetFault(Route::File, delivered);
        auto form = MakeForm();
        QPushButton* send = page == QLatin1String("image") ? form->imagePage->sendButton
                                                           : form->speechPage->sendButton;
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->messages.Count(), 1, kWaitMs);

        // A partial match, because the last row gives only a piece of its message.
        QVERIFY2(desktop_->messages.Last().text.contains(message),
                 qPrintable(desktop_->messages.Last().text));
        QCOMPARE(form->StatusText(), QStringLiteral("ERROR"));
        // The names are appended directly to DataFolder(), so this relies on that path ending in a
        // separator. All three are tried, as a refused result must not appear under any of them.
        for (const char* name : {"temp.png", "temp.webp", "temp.wav"})
            QVERIFY2(!QFileInfo::exists(DataFolder() + QLatin1String(name)), name);
        // A download that was broken off must not leave its partial file behind either.
        QCOMPARE(PartFilesOf(DataFolder()), QStringList());
    }
};

QTEST_MAIN(TransfersWindowTest)
#include "tst_transfers_window.moc"
