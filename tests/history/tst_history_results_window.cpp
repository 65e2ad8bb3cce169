// The History page of the real main window, offscreen, against the stand-in prediction
// service over HTTPS: an imported prediction's output files are downloaded when it is
// first shown (Open waits for them), one whose files the service removed says so; a
// prediction marked "not followed" is followed again by Refresh; and Delete in a history
// written by a newer version says that nothing can be deleted.

#include "app/account_import.h"
#include "file_bytes.h"
#include "history_reader.h"
#include "history_window_steps.h"
#include "pages/api_settings_panel.h"
#include "pages/image_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace larkspan;
using namespace larkspan::test;

class HistoryResultsWindowTest : public QObject, public HistoryWindowFixture {
    Q_OBJECT

private:
    // The kept files of `id`, in their order, as the history has them.
    QStringList KeptFiles(const QString& id) {
        // Opened anew for each call, so a QTRY that repeats the call sees rows written since the
        // last try.
        HistoryReader reader(Data(HistoryStore::kFileName));
        QStringList files;
        // A number without a row gives an empty path and is skipped, so a gap does not end the
        // search; a fifth file would not be seen.
        for (int n = 1; n <= 4; ++n) {
            const QString path =
                reader
                    .Value(QStringLiteral("SELECT path FROM result_files WHERE prediction_id = "
                                          "'%1' AND n = %2")
                               .arg(id)
                               .arg(n))
                    .toString();
            if (!path.isEmpty())
                files << path;
        }
        return files;
    }

    // Imports the account's predictions through the page's button.
    bool Import(TAppForm& form) {
        // Watching starts before the click, so an import that ends during the click is counted
        // too.
        QSignalSpy ended(&form.AccountImports(), &AccountImport::importEnded);
        QTest::mouseClick(form.historyPage->importButton, Qt::LeftButton);
        // wait() sees only a signal that arrives after it is called; the count covers one that
        // came earlier. Either way this says that the import ended, not that it succeeded.
        return ended.wait(kWaitMs) || ended.count() == 1;
    }

private slots:
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    void init() {
        StartDistinctFilesTest();
        QVERIFY(dataDir_->isValid());
        // The server outlives a single test, so predictions left by the previous one would
        // otherwise be imported again.
        server_.ClearPredictions();
    }

    void cleanup() { EndDistinctFilesTest(); }

    void importedResultsAreDownloadedWhenShown() {
        // The last field tells the two predictions apart: true for the one whose files are gone,
        // false for the other.
        const QString removed = server_.AddAccountPrediction(
            {QStringLiteral("web"), standin::ModelKind::Image, QStringLiteral("a removed owl"),
             QStringLiteral("2026-01-02T10:00:00.000Z"), true});
        const QString kept = server_.AddAccountPrediction(
            {QStringLiteral("api"), standin::ModelKind::Image, QStringLiteral("an imported owl"),
             QStringLiteral("2026-01-02T11:00:00.000Z"), false});
        auto form = MakeForm();
        // The token field is filled some time after the form is made, and the import must not
        // start before that.
        QTRY_VERIFY_WITH_TIMEOUT(!form->apiPanel->tokenField->text().isEmpty(), kWaitMs);
        QVERIFY(OpenHistory(*form));
        QVERIFY(Import(*form));
        HistoryPage* page = form->historyPage;
        QTRY_VERIFY(RowOf(page, kept) >= 0 && RowOf(page, removed) >= 0);
        // Nothing is downloaded before an entry is shown.
        QVERIFY(KeptFiles(kept).isEmpty());

        // The file's GET is held a moment: Open, clicked meanwhile, opens it once it is here.
        standin::Fault slow;
        slow.kind = standin::FaultKind::Delay;
        slow.delayMs = 500;
        // One delayed request is enough: the 500 ms are the time in which the click and the two
        // checks after it have to happen.
        slow.count = 1;
        // Has to be set before the selection, because showing the entry is what starts the
        // download.
        server_.SetFault(standin::Route::File, slow);
        QVERIFY(Select(*form, kept));
        QVERIFY(page->openButton->isEnabled());
        QTest::mouseClick(page->openButton, Qt::LeftButton);
        QCOMPARE(page->resultsNote->text(), QStringLiteral("Downloading the output files..."));
        // The click has been taken but nothing is opened yet; the file follows when the delayed
        // answer is in.
        QVERIFY(desktop_->shell.files.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->shell.files.size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!KeptFiles(kept).isEmpty(), kWaitMs);
        const QStringList files = KeptFiles(kept);
        // The history keeps paths relative to the data folder, so Data() completes them. What was
        // opened is the local copy, not the service's address.
        QCOMPARE(desktop_->shell.files.first(), Data(files.first()));
        QCOMPARE(ReadFile(Data(files.first())),
                 server_.ServedFile(kept, QStringLiteral("out-0.png")));
        QVERIFY(page->resultsNote->isHidden());
        QTRY_COMPARE(page->Model()->index(RowOf(page, kept)).data(HistoryListModel::FileRole),
                     QVariant(Data(files.first())));

        // The service has removed the other's files: said, and nothing to open.
        QVERIFY(Select(*form, removed));
        QTRY_COMPARE_WITH_TIMEOUT(
            page->resultsNote->text(),
            QStringLiteral("The service has removed this prediction's output files."), kWaitMs);
        QVERIFY(page->resultsNote->isVisible());
        QVERIFY(!page->openButton->isEnabled());
        QVERIFY(KeptFiles(removed).isEmpty());
        // A missing result is told in the note on the page and raises no message box.
        QVERIFY(desktop_->messages.Messages().isEmpty());
    }

