// Following predictions in the background on a QCoreApplication, against the stand-in:
// a prediction ends in the history with its answer or its files (the bytes the stand-in
// served for it), at most eight are followed, the oldest is marked "not followed" and
// can be followed again by hand, unfinished ones of an earlier run are followed again,
// and closing does not wait for a request under way.

#include "history_sync/background_follower.h"
#include "sync_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace larkspan;
using namespace larkspan::sync_test;

namespace {

// Short, so that the several polls a prediction needs before it ends take well under a second.
constexpr int kTestIntervalMs = 100;
// An upper bound only: the QTRY macros return as soon as their condition holds, so a passing test
// does not spend it.
constexpr int kWaitMs = 20000;

} // namespace

// QObject comes first among the bases because moc requires it. The waits use the QTRY macros,
// which run the event loop while they wait, so the follower's signals and timers get their turn.
class BackgroundFollowerTest : public QObject, public SyncFixture {
    Q_OBJECT

private:
    // Built on the store open at the time of the call, so a test that reopens the store makes its
    // follower afterwards. As a local of the test, the follower is gone before cleanup() drops the
    // store.
    std::unique_ptr<BackgroundFollower> MakeFollower() {
        auto follower = std::make_unique<BackgroundFollower>(*store_);
        follower->SetToken(kToken);
        follower->SetPollInterval(kTestIntervalMs);
        return follower;
    }

    QVariantMap Row(const QString& id) {
        // The reader opens the database file by itself and sees only what the store has already
        // written.
        store_->Flush();
        test::HistoryReader reader(Data() + HistoryStore::kFileName);
        return reader.Prediction(id);
    }

    // Paths relative to the data folder, in the order of n. Counting starts at 1 and stops at the
    // first number without a row, so with files 1 and 3 only the first would be returned.
    QStringList KeptFiles(const QString& id) {
        store_->Flush();
        test::HistoryReader reader(Data() + HistoryStore::kFileName);
        QStringList paths;
        for (int n = 1;; ++n) {
            const QVariant path = reader.Value(
                QStringLiteral("SELECT path FROM result_files WHERE prediction_id = '%1' AND "
                               "n = %2")
                    .arg(id)
                    .arg(n));
            if (!path.isValid())
                return paths;
            paths << path.toString();
        }
    }

private slots:
    void initTestCase() { QVERIFY2(StartServer(), qPrintable(server_.LastError())); }
    void init() { StartTest(); }
    void cleanup() {
        // The store goes before the folder, so the database is closed when QTemporaryDir deletes
        // its files.
        store_.reset();
        dataDir_.reset();
    }

