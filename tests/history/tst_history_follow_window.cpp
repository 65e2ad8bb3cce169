// The real main window, offscreen, against the stand-in prediction service over HTTPS:
// a job that a new SEND takes over still ends in the history with its output (the
// bytes the stand-in served for it), while the window shows the new job as it always
// has; a job left unfinished when the window closed is followed to its end by the
// next start; and the account's import shows in the job strip, with a Cancel of its own.

#include "app/account_import.h"
#include "app/history_recording.h"
#include "app/job_strip.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "history_reader.h"
#include "pages/api_settings_panel.h"
#include "pages/image_page.h"
#include "history_window_steps.h"

#include <QLabel>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace larkspan;
using namespace larkspan::test;

class HistoryFollowWindowTest : public QObject, public HistoryWindowFixture {
    Q_OBJECT

private:
    std::unique_ptr<TAppForm> MakeFollowingForm() {
        auto form = MakeForm();
        form->History().Follower().SetPollInterval(kTestTickMs);
        return form;
    }

    // Sends a picture's prompt; returns once the job is followed and processing.
    QString StartPicture(TAppForm& form, const QString& prompt) {
        form.imagePage->promptBox->setPlainText(prompt);
        const QString before = form.Runner().Job().id;
        QTest::mouseClick(form.imagePage->sendButton, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return form.StatusText() == QLatin1String("Processing..."); },
                             kWaitMs))
            return QString();
        const QString id = form.Runner().Job().id;
        return id == before ? QString() : id;
    }

    // The kept file of result 1 of `id` once the history has it; empty until then.
    QString KeptFile(const QString& id) {
        HistoryReader reader(Data(HistoryStore::kFileName));
        return reader
            .Value(QStringLiteral("SELECT path FROM result_files WHERE prediction_id = ? AND "
                                  "n = 1"),
                   id)
            .toString();
    }

    QString Status(const QString& id) {
        HistoryReader reader(Data(HistoryStore::kFileName));
        return reader.Prediction(id).value("status").toString();
    }

private slots:
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    void init() {
        StartDistinctFilesTest();
        QVERIFY(dataDir_->isValid());
    }

    void cleanup() { EndDistinctFilesTest(); }

    void aJobTakenOverStillEndsInTheHistory() {
        auto form = MakeFollowingForm();
        server_.SetProcessingPolls(16);
        const QString first = StartPicture(*form, QStringLiteral("a heron"));
        QVERIFY(!first.isEmpty());

        // The new SEND: the window follows it to its end as ever.
        server_.SetProcessingPolls(-1);
        const int sounds = desktop_->sound.count;
        const QString second = StartPicture(*form, QStringLiteral("a fox"));
        QVERIFY(!second.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->sound.count, sounds + 1, kWaitMs);
        QCOMPARE(form->StatusText(), QStringLiteral("Succeeded"));
        QCOMPARE(form->Runner().Job().id, second);
        QCOMPARE(ReadFile(Data(QStringLiteral("temp.png"))),
                 server_.ServedFile(second, QStringLiteral("out-0.png")));
        const QString summary = form->jobStrip->jobLabel->text();
        QVERIFY(form->History().Follower().Followed().contains(first));

        // The first ends in the background, without a word in the window.
        QTRY_COMPARE_WITH_TIMEOUT(Status(first), QStringLiteral("succeeded"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!KeptFile(first).isEmpty(), kWaitMs);
        const QByteArray kept = ReadFile(Data(KeptFile(first)));
        QCOMPARE(kept, server_.ServedFile(first, QStringLiteral("out-0.png")));
        QVERIFY(kept != server_.ServedFile(second, QStringLiteral("out-0.png")));
        QCOMPARE(ReadFile(Data(KeptFile(second))),
                 server_.ServedFile(second, QStringLiteral("out-0.png")));
        QCOMPARE(form->StatusText(), QStringLiteral("Succeeded"));
        QCOMPARE(form->jobStrip->jobLabel->text(), summary);
        QCOMPARE(form->Runner().Job().id, second);
        QVERIFY(desktop_->messages.Messages().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(form->History().Follower().Followed().isEmpty(), kWaitMs);
    }

    void aJobLeftWhenTheWindowClosedIsFollowedAtTheNextStart() {
        auto form = MakeFollowingForm();
        server_.SetProcessingPolls(24);
        const QString left = StartPicture(*form, QStringLiteral("a heron"));
        QVERIFY(!left.isEmpty());
        QElapsedTimer closing;
        closing.start();
        form.reset();
        QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(Status(left) != QLatin1String("succeeded"));

        form = MakeFollowingForm();
        QTRY_VERIFY_WITH_TIMEOUT(form->History().Follower().Followed().contains(left), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(Status(left), QStringLiteral("succeeded"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!KeptFile(left).isEmpty(), kWaitMs);
        QCOMPARE(ReadFile(Data(KeptFile(left))),
                 server_.ServedFile(left, QStringLiteral("out-0.png")));
        QVERIFY(desktop_->messages.Messages().isEmpty());
    }

    void theImportShowsInTheJobStripAndItsCancelEndsIt() {
        server_.ClearPredictions();
        server_.SetListPageSize(2);
        for (int i = 0; i < 3; ++i)
            server_.AddAccountPrediction({});
        auto form = MakeForm();
        QTRY_VERIFY_WITH_TIMEOUT(!form->apiPanel->tokenField->text().isEmpty(), kWaitMs);
        AccountImport& import = form->AccountImports();
        QSignalSpy ended(&import, &AccountImport::importEnded);
        standin::Fault slow;
        slow.kind = standin::FaultKind::Delay;
        slow.delayMs = 20000;
        slow.count = 1;
        server_.SetFault(standin::Route::Fetch, slow);

        import.Start();
        QCOMPARE(form->jobStrip->importLabel->text(), QStringLiteral("Importing — 0 predictions"));
        QVERIFY(form->jobStrip->cancelImportButton->isVisible());
        QTest::mouseClick(form->jobStrip->cancelImportButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        QCOMPARE(form->jobStrip->importLabel->text(),
                 QStringLiteral("Import canceled — 0 predictions"));
        QVERIFY(!form->jobStrip->cancelImportButton->isVisible());

        server_.ClearFaults();
        import.Start();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, kWaitMs);
        QCOMPARE(form->jobStrip->importLabel->text(), QStringLiteral("Imported — 3 predictions"));
        form->History().Store().Flush();
        HistoryReader reader(Data(HistoryStore::kFileName));
        QCOMPARE(reader.Value(QStringLiteral("SELECT count(*) FROM predictions WHERE source = 'web'"))
                     .toInt(),
                 3);
        QVERIFY(desktop_->messages.Messages().isEmpty());
    }
};

QTEST_MAIN(HistoryFollowWindowTest)
#include "tst_history_follow_window.moc"
