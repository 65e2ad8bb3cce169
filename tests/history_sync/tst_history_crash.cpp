// The history survives being killed: a copy of the program that records and imports
// without end (history-crash-child) is killed with SIGKILL at a random moment, 400
// times over the same data folder: every other time once it has said its first end, else
// at any moment from its start. After every kill SQLite's integrity check answers
// "ok", and every prediction whose end the child said it had recorded (and every page
// it said it had imported) is still there, ended.

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kKills = 400;

QString ChildPath() {
    return QStringLiteral(LARKSPAN_BIN_DIR "/history-crash-child");
}

} // namespace

class HistoryCrashTest : public QObject {
    Q_OBJECT

private:
    QSqlDatabase Open(const QString& folder) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "check");
        db.setDatabaseName(folder + QStringLiteral("/history.sqlite"));
        return db;
    }

    // How many of `ids` the history holds as ended; -1 when it cannot be read.
    static int EndedAmong(QSqlDatabase& db, const QStringList& ids) {
        int found = 0;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT status FROM predictions WHERE id = ?"));
        for (const QString& id : ids) {
            query.bindValue(0, id);
            if (!query.exec())
                return -1;
            if (query.next() && query.value(0).toString() == QLatin1String("succeeded"))
                ++found;
        }
        return found;
    }

private slots:
    void killedAtRandomTheHistoryStaysWhole() {
        QVERIFY(QFileInfo::exists(ChildPath()));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QStringList said;
        for (int run = 0; run < kKills; ++run) {
            QProcess child;
            child.start(ChildPath(), {folder.path(), QString::number(run)});
            QVERIFY(child.waitForStarted());
            // Every other run is killed while it writes (after its first end); the others
            // at any moment from the start, opening and bringing the schema up included.
            if (run % 2 == 0)
                QVERIFY(child.waitForReadyRead(10000));
            QThread::msleep(QRandomGenerator::global()->bounded(0, run % 2 == 0 ? 60 : 150));
            child.kill();
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            QStringList ended;
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                if (line.startsWith("ended ") || line.startsWith("imported "))
                    ended << QString::fromLatin1(line.mid(line.indexOf(' ') + 1));
            }
            said += ended;
            {
                QSqlDatabase db = Open(folder.path());
                QVERIFY(db.open());
                QSqlQuery check(db);
                QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")));
                QVERIFY(check.next());
                QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
                QCOMPARE(EndedAmong(db, ended), int(ended.size()));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("check"));
        }
        QSqlDatabase db = Open(folder.path());
        QVERIFY(db.open());
        QCOMPARE(EndedAmong(db, said), int(said.size()));
        db.close();
    }
};

QTEST_GUILESS_MAIN(HistoryCrashTest)
#include "tst_history_crash.moc"