    void refreshFollowsAPredictionMarkedNotFollowed() {
        // Keeps the prediction unfinished for several polls, so the form can be closed while it
        // still says "Processing...".
        server_.SetProcessingPolls(4);
        auto form = MakeForm();
        form->imagePage->promptBox->setPlainText(QStringLiteral("a heron left behind"));
        QTest::mouseClick(form->imagePage->sendButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(), QStringLiteral("Processing..."), kWaitMs);
        const QString left = form->Runner().Job().id;
        // The window goes first, so that its own store is closed before another one writes to the
        // same file.
        form.reset();
        {
            // Beyond the background follower's room: nobody asks after it any more.
            HistoryStore store;
            store.Open(Data(QString()));
            store.SetNotFollowed(left, true);
            // The change is queued; it has to be in the file before the next window reads it.
            store.Flush();
        }

        form = MakeForm();
        form->History().Follower().SetPollInterval(kTestTickMs);
        QVERIFY(OpenHistory(*form));
        QVERIFY(Select(*form, left));
        HistoryPage* page = form->historyPage;
        QCOMPARE(page->refreshButton->accessibleName(), QStringLiteral("Refresh"));
        QVERIFY(page->refreshButton->isEnabled());
        QVERIFY(page->factsLabel->text().contains(QStringLiteral("(not followed)")));
        // Shows that nothing is asking after the prediction yet, so the success below comes from
        // the click on Refresh.
        QVERIFY(!form->History().Follower().Followed().contains(left));

        QTest::mouseClick(page->refreshButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            page->factsLabel->text().contains(QStringLiteral("Status: succeeded")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!KeptFiles(left).isEmpty(), kWaitMs);
        QCOMPARE(ReadFile(Data(KeptFiles(left).first())),
                 server_.ServedFile(left, QStringLiteral("out-0.png")));
        QVERIFY(!page->refreshButton->isEnabled());
        QVERIFY(!page->factsLabel->text().contains(QStringLiteral("(not followed)")));
    }

    void deleteInAHistoryOfANewerVersionSaysSo() {
        {
            // An ordinary store writes the file first, so it has the real tables and a finished
            // row that could be deleted.
            HistoryStore store;
            store.Open(Data(QString()));
            store.RecordCreated({QStringLiteral("newer1"), QStringLiteral("chat"),
                                 QStringLiteral("https://api.example/v1/models/meta/llama/"
                                                "predictions"),
                                 QStringLiteral("{\"input\": {\"prompt\": \"Keep me\"}}"),
                                 QStringLiteral("{\"id\": \"newer1\", \"status\": \"starting\"}")});
            store.RecordEnd(QStringLiteral("newer1"), QStringLiteral("{\"status\": \"succeeded\"}"),
                            QStringLiteral("Kept answer"));
            store.Flush();
        }
        {
            // The inner block ends the life of the connection and its query before
            // removeDatabase(), which Qt requires.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
            db.setDatabaseName(Data(HistoryStore::kFileName));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 999")));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("newer");

        auto form = MakeForm();
        // Opening the history already gives one message, so the answer to Delete is the second.
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->messages.Messages().size(), 1, kWaitMs);
        QVERIFY(desktop_->messages.Messages().first().text.contains(QStringLiteral("read-only")));
        QVERIFY(OpenHistory(*form));
        QVERIFY(Select(*form, QStringLiteral("newer1")));
        // Set up before the key press, since the question it answers comes up in response to that
        // key.
        auto seen = AnswerNextBox(QMessageBox::Yes);
        QTest::keyClick(form->historyPage->gallery, Qt::Key_Delete);
        QTRY_VERIFY(seen->answered);
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->messages.Messages().size(), 2, kWaitMs);
        const RecordedMessage said = desktop_->messages.Messages().last();
        // The folder in the middle of the text differs from run to run, so only the two ends are
        // compared.
        QVERIFY2(said.text.startsWith(QStringLiteral("The history \"")), qPrintable(said.text));
        QVERIFY2(said.text.endsWith(QStringLiteral(
                     "history.sqlite\" was written by a newer version of this program and is "
                     "open read-only: nothing can be deleted from it.")),
                 qPrintable(said.text));
        QCOMPARE(said.icon, MessageDisplay::Icon::Warning);
        QVERIFY(RowOf(form->historyPage, QStringLiteral("newer1")) >= 0);
        // Closed before the file is read, so that anything written on closing would show up as
        // well.
        form.reset();
        HistoryReader reader(Data(HistoryStore::kFileName));
        QCOMPARE(reader.Value(QStringLiteral("PRAGMA user_version")).toInt(), 999);
        QVERIFY(!reader.Prediction(QStringLiteral("newer1")).isEmpty());
    }
};

QTEST_MAIN(HistoryResultsWindowTest)
#include "tst_history_results_window.moc"
