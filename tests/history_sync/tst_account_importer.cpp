// Importing the account's predictions on a QCoreApplication, against the stand-in: the
// pages are read and the import stops at the end, a later import stops where the last
// one began, an interrupted one resumes at its page, a link to another address is not
// followed (and gets no request), and the result files of an imported prediction are
// fetched when it is opened, or said to be gone.

#include "history_sync/account_importer.h"
#include "history_sync/kept_results.h"
#include "sync_fixture.h"

using namespace larkspan;
using namespace larkspan::sync_test;

namespace {

// created_at of an account prediction `minutes` after a fixed morning.
QString At(int minutes) {
    return QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC)
        .addSecs(minutes * 60)
        .toString(Qt::ISODateWithMs);
}

} // namespace

class AccountImporterTest : public QObject, public SyncFixture {
    Q_OBJECT

private:
    std::atomic<bool> cancel_{false};

    AccountImporter::Result Import(std::function<void(int)> progress = {}) {
        PredictionClient client(curl_, messages_);
        client.SetAbortFlag(&cancel_, PredictionClient::AbortNotice::Silent);
        AccountImporter importer(client, *store_, server_.BaseUrl(), kToken, cancel_);
        importer.SetProgress(std::move(progress));
        return importer.Run();
    }

    QString Add(int minutes, bool dataRemoved = false, const QString& source = "web") {
        AccountPrediction prediction;
        prediction.createdAt = At(minutes);
        prediction.dataRemoved = dataRemoved;
        prediction.source = source;
        prediction.prompt = QStringLiteral("picture %1").arg(minutes);
        return server_.AddAccountPrediction(prediction);
    }

    int Rows() {
        store_->Flush();
        test::HistoryReader reader(Data() + HistoryStore::kFileName);
        return reader.Value(QStringLiteral("SELECT count(*) FROM predictions")).toInt();
    }

private slots:
    void initTestCase() { QVERIFY2(StartServer(), qPrintable(server_.LastError())); }
    void init() { StartTest(); }
    void cleanup() {
        store_.reset();
        dataDir_.reset();
        cancel_.store(false);
    }

    void twoPagesReadAndTheImportStops() {
        server_.SetListPageSize(2);
        const QString removed = Add(1, true);
        const QString older = Add(2, false, QStringLiteral("api"));
        const QString newest = Add(3);
        const QString own = Create(); // this client's own, listed as "api"
        QList<int> progress;
        const AccountImporter::Result result = Import([&](int count) { progress << count; });
        QCOMPARE(int(result.outcome), int(AccountImporter::Outcome::Done));
        QCOMPARE(result.count, 4);
        QCOMPARE(progress, (QList<int>{2, 4}));
        QCOMPARE(ListRequests(), 2);
        QCOMPARE(Rows(), 4);

        test::HistoryReader reader(Data() + HistoryStore::kFileName);
        const QVariantMap web = reader.Prediction(newest);
        QCOMPARE(web.value("source").toString(), QStringLiteral("web"));
        QCOMPARE(web.value("status").toString(), QStringLiteral("succeeded"));
        QCOMPARE(web.value("prompt").toString(), QStringLiteral("picture 3"));
        QCOMPARE(web.value("kind").toString(), QStringLiteral("image"));
        QCOMPARE(web.value("data_removed").toInt(), 0);
        QCOMPARE(reader.Prediction(older).value("source").toString(), QStringLiteral("api"));
        QCOMPARE(reader.Prediction(removed).value("data_removed").toInt(), 1);
        // A prediction of this client keeps its source, and its status is brought up to date.
        QCOMPARE(reader.Prediction(own).value("source").toString(), QStringLiteral("client"));
        QCOMPARE(reader.Prediction(own).value("status").toString(), QStringLiteral("starting"));
        QCOMPARE(store_->ReadImportState().next, QString());
    }

