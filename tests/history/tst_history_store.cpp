// The history store on a QCoreApplication: what a prediction's row holds from its
// create to its end, the full-text search, the kept result files, and the faults of
// the file and the disk (damaged, newer, unwritable, full, shared by two copies).

#include "file_bytes.h"
#include "file_size_limit.h"
#include "history/history_schema.h"
#include "history/history_store.h"
#include "history_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Runs the history store on real files in a temporary folder and reads the outcome back through a
// separate reader. Calls to the store are queued, so a test calls Settle() before it looks: that
// empties the queue and lets the problem messages reach the list the tests count. The values here
// choose how the fault test spoils things. Some are set up before the store opens, as with a
// damaged file, and others strike while it is recording, as with a full disk.
enum class Fault {
    CorruptFile,
    EmptyFile,
    ZeroJunk,
    TextFile,
    NewerVersion,
    ReadOnlyFolder,
    // The two full-disk cases share their setup and differ in what runs out of room: the rows of
    // the database here, the copy of a result file in the next.
    FullDiskDatabase,
    FullDiskResult,
    TwoCopies
};

// The address carries the model, so "meta/llama" is expected from it. The prompt goes into the
// JSON as it is and must hold no quotes or backslashes.
CreatedPrediction Chat(const QString& id, const QString& prompt) {
    return {id, QStringLiteral("chat"),
            QStringLiteral("https://api.example/v1/models/meta/llama/predictions"),
            QStringLiteral("{\"input\": {\"prompt\": \"%1\", \"temperature\": 0.1}}").arg(prompt),
            QStringLiteral("{\"id\": \"%1\", \"status\": \"starting\"}").arg(id)};
}

// Makes a database the way SQLite itself would, with `rows` rows of a table of its own.
void MakeDatabase(const QString& path, int rows, int userVersion = 0) {
    {
        // A connection name of its own keeps this apart from the store's connections. The block
        // around it ends before removeDatabase(), which must not find the connection in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // A table the history does not use: a later query for predictions in such a file finds no
        // table at all.
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
        // 100 rows of 200 characters make at least 20000 bytes, so the file has several pages and
        // not just the one that gets damaged.
        for (int i = 0; i < rows; ++i)
            QVERIFY(query.exec(QStringLiteral("INSERT INTO notes VALUES ('%1')")
                                   .arg(QString(200, QLatin1Char('n')))));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(userVersion)));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
}