    void followedToTheEnd_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("picture: its file kept") << "image";
        QTest::newRow("chat: the answer joined") << "chat";
    }

    void followedToTheEnd() {
        QFETCH(QString, kind);
        server_.SetProcessingPolls(4);
        const QString id = Create(kind);
        QVERIFY(!id.isEmpty());
        auto follower = MakeFollower();
        // Connected before Follow(), so that an early end cannot be missed.
        QSignalSpy ended(follower.get(), &BackgroundFollower::ended);
        follower->Follow(id, kind);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWaitMs);
        QCOMPARE(ended.first().first().toString(), id);
        // Checked without waiting: once the end has been signalled, the prediction must have left
        // the list.
        QVERIFY(follower->Followed().isEmpty());

        const QVariantMap row = Row(id);
        QCOMPARE(row.value("status").toString(), QStringLiteral("succeeded"));
        if (kind == "chat") {
            QCOMPARE(row.value("answer").toString(), QStringLiteral("Hello"));
            QVERIFY(KeptFiles(id).isEmpty());
            return;
        }
        const QStringList kept = KeptFiles(id);
        QCOMPARE(kept.size(), 1); // the output names one picture
        // Kept files count from 1 and the served ones from 0, so out-0.png is kept as
        // "<id>-1.png".
        QVERIFY(kept[0].endsWith(id + QStringLiteral("-1.png")));
        QCOMPARE(test::ReadFile(Data() + kept[0]),
                 server_.ServedFile(id, QStringLiteral("out-0.png")));
        // StartTest() asks for distinct files; the id in the bytes rules out a mix-up with another
        // prediction's picture.
        QVERIFY(test::ReadFile(Data() + kept[0]).contains(id.toUtf8())); // its own bytes
    }

    void atMostEightAndTheOldestMarked() {
        // At 100 ms between polls this many would take hours, so none of the nine ends by itself
        // and frees a place.
        server_.SetProcessingPolls(100000);
        QStringList ids;
        for (int i = 0; i < 9; ++i)
            ids << Create();
        auto follower = MakeFollower();
        for (const QString& id : ids)
            follower->Follow(id, QStringLiteral("image"));
        // The ninth Follow() pushes out ids[0], leaving ids[1] to ids[8], oldest first.
        QTRY_COMPARE_WITH_TIMEOUT(follower->Followed(), ids.mid(1), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(store_->IsNotFollowed(ids[0]), kWaitMs);
        QVERIFY(!store_->IsNotFollowed(ids[1]));
        QCOMPARE(Row(ids[0]).value("follow").toString(), QStringLiteral("not followed"));

        // By hand: the first is followed again, and the oldest of the others makes room.
        follower->FollowAgain(ids[0]);
        // Followed again, ids[0] counts as the newest: ids[2] to ids[8] and then ids[0] make
        // eight, and ids[1] has to go.
        QTRY_COMPARE_WITH_TIMEOUT(follower->Followed(), ids.mid(2) << ids[0], kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(store_->IsNotFollowed(ids[1]), kWaitMs);
        QVERIFY(!store_->IsNotFollowed(ids[0]));
        // A later start follows the eight unmarked ones only.
        QList<UnfinishedPrediction> unfinished = store_->UnfinishedPredictions();
        // Nine are recorded without an end, less the marked ids[1].
        QCOMPARE(unfinished.size(), 8);
        QVERIFY(std::none_of(unfinished.begin(), unfinished.end(),
                             [&](const UnfinishedPrediction& u) { return u.id == ids[1]; }));
    }

    void unfinishedOnesFollowedAgainAtStart() {
        server_.SetProcessingPolls(3);
        const QString left = Create();
        const QString marked = Create();
        const QString ended = Create();
        store_->SetNotFollowed(marked, true);
        // Of the three, only `left` is now both unfinished and unmarked.
        store_->RecordEnd(ended, QStringLiteral("{\"status\": \"succeeded\"}"), QString());
        // The next run.
        store_.reset();
        // Same folder, new store: what gets followed can come only from the history file.
        OpenStore();
        auto follower = MakeFollower();
        QSignalSpy endedSpy(follower.get(), &BackgroundFollower::ended);
        follower->FollowUnfinished();
        QTRY_COMPARE_WITH_TIMEOUT(endedSpy.count(), 1, kWaitMs);
        QCOMPARE(endedSpy.first().first().toString(), left);
        QCOMPARE(Row(left).value("status").toString(), QStringLiteral("succeeded"));
        QCOMPARE(KeptFiles(left).size(), 1);
        QVERIFY(Row(marked).value("status").toString() != QLatin1String("succeeded"));
    }

    void aPredictionTheServiceForgotIsMarked() {
        const QString id = QStringLiteral("unknownpredictionid0000000");
        store_->RecordCreated({id, QStringLiteral("image"), QString(),
                               QStringLiteral("{\"input\": {\"prompt\": \"x\"}}"),
                               QStringLiteral("{\"id\": \"%1\", \"status\": \"starting\"}").arg(id)});
        auto follower = MakeFollower();
        follower->Follow(id, QStringLiteral("image"));
        QTRY_VERIFY_WITH_TIMEOUT(store_->IsNotFollowed(id), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(follower->Followed().isEmpty(), kWaitMs);
    }

    void closingDoesNotWaitForARequest() {
        const QString id = Create();
        Fault slow;
        slow.kind = FaultKind::Delay;
        slow.delayMs = 20000;
        server_.SetFault(Route::Fetch, slow);
        auto follower = MakeFollower();
        // Create() has already made requests, so the wait below compares with this count instead
        // of zero.
        const int before = server_.RequestCount();
        follower->Follow(id, QStringLiteral("image"));
        // Without this the follower might be closed before it had sent anything, and the timing
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(server_.RequestCount() > before, kWaitMs);
        QElapsedTimer closing;
        closing.start();
        follower.reset();
        // The answer is held back for 20 s, so a destructor that waited for it would far exceed 2
        // s.
        QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
        server_.ClearFaults();
    }
};

QTEST_GUILESS_MAIN(BackgroundFollowerTest)
#include "tst_background_follower.moc"