    void aLaterImportStopsAtThePredictionsSeenBefore() {
        server_.SetListPageSize(2);
        for (int minute = 1; minute <= 4; ++minute)
            Add(minute);
        QCOMPARE(Import().count, 4);
        const QString newer1 = Add(10);
        const QString newer2 = Add(11);
        const QString newer3 = Add(12);
        server_.ClearRecords();
        const AccountImporter::Result result = Import();
        QCOMPARE(int(result.outcome), int(AccountImporter::Outcome::Done));
        // Page one: the two newest; page two: the third new one and the newest known one,
        // where it stops (the third page, of older ones, is not asked for).
        QCOMPARE(ListRequests(), 2);
        QCOMPARE(result.count, 4);
        QCOMPARE(Rows(), 7);
        // Nothing new: one page.
        server_.ClearRecords();
        QCOMPARE(Import().count, 2);
        QCOMPARE(ListRequests(), 1);
        Q_UNUSED(newer1);
        Q_UNUSED(newer2);
        Q_UNUSED(newer3);
    }

    void anInterruptedImportResumesAtItsPage() {
        server_.SetListPageSize(1);
        for (int minute = 1; minute <= 5; ++minute)
            Add(minute);
        // Interrupted after the second page.
        const AccountImporter::Result first = Import([this](int count) {
            if (count == 2)
                cancel_.store(true);
        });
        QCOMPARE(int(first.outcome), int(AccountImporter::Outcome::Canceled));
        QCOMPARE(Rows(), 2);
        const QString next = store_->ReadImportState().next;
        QVERIFY(next.contains(QStringLiteral("cursor=")));

        // The next run, with the history opened anew.
        cancel_.store(false);
        store_.reset();
        OpenStore();
        server_.ClearRecords();
        QList<QByteArray> paths;
        const AccountImporter::Result second = Import();
        QCOMPARE(int(second.outcome), int(AccountImporter::Outcome::Done));
        QCOMPARE(second.count, 3);
        QCOMPARE(ListRequests(&paths), 3);
        QCOMPARE(server_.BaseUrl() + QString::fromUtf8(paths.first()), next);
        QCOMPARE(Rows(), 5);
        // A later import knows the newest of them all.
        server_.ClearRecords();
        QCOMPARE(Import().count, 1);
        QCOMPARE(ListRequests(), 1);
    }

    void aLinkToAnotherAddressIsNotFollowed() {
        StandinServer elsewhere;
        elsewhere.SetToken(kToken);
        QVERIFY(elsewhere.Start(Scheme::Http));
        server_.SetListPageSize(1);
        server_.SetListLinkBase(elsewhere.BaseUrl());
        Add(1);
        const QString first = Add(2);
        const AccountImporter::Result result = Import();
        QCOMPARE(int(result.outcome), int(AccountImporter::Outcome::Failed));
        QVERIFY2(result.message.contains(elsewhere.BaseUrl()), qPrintable(result.message));
        QCOMPARE(result.count, 1);
        QCOMPARE(elsewhere.RequestCount(), 0);
        QCOMPARE(ListRequests(), 1);
        test::HistoryReader reader(Data() + HistoryStore::kFileName);
        QCOMPARE(reader.Prediction(first).value("source").toString(), QStringLiteral("web"));
    }

    void resultFilesFetchedWhenOpened() {
        const QString kept = Add(1);
        const QString removed = Add(2, true);
        QCOMPARE(Import().count, 2);
        PredictionClient client(curl_, messages_);

        const OpenedResults opened = FetchResultsWhenOpened(client, *store_, kToken, kept);
        QCOMPARE(opened.message, QString());
        QCOMPARE(opened.paths.size(), 1); // the output names one picture
        QCOMPARE(test::ReadFile(Data() + opened.paths[0]),
                 server_.ServedFile(kept, QStringLiteral("out-0.png")));
        store_->Flush();
        // The second opening takes the kept files, and asks the service nothing.
        server_.ClearRecords();
        QCOMPARE(FetchResultsWhenOpened(client, *store_, kToken, kept).paths, opened.paths);
        QCOMPARE(server_.RequestCount(), 0);

        const OpenedResults gone = FetchResultsWhenOpened(client, *store_, kToken, removed);
        QVERIFY(gone.gone);
        QVERIFY(gone.paths.isEmpty());
        QCOMPARE(gone.message, kResultsGoneText);
    }
};

QTEST_GUILESS_MAIN(AccountImporterTest)
#include "tst_account_importer.moc"
