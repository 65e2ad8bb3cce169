// Daily log file layout, atomic writing and reading log files back in any encoding.

#include "log/log_file.h"
#include "platform/error.h"
#include "platform/text_decoding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace larkspan;

namespace {

// Checks the daily log's path, its division into lines, the exact bytes a save puts on disk and
// what loading gives back. Expected bytes are written out in the tests or taken from a reference
// save, and the helpers here reach the disk without the log code, so that an error in saving
// cannot be hidden by the same error in loading. Failures must arrive as an Error and leave the
// old file as it was. Most tests share one temporary folder; those that list a folder or need a
// free name make their own.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    // A marker instead of an empty array, so that a file that cannot be opened does not pass for
    // an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Replaces whatever the file held. A failed check returns from this helper only, so the calling
// test is marked as failed but goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dailyPath_data();
    void dailyPath();
    void splitAndJoin_data();
    void splitAndJoin();
    void dailyFileBytesOfAViewsText_data();
    void dailyFileBytesOfAViewsText();
    void saveWritesCrLfUtf8WithoutBom();
    void saveReplacesExistingFile();
    void saveIntoMissingFolderThrows();
    void failedWriteLeavesOldFile();
    void loadLogText_data();
    void loadLogText();
    void loadMissingFileThrows();
    void loadOnlyRegularFiles_data();
    void loadOnlyRegularFiles();
    void leadingFeffSurvivesEverySave();

private:
    // One folder for the whole run. Tests that use it pick different file names, and rows of one
    // test overwrite the same file.
    QTemporaryDir dir_;
};

// Qt Test runs this once before the other tests and skips them if it fails. The code page row of
// loadLogText depends on the locale set here.
void TestLogFile::initTestCase() {
    QVERIFY(dir_.isValid());
    // A UTF-8 locale: text that is not UTF-8 then falls back to Windows-1252.
    QVERIFY(std::setlocale(LC_ALL, "C.UTF-8") != nullptr);
    QCOMPARE(SystemCodePage(), QByteArray("windows-1252"));
}

void TestLogFile::dailyPath_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain folder") << "/home/u/logs" << QDate(2024, 3, 5)
                                  << "/home/u/logs/2024-03-05.txt";
    // The separator is added without looking at the folder's end, hence the double slash, which
    // the system reads as one.
    QTest::newRow("trailing separator kept")
        << "/home/u/logs/" << QDate(2023, 12, 31) << "/home/u/logs//2023-12-31.txt";
    // The year is padded with zeros, 987 to 0987, which keeps names in date order when sorted as
    // text.
    QTest::newRow("four-digit year") << "/l" << QDate(987, 1, 9) << "/l/0987-01-09.txt";
}

void TestLogFile::dailyPath() {
    QFETCH(QString, folder);
    QFETCH(QDate, date);
    QFETCH(QString, path);
    QCOMPARE(DailyLogPath(folder, date), path);
    // Section -1 is what follows the last slash, so the file name must agree with the end of the
    // full path.
    QCOMPARE(DailyLogFileName(date), path.section(u'/', -1));
}

void TestLogFile::splitAndJoin_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("joined");
    // No lines at all, not one empty line; an empty file loads the same way.
    QTest::newRow("empty text has no lines") << "" << QStringList{} << "";
    QTest::newRow("one line") << "abc" << QStringList{"abc"} << "abc";
    // Four breaks of different kinds give five lines, and joining turns each break into CR LF.
    // U+2028 counts as a break here, unlike in the editor's text.
    QTest::newRow("every kind of break")
        << QStringLiteral("a\r\nb\nc\rd\u2028e") << QStringList{"a", "b", "c", "d", "e"}
        << "a\r\nb\r\nc\r\nd\r\ne";
    QTest::newRow("trailing break gives a last empty line")
        << "> Hello\r\n\r\nHi\r\n"
        << QStringList{"> Hello", "", "Hi", ""} << "> Hello\r\n\r\nHi\r\n";
    // The first CR stands alone because another CR follows it; the second pairs with the LF. That
    // makes two breaks and an empty line between them.
    QTest::newRow("CR then CR LF are two breaks")
        << "x\r\r\ny" << QStringList{"x", "", "y"} << "x\r\n\r\ny";
    QTest::newRow("only a break") << "\n" << QStringList{"", ""} << "\r\n";
}

