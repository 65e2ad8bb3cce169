// Replacing a day's log file through a temporary file of the program's own, and removing
// at start what a copy of the program that was ended in the middle of a save left.

#include "log/daily_log_save.h"
#include "log/log_file.h"

#include "file_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/file.h>
#include <sys/stat.h>

using namespace larkspan;
using larkspan::test::ReadFile;
using larkspan::test::WriteFile;

// Checks on disk how a day's log file is replaced and which leftovers of a save are removed. Each
// test works in a temporary folder of its own, calls the log code and then looks at the bytes, the
// permissions or the names left in the folder. A test with a _data twin runs once for each row,
// with a new folder each time, so no state passes between rows.
class TestDailyLogSave : public QObject {
    Q_OBJECT

private slots:
    void staleSavesAreRemoved_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // "file", "locked file", "folder", "link"
        QTest::addColumn<bool>("removed");
        // Four rows share this name and differ only in kind: it is removed as a plain file, but
        // kept when locked, a folder or a link.
        const QString save = QStringLiteral("2024-06-01.txt.larkspan-save-Ab12Cd");
        QTest::newRow("left by a copy that was ended") << save << "file" << true;
        QTest::newRow("held by a running copy") << save << "locked file" << false;
        QTest::newRow("a folder of that name") << save << "folder" << false;
        QTest::newRow("a link of that name") << save << "link" << false;
        QTest::newRow("the day's file") << QStringLiteral("2024-06-01.txt") << "file" << false;
        QTest::newRow("another program's copy")
            << QStringLiteral("2024-06-01.txt.backup") << "file" << false;
        QTest::newRow("the marker after another name")
            << QStringLiteral("notes.txt.larkspan-save-Ab12Cd") << "file" << false;
        // Seven characters follow the marker here, against six in the name that is removed, so the
        // whole name has to match and not just its beginning.
        QTest::newRow("one letter more")
            << QStringLiteral("2024-06-01.txt.larkspan-save-Ab12Cd7") << "file" << false;
    }

    void staleSavesAreRemoved() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
        WriteFile(elsewhere, "kept");
        // Declared outside the branches so that the lock taken below lasts through the removal;
        // closing the file would release it.
        QFile held(path);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            WriteFile(path, "> a\r\n");
        }
        if (kind == QLatin1String("locked file")) {
            QVERIFY(held.open(QIODevice::ReadOnly));
            // A flock lock belongs to the open file, not to the process, so a second open in this
            // same process still meets it. LOCK_NB makes a refusal fail at once instead of
            // waiting.
            QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        }

        QCOMPARE(RemoveStaleDailyLogSaves(dir.path()), removed ? 1 : 0);

        // exists() follows a link to its target, while isSymLink() looks at the link itself, so a
        // link left without a target still counts as present.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QCOMPARE(ReadFile(elsewhere), QByteArray("kept"));
    }

    void saveReplacesTheFileAndLeavesNothingBeside() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("2024-06-01.txt"));
        QString error;
        QVERIFY2(SaveDailyLogFileAtomically(path, "first\r\n", error), qPrintable(error));
        QCOMPARE(ReadFile(path), QByteArray("first\r\n"));
        // Mode 0640 is set between the two saves, so the second one has to carry it over to the
        // file that takes the old one's place.
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        QVERIFY2(SaveDailyLogFileAtomically(path, "second\r\n", error), qPrintable(error));

        QCOMPARE(ReadFile(path), QByteArray("second\r\n"));
        // The mask keeps the owner, group and other bits and drops 0x0700, the current user's
        // rights, which Qt reports as well. 0x6040 must remain.
        QCOMPARE(QFile::permissions(path) & QFileDevice::Permissions(0x7077),
                 QFileDevice::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("2024-06-01.txt")});
    }

    // A rewrite made and written in pieces gives the bytes of the whole-text conversion.
    void viewTextWrittenInPiecesAsAWhole_data() {
        QTest::addColumn<QByteArray>("text");
        // 1,048,576 bytes. The filler is one byte shorter, so a CR after it is the last byte of
        // the first piece and an LF after that CR opens the second.
        const qsizetype piece = 1 << 20;
        const QByteArray filler(piece - 1, 'x');
        QTest::newRow("CR LF across two pieces") << filler + "\r\ny\n";
        QTest::newRow("lone CR at a piece's end") << filler + "\ry\r";
        QTest::newRow("LF at a piece's start") << QByteArray(piece, 'x') + "\ny";
        QTest::newRow("U+FEFF first") << QByteArray("\xEF\xBB\xBF"
                                                    "a\nb");
        QTest::newRow("not UTF-8") << QByteArray("caf\xE9\n");
        QTest::newRow("empty") << QByteArray();
    }

    void viewTextWrittenInPiecesAsAWhole() {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("2024-06-01.txt"));
        ReplaceDailyLogFileWithViewText(path, text);
        QCOMPARE(ReadFile(path), DailyLogFileBytes(text));
    }

    void saveIntoAMissingFolderFails() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone/2024-06-01.txt"));
        QString error;
        QVERIFY(!SaveDailyLogFileAtomically(path, "text", error));
        QVERIFY(!error.isEmpty());
        // Neither the folder "gone" nor a temporary file may appear in the parent.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_MAIN(TestDailyLogSave)
#include "tst_daily_log_save.moc"