bool SetImmutable(const QString& path, bool on) {
    // execute() gives a negative number when the tool cannot be started, so a missing chattr
    // counts as a failure just like a refused one.
    return QProcess::execute(QStringLiteral("chattr"),
                             {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

} // namespace

// Lets the enum be a column of a test table. It stands outside the namespaces because it
// specialises a Qt template.
Q_DECLARE_METATYPE(Fault)

class HistoryStoreTest : public QObject {
    Q_OBJECT

private:
    // Replaced before each test, which also deletes the folder of the one before.
    std::unique_ptr<QTemporaryDir> dir_;
    // The texts of the problem signals in the order they arrived, from whichever stores the
    // running test opened.
    QStringList problems_;

    // Ends with a slash, since file names are appended to it directly.
    QString Folder() const { return dir_->path() + QLatin1Char('/'); }
    QString DatabasePath() const { return Folder() + HistoryStore::kFileName; }

    std::unique_ptr<HistoryStore> OpenStore(const QString& folder) {
        auto store = std::make_unique<HistoryStore>();
        // Connected before Open(), so that a problem met while opening is collected too.
        connect(store.get(), &HistoryStore::problem, this,
                [this](const QString& text) { problems_ << text; });
        store->Open(folder);
        return store;
    }

    // Waits for the store's queue, then lets its messages arrive.
    void Settle(HistoryStore& store) {
        // The order matters: events handled before the flush would miss a problem raised by the
        // last queued writes.
        store.Flush();
        QCoreApplication::processEvents();
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        problems_.clear();
    }

    void recordsAPredictionFromCreateToEnd_data() {
        QTest::addColumn<CreatedPrediction>("created");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("chatAnswer");
        QTest::addColumn<QStringList>("expected"); // kind, model, prompt, input, output

        // The request's input is expected without its spaces but with 0.1 unchanged, and the
        // output as a JSON list, while the joined text goes to the answer.
        QTest::newRow("chat at a model endpoint, with tokens")
            << Chat(QStringLiteral("c1"), QStringLiteral("Tell me about otters"))
            << QStringLiteral(
                   "{\"status\": \"succeeded\", \"output\": [\"Otters \", \"float\"], "
                   "\"metrics\": {\"predict_time\": 1.25, \"input_token_count\": 7, "
                   "\"output_token_count\": 2}, \"created_at\": \"2026-12-17T10:00:00Z\", "
                   "\"completed_at\": \"2026-12-17T10:00:02Z\", "
                   "\"urls\": {\"web\": \"https://web.example/p/c1\"}}")
            << QStringLiteral("Otters float")
            << QStringList{"chat", "meta/llama", "Tell me about otters",
                           "{\"prompt\":\"Tell me about otters\",\"temperature\":0.1}",
                           "[\"Otters \",\"float\"]"};
        // This address names no model, so the version stands in its place. The escaped quotes come
        // out plain in the prompt and stay escaped in the input.
        QTest::newRow("image of a version, numbers kept as written")
            << CreatedPrediction{QStringLiteral("i1"), QStringLiteral("image"),
                                 QStringLiteral("https://api.example/v1/predictions"),
                                 QStringLiteral("{\"version\": \"abc123\", \"input\": {\"prompt\": "
                                                "\"A \\\"red\\\" fox\", \"width\": 1024}}"),
                                 QStringLiteral("{\"id\": \"i1\", \"status\": \"starting\"}")}
            << QStringLiteral(
                   "{\"status\": \"succeeded\", \"output\": \"https://x.example/o.webp\", "
                   "\"metrics\": {\"predict_time\": 3.50}}")
            << QString()
            << QStringList{"image", "abc123", "A \"red\" fox",
                           "{\"prompt\":\"A \\\"red\\\" fox\",\"width\":1024}",
                           "\"https://x.example/o.webp\""};
        // The sixth field gives the name and wins over "abc123". With no "prompt" in the input,
        // its "text" is taken as the prompt.
        QTest::newRow("version of a model the program names: kept by owner/name")
            << CreatedPrediction{QStringLiteral("m1"), QStringLiteral("other"),
                                 QStringLiteral("https://api.example/v1/predictions"),
                                 QStringLiteral("{\"version\":\"abc123\",\"input\":{\"text\":\"Hi\"}}"),
                                 QStringLiteral("{\"id\": \"m1\", \"status\": \"starting\"}"),
                                 QStringLiteral("standin/speaker")}
            << QStringLiteral("{\"status\": \"succeeded\", \"output\": \"https://x.example/o.wav\"}")
            << QString()
            << QStringList{"other", "standin/speaker", "Hi", "{\"text\":\"Hi\"}",
                           "\"https://x.example/o.wav\""};
        // Created as "speech", but expected as "voice clone" because the input has a speaker. The
        // "x/tts" in the service's answer does not replace the version "v2", and a null output is
        // kept as the text "null".
        QTest::newRow("speech that imitates a voice, failed")
            << CreatedPrediction{QStringLiteral("s1"), QStringLiteral("speech"),
                                 QStringLiteral("https://api.example/v1/predictions"),
                                 QStringLiteral(
                                     "{\"version\": \"v2\", \"input\": {\"text\": \"Hi\", "
                                     "\"speaker\": \"https://r.example/me.mp3\"}}"),
                                 QStringLiteral("{\"id\": \"s1\", \"status\": \"starting\", "
                                                "\"model\": \"x/tts\"}")}
            << QStringLiteral("{\"status\": \"failed\", \"error\": \"no voice\", \"output\": null}")
            << QString()
            << QStringList{"voice clone", "v2", "Hi",
                           "{\"text\":\"Hi\",\"speaker\":\"https://r.example/me.mp3\"}", "null"};
    }

    void recordsAPredictionFromCreateToEnd() {
        QFETCH(CreatedPrediction, created);
        QFETCH(QString, end);
        QFETCH(QString, chatAnswer);
        QFETCH(QStringList, expected);

        auto store = OpenStore(Folder());
        store->RecordCreated(created);
        // Carries just a status and a start time; the values taken from the request must survive
        // it.
        store->RecordStatus(created.id,
                            QStringLiteral("{\"status\": \"processing\", "
                                           "\"started_at\": \"2026-12-17T10:00:01Z\"}"));
        Settle(*store);
        {
            // First look, while the prediction is still running: kind, model, prompt and input are
            // there from the create on and do not wait for the end. The block closes the reader
            // before the store writes again.
            HistoryReader reader(DatabasePath());
            QVERIFY(reader.IsOpen());
            const QVariantMap row = reader.Prediction(created.id);
            QCOMPARE(row.value("status").toString(), QStringLiteral("processing"));
            QCOMPARE(row.value("kind").toString(), expected[0]);
            QCOMPARE(row.value("model").toString(), expected[1]);
            QCOMPARE(row.value("prompt").toString(), expected[2]);
            QCOMPARE(row.value("input").toString(), expected[3]);
            QCOMPARE(row.value("source").toString(), QStringLiteral("client"));
            QCOMPARE(row.value("started_at").toString(), QStringLiteral("2026-12-17T10:00:01Z"));
        }
        store->RecordEnd(created.id, end, chatAnswer);
        Settle(*store);
        HistoryReader reader(DatabasePath());
        const QVariantMap row = reader.Prediction(created.id);
        // The expected status is read from the test row's own text; the word "failed" occurs in
        // the failed row alone.
        QCOMPARE(row.value("status").toString(),
                 end.contains("failed") ? QStringLiteral("failed") : QStringLiteral("succeeded"));
        QCOMPARE(row.value("output").toString(), expected[4]);
        QCOMPARE(row.value("answer").toString(), chatAnswer);
        // What the service did not say is left as it was.
        QCOMPARE(row.value("started_at").toString(), QStringLiteral("2026-12-17T10:00:01Z"));
        // The c1 row is the one whose end carries metrics, times and a web address, and s1 the one
        // with an error.
        if (created.id == QLatin1String("c1")) {
            QCOMPARE(row.value("predict_time").toDouble(), 1.25);
            QCOMPARE(row.value("input_token_count").toInt(), 7);
            QCOMPARE(row.value("output_token_count").toInt(), 2);
            QCOMPARE(row.value("web_url").toString(), QStringLiteral("https://web.example/p/c1"));
            QCOMPARE(row.value("completed_at").toString(), QStringLiteral("2026-12-17T10:00:02Z"));
        } else if (created.id == QLatin1String("s1")) {
            QCOMPARE(row.value("error").toString(), QStringLiteral("no voice"));
        }
        QVERIFY(problems_.isEmpty());
    }

    void fileIsVersionedAndSearchable() {
        auto store = OpenStore(Folder());
        // "sleeping" occurs only in c1's answer and "heron" only in c2's prompt, so the searches
        // below show that both texts are indexed.
        store->RecordCreated(Chat(QStringLiteral("c1"), QStringLiteral("Tell me about otters")));
        store->RecordEnd(QStringLiteral("c1"), QStringLiteral("{\"status\": \"succeeded\"}"),
                         QStringLiteral("They hold hands while sleeping."));
        store->RecordCreated(Chat(QStringLiteral("c2"), QStringLiteral("Paint a heron")));
        Settle(*store);
        // The first store has to be gone before the second opens, so that this is a true reopening
        // of the file.
        store.reset();
        // Opened again: the schema is there once, the rows are kept.
        store = OpenStore(Folder());
        Settle(*store);

        HistoryReader reader(DatabasePath());
        QCOMPARE(reader.Value(QStringLiteral("PRAGMA user_version")).toInt(),
                 kHistorySchemaVersion);
        // WAL mode is stored in the database file itself, which is why another connection can see
        // it.
        QCOMPARE(reader.Value(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
        QCOMPARE(reader.Value(QStringLiteral("SELECT count(*) FROM predictions")).toInt(), 2);
        // The text table's rowid is the row number of the prediction. group_concat joins all ids
        // found, so a plain "c1" also means that nothing else matched, and no match at all gives
        // null.
        const QString search =
            QStringLiteral("SELECT group_concat(p.id) FROM prediction_text JOIN predictions p "
                           "ON p.row = prediction_text.rowid WHERE prediction_text MATCH ?");
        QCOMPARE(reader.Value(search, QStringLiteral("sleeping")).toString(), QStringLiteral("c1"));
        QCOMPARE(reader.Value(search, QStringLiteral("heron")).toString(), QStringLiteral("c2"));
        QVERIFY(reader.Value(search, QStringLiteral("badger")).isNull());
        QVERIFY(problems_.isEmpty());
    }

    void keepsResultFilesAsTheyWereWhenReady() {
        auto store = OpenStore(Folder());
        store->RecordCreated(Chat(QStringLiteral("p1"), QStringLiteral("x")));
        // 12 bytes of header and 300000 more, 300012 in all; the size in the database is compared
        // with this further down.
        const QByteArray bytes = QByteArray("RIFF....WAVE") + QByteArray(300000, '\x7f');
        const QString temp = Folder() + QStringLiteral("temp.wav");
        WriteFile(temp, bytes);
        // There is no Settle() between this call and the removal below, so the store must have
        // hold of the contents by the time KeepFile() returns.
        store->KeepFile(QStringLiteral("p1"), 1, temp);
        // The next result of the same kind replaces the file at once.
        QVERIFY(QFile::remove(temp));
        WriteFile(temp, "the next speech");
        // A prediction the history does not know keeps nothing.
        store->KeepFile(QStringLiteral("unknown"), 1, temp);
        Settle(*store);

        const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        // The path is relative to the data folder: results, the month, then id, number and the
        // suffix of the source file, as in results/2026-12/p1-1.wav.
        const QString kept = QStringLiteral("results/%1/p1-1.wav").arg(month);
        QCOMPARE(ReadFile(Folder() + kept), bytes);
        // The whole folder is listed, so a file kept for the unknown prediction would show up as a
        // second name.
        QCOMPARE(QDir(Folder() + QStringLiteral("results/") + month).entryList(QDir::Files),
                 QStringList{"p1-1.wav"});
        HistoryReader reader(DatabasePath());
        QCOMPARE(reader
                     .Value(QStringLiteral("SELECT path FROM result_files WHERE prediction_id = ?"),
                            QStringLiteral("p1"))
                     .toString(),
                 kept);
        // No WHERE is needed, since a single row is expected in the table.
        QCOMPARE(reader.Value(QStringLiteral("SELECT size FROM result_files")).toLongLong(),
                 qint64(bytes.size()));
        QVERIFY(problems_.isEmpty());
    }

    void faultsOfTheFileAndTheDisk_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("movedAside");
        QTest::addColumn<bool>("recording"); // afterwards
        // How many problem messages come in the whole run, closing included.
        QTest::addColumn<int>("messages");

        QTest::newRow("damaged database") << Fault::CorruptFile << true << true << 1;
        // SQLite takes an empty file for a new database: nothing in it to keep.
        QTest::newRow("empty file") << Fault::EmptyFile << false << true << 0;
        QTest::newRow("zero bytes of junk") << Fault::ZeroJunk << true << true << 1;
        QTest::newRow("a text file by that name") << Fault::TextFile << true << true << 1;
        // The file is sound, so it stays in place; the store says so once and records nothing.
        QTest::newRow("newer schema version") << Fault::NewerVersion << false << false << 1;
        QTest::newRow("read-only data folder") << Fault::ReadOnlyFolder << false << false << 1;
        QTest::newRow("full disk, database") << Fault::FullDiskDatabase << false << false << 1;
        // One result file that cannot be written ends the recording as a whole, so the later row
        // is expected to be missing here too.
        QTest::newRow("full disk, result file") << Fault::FullDiskResult << false << false << 1;
        QTest::newRow("two copies writing at once") << Fault::TwoCopies << false << true << 0;
    }

    void faultsOfTheFileAndTheDisk() {
        QFETCH(Fault, fault);
        QFETCH(bool, movedAside);
        QFETCH(bool, recording);
        QFETCH(int, messages);

        // Differs from Folder() in the read-only case alone, where the store gets a subfolder.
        QString folder = Folder();
        QByteArray before;
        switch (fault) {
        case Fault::CorruptFile: {
            MakeDatabase(DatabasePath(), 100);
            QFile file(DatabasePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The first page's tree, where the schema is found, overwritten.
            file.seek(100);
            // SQLite's header is the first 100 bytes and stays whole, so the file still looks like
            // a database. Bytes 100 to 3099 are lost.
            file.write(QByteArray(3000, '\xa5'));
            file.close();
            break;
        }
        case Fault::EmptyFile:
            WriteFile(DatabasePath(), QByteArray());
            break;
        case Fault::ZeroJunk:
            // Unlike the empty file this one has a length, so SQLite looks for its header and
            // finds zeros.
            WriteFile(DatabasePath(), QByteArray(8192, '\0'));
            break;
        case Fault::TextFile:
            WriteFile(DatabasePath(), QByteArray("my notes about the history\n").repeated(50));
            break;
        case Fault::NewerVersion:
            // One above the version this program writes, the smallest step that counts as newer.
            MakeDatabase(DatabasePath(), 1, kHistorySchemaVersion + 1);
            break;
        case Fault::ReadOnlyFolder:
            // As root permission bits do not keep anyone out; the immutable flag does.
            // Where it cannot be set, a folder that cannot exist (a file is in the way)
            // stands in for one that cannot be written.
            folder = Folder() + QStringLiteral("data/");
            QVERIFY(QDir().mkpath(folder));
            if (!SetImmutable(folder, true)) {
                // The folder has to go first, as the file takes its name.
                QVERIFY(QDir().rmdir(folder));
                WriteFile(Folder() + QStringLiteral("data"), "a file, not a folder");
            }
            break;
        default:
            break;
        }
        // Taken before the store opens, to show later that a file moved aside kept its exact
        // bytes.
        before = ReadFile(DatabasePath());
        // An immutable folder could not be deleted with the temporary one. The guard also runs
        // when a check fails, and since the store is declared after it, the store is closed first.
        // In the other cases it clears a flag that was not set.
        const auto unlock = qScopeGuard([folder] { SetImmutable(folder, false); });

        auto store = OpenStore(folder);
        if (fault == Fault::FullDiskDatabase || fault == Fault::FullDiskResult) {
            // Written while there is still room; this row has to survive the fault.
            store->RecordCreated(Chat(QStringLiteral("before"), QStringLiteral("kept")));
            Settle(*store);
            WriteFile(Folder() + "temp.mp4", QByteArray(1000000, 'v'));
            // The limit must leave room for what exists, so it starts from the larger of the
            // database and its WAL file. With 4096 and 100000 bytes it would be 100000 + 8192 =
            // 108192.
            const qint64 used = std::max(QFileInfo(DatabasePath()).size(),
                                         QFileInfo(DatabasePath() + "-wal").size());
            // Holds until the end of this block. The Settle() inside the block makes the queued
            // writes run while it is in force.
            FileSizeLimit limit(used + 8192);
            QVERIFY(limit.IsSet());
            if (fault == Fault::FullDiskResult) {
                store->KeepFile(QStringLiteral("before"), 1, Folder() + "temp.mp4");
            } else {
                // 40 prompts of 8000 characters are 320000 characters, far more than the 8192
                // bytes of growth allowed. Many writes come after the first failure, yet one
                // message is expected.
                for (int i = 0; i < 40; ++i)
                    store->RecordCreated(
                        Chat(QStringLiteral("full-%1").arg(i), QString(8000, QLatin1Char('w'))));
            }
            Settle(*store);
        }
        if (fault == Fault::TwoCopies) {
            QProcess first, second;
            const QString copy = QStringLiteral(LARKSPAN_BIN_DIR "/history-copy");
            first.start(copy, {folder, QStringLiteral("a"), QStringLiteral("150")});
            second.start(copy, {folder, QStringLiteral("b"), QStringLiteral("150")});
            // Runs while both processes are writing, so three writers compete for the file.
            for (int i = 0; i < 150; ++i)
                store->RecordCreated(Chat(QStringLiteral("here-%1").arg(i), QStringLiteral("x")));
            QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
            // The exit codes are checked apart from the waiting, because a process that finished
            // may still have failed.
            QCOMPARE(first.exitCode(), 0);
            QCOMPARE(second.exitCode(), 0);
        }
        // The test of whether recording goes on. In the full-disk cases the limit is already
        // lifted, so a missing row means that the store stopped for good and did not merely fail
        // once.
        store->RecordCreated(Chat(QStringLiteral("after"), QStringLiteral("written")));
        Settle(*store);

        QCOMPARE(problems_.size(), messages);
        QCOMPARE(store->IsRecording(), recording);
        store.reset();
        QCoreApplication::processEvents();
        QCOMPARE(problems_.size(), messages); // closing says nothing more

        // Looks in the main folder, where the database of all cases but the read-only one lies.
        const QStringList aside =
            QDir(Folder()).entryList({"history.sqlite.damaged-*"}, QDir::Files);
        QCOMPARE(aside.size(), movedAside ? 1 : 0);
        if (movedAside) {
            // The suffix is eight digits and six, as in history.sqlite.damaged-20261217-100002.
            QVERIFY(QRegularExpression(QStringLiteral("^history\\.sqlite\\.damaged-\\d{8}-\\d{6}$"))
                        .match(aside.first())
                        .hasMatch());
            QCOMPARE(ReadFile(Folder() + aside.first()), before);
            // The message must name the new file, so that the user can find the old contents.
            QVERIFY(problems_.first().contains(aside.first()));
        }
        if (fault == Fault::ReadOnlyFolder) {
            // There is no database to read in this case, so the test ends here.
            QVERIFY(!QFileInfo::exists(folder + HistoryStore::kFileName));
            return;
        }
        HistoryReader reader(DatabasePath());
        // After a move this checks the new file that took the old one's place; otherwise it checks
        // that the fault left the file whole.
        QCOMPARE(reader.Value(QStringLiteral("PRAGMA quick_check")).toString(),
                 QStringLiteral("ok"));
        if (fault == Fault::NewerVersion) {
            // Never downgraded, nothing added.
            QCOMPARE(reader.Value(QStringLiteral("PRAGMA user_version")).toInt(),
                     kHistorySchemaVersion + 1);
            // The file has just its notes table, so the query fails and gives null; a store that
            // had added its tables would give a number.
            QVERIFY(reader.Value(QStringLiteral("SELECT count(*) FROM predictions")).isNull());
            return;
        }
        const int written =
            reader.Value(QStringLiteral("SELECT count(*) FROM predictions WHERE id = 'after'"))
                .toInt();
        QCOMPARE(written, recording ? 1 : 0);
        if (fault == Fault::FullDiskDatabase || fault == Fault::FullDiskResult)
            QCOMPARE(reader.Prediction(QStringLiteral("before")).value("prompt").toString(),
                     QStringLiteral("kept"));
        // Three writers with 150 rows each and the one "after" row make 451; a smaller number
        // means that a write was lost to a lock.
        if (fault == Fault::TwoCopies)
            QCOMPARE(reader.Value(QStringLiteral("SELECT count(*) FROM predictions")).toInt(),
                     3 * 150 + 1);
    }
};

// Makes a QCoreApplication, which gives the store's signals an event loop without needing a
// display.
QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "tst_history_store.moc"