void TestLogFile::splitAndJoin() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QString, joined);
    QCOMPARE(SplitLogLines(text), lines);
    QCOMPARE(JoinLogLines(lines), joined);
    // The direct conversion must equal splitting and then joining.
    QCOMPARE(WithCrLfLineBreaks(text), joined);
}

void TestLogFile::dailyFileBytesOfAViewsText_data() {
    // The editor's bytes; the file must hold what the view's lines give when joined.
    QTest::addColumn<QByteArray>("viewBytes");
    QTest::newRow("empty") << QByteArray();
    // Six breaks: CR LF, LF, CR, CR, CR LF, LF. They make seven lines, the last one empty.
    QTest::newRow("every editor break") << QByteArray("a\r\nb\nc\rd\r\r\ne\n");
    QTest::newRow("line separator stays in its line") << QByteArray("a\xE2\x80\xA8"
                                                                    "b\n");
    // E9 announces a longer character but CR follows, and C3 at the end lacks its second byte.
    // Both conversions must treat such bytes alike.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("caf\xE9\r\n\xC3");
    QTest::newRow("ends with a lone CR") << QByteArray("x\r");
    QTest::newRow("begins with U+FEFF") << QByteArray("\xEF\xBB\xBFhi\n");
}

void TestLogFile::dailyFileBytesOfAViewsText() {
    QFETCH(QByteArray, viewBytes);
    // EditorOnly leaves U+2028 inside its line, as the view does. The default split would break
    // there and the reference would differ.
    const QStringList viewLines = SplitLogLines(Utf8Content(viewBytes), LineBreaks::EditorOnly);
    // The reference is what the whole-file write of the view's lines puts on disk.
    const QString path = dir_.filePath("reference.txt");
    SaveDailyLogFile(path, viewLines);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(DailyLogFileBytes(viewBytes), written.readAll());
}

void TestLogFile::saveWritesCrLfUtf8WithoutBom() {
    // The last, empty line is what puts a CR LF at the end of the file: five lines are joined by
    // four breaks.
    const QString path = DailyLogPath(dir_.path(), QDate(2024, 6, 1));
    // A prompt, then an answer of two lines.
    const QStringList lines{"> Hello", "", QStringLiteral("Grüße"), "second line", ""};
    SaveDailyLogFile(path, lines);
    // The literal is cut before "e" because a hex escape takes in every hex digit that follows it.
    QCOMPARE(ReadBytes(path), QByteArray("> Hello\r\n\r\nGr\xC3\xBC\xC3\x9F"
                                         "e\r\nsecond line\r\n"));
    QCOMPARE(LoadLogText(path), lines);
}

void TestLogFile::saveReplacesExistingFile() {
    const QString path = dir_.filePath("replace.txt");
    // Far longer than the new text, so old bytes left after it would show.
    WriteBytes(path, QByteArray(5000, 'x'));
    SaveDailyLogFile(path, {"> short"});
    QCOMPARE(ReadBytes(path), QByteArray("> short"));
}

void TestLogFile::saveIntoMissingFolderThrows() {
    const QString path = DailyLogPath(dir_.filePath("missing"), QDate(2024, 6, 1));
    // The save must not create the folder: afterwards neither it nor the file exists.
    QVERIFY_THROWS_EXCEPTION(Error, SaveDailyLogFile(path, {"> Hello"}));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(dir_.filePath("missing")));
}

void TestLogFile::failedWriteLeavesOldFile() {
    // A file-size limit makes the write fail half-way, as a full disk would.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("2024-06-01.txt");
    const QByteArray old = "> old prompt\r\n\r\nold answer\r\n";
    WriteBytes(path, old);

    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the process may raise it again. The text below takes 200
    // * 100 + 199 * 2 = 20398 bytes, well past 4096.
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The outcome is only noted here and checked after the limit is restored, since a failed check
    // returns at once and would leave later tests under the limit.
    bool threw = false;
    QString message;
    try {
        SaveDailyLogFile(path, QStringList(200, QString(100, u'a')));
    } catch (const Error& e) {
        threw = true;
        message = e.Message();
    }
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(threw);
    QVERIFY2(message.contains(QStringLiteral("2024-06-01.txt")), qPrintable(message));
    QCOMPARE(ReadBytes(path), old);
    // No temporary file is left beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"2024-06-01.txt"});
}

void TestLogFile::loadLogText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("written after an answer")
        << QByteArray("> Hello\r\n\r\nHi\r\n") << QStringList{"> Hello", "", "Hi", ""};
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF> caf\xC3\xA9\r\nx") << QStringList{"> café", "x"};
    // E9 before a line break is not valid UTF-8, so the whole file is read as Windows-1252, where
    // E9 is é and EF is ï.
    QTest::newRow("code page bytes")
        << QByteArray("> caf\xE9\nna\xEFve\r") << QStringList{"> café", "naïve", ""};
    // The length is given because the text holds zero bytes, at which a plain literal would end: 2
    // bytes of mark and 4 characters of 2 bytes each.
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE"
                                             "a\0\r\0\n\0b\0",
                                             10)
                               << QStringList{"a", "b"};
    QTest::newRow("line separator") << QByteArray("a\xE2\x80\xA8"
                                                  "b")
                                    << QStringList{"a", "b"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestLogFile::loadLogText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    const QString path = dir_.filePath("load.txt");
    WriteBytes(path, bytes);
    QCOMPARE(LoadLogText(path), lines);
}

void TestLogFile::loadMissingFileThrows() {
    const QString path = dir_.filePath("absent.txt");
    QVERIFY_THROWS_EXCEPTION(Error, LoadLogText(path));
    // A folder is refused as well, here by the function that reads a whole text file.
    QVERIFY_THROWS_EXCEPTION(Error, ReadTextFile(dir_.path()));
}

void TestLogFile::loadOnlyRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << "folder"
                            << "folder";
    QTest::newRow("FIFO, which would wait for a writer") << "fifo"
                                                         << "named pipe";
    QTest::newRow("device, which never ends") << "device"
                                              << "device";
}

void TestLogFile::loadOnlyRegularFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // A new folder for each row, since all rows put something different at the same path.
    QTemporaryDir folder;
    const QString path = folder.filePath("2024-06-01.txt");
    // A plain open of the FIFO would block and reading /dev/zero would not end, so the kind has to
    // be found out before any reading. The device is reached through a link, which must be
    // followed to see what it is.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    // Stays empty if nothing is thrown, and then the check of its beginning fails.
    QString message;
    try {
        LoadLogText(path);
    } catch (const Error& e) {
        message = e.Message();
    }
    QVERIFY2(message.startsWith(QStringLiteral("Cannot open file")) &&
                 message.contains(QStringLiteral("2024-06-01.txt")) && message.contains(reason),
             qPrintable(message));
}

void TestLogFile::leadingFeffSurvivesEverySave() {
    // The text's own U+FEFF is not the byte-order mark that reading takes away.
    const QString path = dir_.filePath("feff.txt");
    const QStringList lines{QStringLiteral("\uFEFF> Hello"), QStringLiteral("Hi")};
    SaveDailyLogFile(path, lines);
    const QByteArray first = ReadBytes(path);
    // The first three bytes are the mark added by the save, the next three the text's own U+FEFF.
    // Without the added mark, loading would take the text's own character for it and drop it.
    QCOMPARE(first, QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF> Hello\r\nHi"));
    // Two rounds show that the file is stable: a mark lost or added at each save would change the
    // bytes.
    for (int save = 0; save < 2; ++save) {
        const QStringList loaded = LoadLogText(path);
        QCOMPARE(loaded, lines);
        SaveDailyLogFile(path, loaded);
        QCOMPARE(ReadBytes(path), first);
    }
}

// Runs without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
