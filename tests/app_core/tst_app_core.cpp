/*
 * Tests what the program keeps between runs: the settings file down to its bytes, the choice of
 * the data folder, and the way the token travels between settings file and secret store at start.
 * The cases work on real files in temporary folders, and where content matters they compare the
 * raw file or reopen it with a second SettingsFile, so that a value held only in memory cannot
 * pass. ScopedEnv shields the environment and FakeTokenStore plays a store that answers or
 * refuses. main() cuts off the session bus before the tests run, which the case with the real
 * KeychainTokenStore relies on.
 */
#include "app/data_folder.h"
#include "app/keychain_token_store.h"
#include "app/settings_file.h"
#include "app/token_store.h"
#include "file_bytes.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace larkspan;
using larkspan::test::kBom;
using larkspan::test::ReadFile;
using larkspan::test::WriteFile;

// Lets a test table carry a Result: addColumn and QFETCH pass their values through Qt's meta-type
// system.
Q_DECLARE_METATYPE(TokenStore::Result)

namespace {

// Sets an environment variable for one scope, or unsets it (value nullopt).
class ScopedEnv {
public:
    // The old value is saved in the initialisers, before the body changes the variable. Only the
    // pointer to the name is kept, so the name has to outlive the object, as a string literal
    // does.
    ScopedEnv(const char* name, std::optional<QString> value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    // Restoring in the destructor also covers a failed check, which leaves the test function
    // early.
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    // Tells a variable that was unset from one that was set but empty; old_ is empty in both
    // cases.
    bool had_;
    QByteArray old_;
};

// A token store that keeps the token in memory and answers as told.
class FakeTokenStore : public TokenStore {
public:
    // No value means that the store holds no token, which Read reports as NotFound.
    std::optional<QString> stored;
    Result readResult = Result::Ok; // when a token is stored
    Result writeResult = Result::Ok;
    int writes = 0;

    // Of the values of readResult only Unavailable has an effect, and it leaves token untouched.
    // Otherwise the answer depends on stored, and token comes back empty when there is none.
    Result Read(QString& token, QString& error) override {
        if (readResult == Result::Unavailable) {
            error = QStringLiteral("no store");
            return readResult;
        }
        token = stored.value_or(QString());
        return stored ? Result::Ok : Result::NotFound;
    }
    Result Write(const QString& token, QString& error) override {
        // Counted before the outcome is decided, so a refused write counts as an attempt too.
        ++writes;
        if (writeResult != Result::Ok) {
            error = QStringLiteral("The collection is locked.");
            return writeResult;
        }
        stored = token;
        return Result::Ok;
    }
    // Like Read, answers NotFound when there was no token, so a caller can tell removing one from
    // having nothing to remove.
    Result Remove(QString&) override {
        const bool had = stored.has_value();
        stored.reset();
        return had ? Result::Ok : Result::NotFound;
    }
};

} // namespace

// Qt Test runs the private slots in the order of declaration, and runs a test once for each row of
// the function that has its name plus _data.
class AppCoreTest : public QObject {
    Q_OBJECT

private slots:
    void settingsWrittenFormat();
    void settingsRead_data();
    void settingsRead();
    void settingsRewriteKeepsWhatItDoesNotKnow();
    void settingsValueIsOneLine();
    void settingsInvalidUtf8_data();
    void settingsInvalidUtf8();
    void settingsBackupThatCannotBeMadeKeepsTheFile_data();
    void settingsBackupThatCannotBeMadeKeepsTheFile();
    void settingsFailedWriteKeepsFileAndValue_data();
    void settingsFailedWriteKeepsFileAndValue();
    void settingsNeverOpened();
    void settingsThatIsNoFileIsAnErrorAndStays_data();
    void settingsThatIsNoFileIsAnErrorAndStays();

    void dataFolderChoice_data();
    void dataFolderChoice();

    void tokenStoreWithoutSecretService();
    void startupToken_data();
    void startupToken();
};

// Pins the format on disk: byte-order mark, CR LF line ends, new keys at the end of their section,
// and text in UTF-8. Each write must have reached the disk when the call returns, since the file
// is read right after it.
void AppCoreTest::settingsWrittenFormat() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    SettingsFile settings;
    QVERIFY(settings.Open(path)); // a missing file opens empty
    QVERIFY(!QFileInfo::exists(path));

    QVERIFY(settings.WriteString(kSettingsSection, QStringLiteral("Temperature"),
                                 QStringLiteral("0.1")));
    QCOMPARE(ReadFile(path), kBom + "[Settings]\r\nTemperature=0.1\r\n");
    QVERIFY(settings.WriteInteger(kSettingsSection, QStringLiteral("Tokens"), 1000));
    QVERIFY(settings.WriteString(kSettingsSection, QStringLiteral("LogDirectory"),
                                 QStringLiteral("/home/m\u00fcller/logs")));
    QCOMPARE(ReadFile(path), kBom + "[Settings]\r\nTemperature=0.1\r\nTokens=1000\r\n"
                                    "LogDirectory=/home/m\xc3\xbcller/logs\r\n");

    // A second object has nothing in memory, so these values can only come from the file.
    SettingsFile again;
    QVERIFY(again.Open(path));
    QCOMPARE(again.ReadInteger(kSettingsSection, QStringLiteral("Tokens"), 1), 1000);
    QCOMPARE(again.ReadString(kSettingsSection, QStringLiteral("LogDirectory"), QString()),
             QStringLiteral("/home/m\u00fcller/logs"));
}

void AppCoreTest::settingsRead_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("integer");
    // One text column serves both kinds of reading; settingsRead() turns it into a number for the
    // integer rows.
    QTest::addColumn<QString>("expected"); // the fallback is "fallback" or 1024

    QTest::newRow("names without regard to case") << "Temperature" << false << "0.5";
    // The default stands in for a value that is no number as well as for one that is missing.
    QTest::newRow("integer of letters gives the default") << "Tokens" << true << "1024";
    QTest::newRow("integer with blanks") << "ImageWidth" << true << "512";
    // 99999999999 does not fit into a 32-bit int; the reader must not hand back a truncated
    // number.
    QTest::newRow("integer too large gives the default") << "ImageHeight" << true << "1024";
    // Only the first '=' separates name and value; the second belongs to the value.
    QTest::newRow("value holding '='") << "ChatModel" << false << "https://h/v1/models/a=b";
    QTest::newRow("value kept as written") << "EnterKeyClicksSendButton" << false << "off";
    QTest::newRow("UTF-8 value") << "LogDirectory" << false << "/home/\u00fc/logs";
    // "Key" does stand in the file, but under [other], so a search that ignored sections would
    // find it.
    QTest::newRow("key of another section") << "Key" << false << "fallback";
    QTest::newRow("missing key") << "ImageModel" << false << "fallback";
    // A key with nothing after '=' is present: it gives an empty string, not the fallback.
    QTest::newRow("empty value") << "Empty" << false << "";
}

void AppCoreTest::settingsRead() {
    QFETCH(QString, key);
    QFETCH(bool, integer);
    QFETCH(QString, expected);
    // The section is written "[ settings ]" and asked for as "SETTINGS", so the blanks inside the
    // brackets and the case must both be ignored.
    const QByteArray body = "; written by hand\n"
                            "[other]\n"
                            "Key=not this one\n"
                            "[ settings ]\n"
                            "temperature=0.5\n"
                            "TOKENS=abc\n"
                            "ImageWidth= 512 \n"
                            "ImageHeight=99999999999\n"
                            "ChatModel=https://h/v1/models/a=b\n"
                            "EnterKeyClicksSendButton=off\n"
                            "LogDirectory=/home/\xc3\xbc/logs\n"
                            "Empty=\n";
    // The same file with a byte-order mark and CR LF, and without either.
    for (const QByteArray& bytes : {kBom + QByteArray(body).replace("\n", "\r\n"), body}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        WriteFile(path, bytes);
        SettingsFile settings;
        QVERIFY(settings.Open(path));
        if (integer)
            QCOMPARE(settings.ReadInteger(QStringLiteral("SETTINGS"), key, 1024), expected.toInt());
        else
            QCOMPARE(settings.ReadString(QStringLiteral("SETTINGS"), key.toLower(),
                                         QStringLiteral("fallback")),
                     expected);
    }
}

// A rewrite may change only the lines it was asked to change. Comments, foreign sections, blank
// lines and the spelling of existing names must survive, or a hand-edited file would lose content.
void AppCoreTest::settingsRewriteKeepsWhatItDoesNotKnow() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    WriteFile(path, "; kept\n"
                    "[Window]\n"
                    "Left=10\n"
                    "\n"
                    "[SETTINGS]\n"
                    "TEMPERATURE=0.5\n"
                    "Tokens=200\n"
                    "\n"
                    "[Later]\n"
                    "x=1\n");
    SettingsFile settings;
    QVERIFY(settings.Open(path));
    QVERIFY(settings.WriteString(kSettingsSection, QStringLiteral("Temperature"),
                                 QStringLiteral("0.2")));
    QVERIFY(settings.WriteString(kSettingsSection, QStringLiteral("ImageModel"),
                                 QStringLiteral("black-forest-labs/flux-schnell")));
    QVERIFY(settings.DeleteKey(kSettingsSection, QStringLiteral("tokens")));
    // TEMPERATURE is replaced in place under its old spelling, and ImageModel goes after the
    // section's last key, ahead of the blank line. The line ends turn from LF to CR LF and the
    // file gains a byte-order mark.
    QCOMPARE(ReadFile(path), kBom + "; kept\r\n"
                                    "[Window]\r\n"
                                    "Left=10\r\n"
                                    "\r\n"
                                    "[SETTINGS]\r\n"
                                    "TEMPERATURE=0.2\r\n"
                                    "ImageModel=black-forest-labs/flux-schnell\r\n"
                                    "\r\n"
                                    "[Later]\r\n"
                                    "x=1\r\n");
    // A key that is not there needs no write.
    QVERIFY(settings.DeleteKey(kSettingsSection, QStringLiteral("Key")));
}

void AppCoreTest::settingsValueIsOneLine() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    SettingsFile settings;
    QVERIFY(settings.Open(path));
    // A typed value must not be able to add lines, sections or keys to the file.
    QVERIFY(settings.WriteString(kSettingsSection, QStringLiteral("ChatModel"),
                                 QStringLiteral("abc\r\n[Evil]\rKey=x\ny")));
    SettingsFile again;
    QVERIFY(again.Open(path));
    // CR LF together becomes one blank, and so does a lone CR or a lone LF. The text is still
    // there but all of it on the line of ChatModel.
    QCOMPARE(again.ReadString(kSettingsSection, QStringLiteral("ChatModel"), QString()),
             QStringLiteral("abc [Evil] Key=x y"));
    // Neither the current section nor the bracketed name may have gained a key.
    QVERIFY(!again.HasKey(kSettingsSection, QStringLiteral("Key")));
    QVERIFY(!again.HasKey(QStringLiteral("Evil"), QStringLiteral("Key")));
}

void AppCoreTest::settingsInvalidUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");
    // The byte FC is ü in Windows-1252 but can occur nowhere in valid UTF-8.
    QTest::newRow("Windows-1252") << QByteArray(
                                         "[Settings]\r\nLogDirectory=C:\\Logs\\M\xfcller\r\n")
                                  << false;
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end: 2 bytes of mark and 5 characters of 2 bytes make 12.
    QTest::newRow("UTF-16 with byte-order mark")
        << QByteArray("\xff\xfe[\0S\0]\0\r\0\n\0", 12) << false;
    // E2 82 announces a character of three bytes, and the file ends before the third.
    QTest::newRow("cut inside a character")
        << QByteArray("[Settings]\nTemperature=\xe2\x82") << false;
    // A file without content is valid: it opens as a store without keys.
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("byte-order mark only") << kBom << true;
}

// Open() on its own merely refuses a file it cannot decode. Moving the file aside and starting
// afresh is the work of OpenSettingsFile(), which is tested second on the same file.
void AppCoreTest::settingsInvalidUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    WriteFile(path, bytes);
    SettingsFile settings;
    QCOMPARE(settings.Open(path), opens);
    QCOMPARE(settings.IsOpen(), opens);

    // At start a file that is not UTF-8 is kept as settings.ini.bak, in place of an
    // older backup, the user is told where it went, and the store opens empty.
    const QString backup = path + QStringLiteral(".bak");
    // Placed for all rows: a bad file must replace this backup, a good one must leave it alone.
    WriteFile(backup, "an older backup");
    SettingsFile started;
    const QString notice = OpenSettingsFile(started, path);
    QVERIFY(started.IsOpen());
    // A bad file has been moved, not copied, so nothing is left under the old name until the first
    // write.
    QCOMPARE(QFileInfo::exists(path), opens);
    if (opens) {
        QCOMPARE(notice, QString());
        QCOMPARE(ReadFile(backup), QByteArray("an older backup"));
    } else {
        QCOMPARE(ReadFile(backup), bytes);
        QVERIFY2(notice.contains(QDir::toNativeSeparators(QFileInfo(backup).absoluteFilePath())),
                 qPrintable(notice));
    }
    QVERIFY(!started.HasKey(kSettingsSection, QStringLiteral("LogDirectory")));
    // Whatever the row, the store is usable afterwards and a single write gives the same file. For
    // the row with only a byte-order mark this also shows that the mark is not doubled.
    QVERIFY(started.WriteString(kSettingsSection, QStringLiteral("Temperature"),
                                QStringLiteral("0.1")));
    QCOMPARE(ReadFile(path), kBom + "[Settings]\r\nTemperature=0.1\r\n");
}

void AppCoreTest::settingsBackupThatCannotBeMadeKeepsTheFile_data() {
    QTest::addColumn<QString>("obstacle"); // what stands at settings.ini.bak
    QTest::newRow("a folder with a file in it") << "folder";
    // An empty folder could simply be removed to make room, unlike one with content; the test
    // expects it to remain as well.
    QTest::newRow("an empty folder") << "empty folder";
}

void AppCoreTest::settingsBackupThatCannotBeMadeKeepsTheFile() {
    QFETCH(QString, obstacle);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QString backup = path + QStringLiteral(".bak");
    // An editor saved it as UTF-16.
    const QString text = QStringLiteral("[Settings]\r\nTemperature=0.7\r\n");
    // size() counts 16-bit units, so the text takes twice as many bytes.
    const QByteArray utf16 =
        QByteArray("\xFF\xFE") +
        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteFile(path, utf16);
    QVERIFY(QDir().mkdir(backup));
    if (obstacle == QLatin1String("folder"))
        WriteFile(backup + QStringLiteral("/inside"), "x");

    SettingsFile settings;
    const QString notice = OpenSettingsFile(settings, path);

    // The file stays as it was, nothing writes over it, and the user is told.
    QCOMPARE(ReadFile(path), utf16);
    QVERIFY(QFileInfo(backup).isDir());
    // The store must stay closed here. If it opened empty, the next write would replace the user's
    // only copy with a file of one key.
    QVERIFY(!settings.IsOpen());
    QVERIFY(!settings.WriteString(kSettingsSection, QStringLiteral("Temperature"),
                                  QStringLiteral("0.1")));
    QCOMPARE(ReadFile(path), utf16);
    QVERIFY2(notice.contains(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) &&
                 notice.contains(QStringLiteral("could not be kept")) &&
                 notice.contains(QStringLiteral("left as it is")),
             qPrintable(notice));
}

void AppCoreTest::settingsFailedWriteKeepsFileAndValue_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("disk full") << "disk full";
    QTest::newRow("target is a folder") << "target is a folder";
    QTest::newRow("folder replaced by a file") << "folder replaced by a file";
}

// Each fault arises after the file was opened, so the write itself has to notice it. The case then
// checks three things: the error is reported, no data is lost on disk or in memory, and a later
// write makes up for the failed one.
void AppCoreTest::settingsFailedWriteKeepsFileAndValue() {
    QFETCH(QString, fault);
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("data"));
    const QString moved = root.filePath(QStringLiteral("data.moved"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/settings.ini");
    const QByteArray old = kBom + "[Settings]\r\nTemperature=0.1\r\n";
    WriteFile(path, old);
    SettingsFile settings;
    QVERIFY(settings.Open(path));

    // Files may grow to 64 bytes: the new file cannot be written in full, like on a
    // full disk.
    rlimit saved{};
    // Read for every fault, because the limit is set back for every fault further down.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (fault == QLatin1String("disk full")) {
        // By default this signal ends the process when a write passes the size limit. Ignored, it
        // lets the write fail with an error that the code under test can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered; a process may raise that again up to the hard limit
        // without special rights.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    } else if (fault == QLatin1String("target is a folder")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
    } else {
        // The whole folder moves aside and a plain file takes its name, so the path to
        // settings.ini no longer leads anywhere.
        QVERIFY(QDir().rename(folder, moved));
        WriteFile(folder, "not a folder");
    }

    // 200 characters are well over the 64 bytes allowed, while the old file with its two short
    // lines stays below them.
    const QString value(200, QLatin1Char('7'));
    const bool written =
        settings.WriteString(kSettingsSection, QStringLiteral("Temperature"), value);
    // The result and the error text are stored first and checked only after the limit is back. A
    // check that failed before that would leave the function with the limit still on and upset the
    // tests after it.
    const QString error = settings.LastError();
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    QVERIFY(!written);
    QVERIFY2(!error.isEmpty() && error.contains(QStringLiteral("settings.ini")), qPrintable(error));
    // The in-memory value stays; the old file is whole.
    QCOMPARE(settings.ReadString(kSettingsSection, QStringLiteral("Temperature"), QString()),
             value);
    // With a folder as the target there is no old file to compare, since the test removed it
    // itself.
    if (fault == QLatin1String("disk full"))
        QCOMPARE(ReadFile(path), old);
    // The old file is looked for where the test moved it.
    if (fault == QLatin1String("folder replaced by a file"))
        QCOMPARE(ReadFile(moved + QStringLiteral("/settings.ini")), old);

    // Once the fault is gone, the next write carries the earlier change as well.
    if (fault == QLatin1String("target is a folder")) {
        QVERIFY(QDir().rmdir(path));
    } else if (fault == QLatin1String("folder replaced by a file")) {
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(moved, folder));
    }
    // Only Tokens is set here, yet the file must also hold the 200 digits from the failed write:
    // the file is written from the whole content in memory, even where the old one is gone.
    QVERIFY2(settings.WriteInteger(kSettingsSection, QStringLiteral("Tokens"), 5),
             qPrintable(settings.LastError()));
    QCOMPARE(ReadFile(path),
             kBom + "[Settings]\r\nTemperature=" + value.toUtf8() + "\r\nTokens=5\r\n");
    // No temporary file is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("settings.ini")});
}

// Without an open file a write reports failure, but the value is still kept in memory and can be
// read back during the run.
void AppCoreTest::settingsNeverOpened() {
    SettingsFile settings;
    QVERIFY(!settings.WriteString(kSettingsSection, QStringLiteral("Temperature"),
                                  QStringLiteral("0.1")));
    QCOMPARE(settings.LastError(), QStringLiteral("The settings file is not open."));
    QCOMPARE(settings.ReadString(kSettingsSection, QStringLiteral("Temperature"), QString()),
             QStringLiteral("0.1"));

    // A path that cannot hold a settings file at all is an error at start.
    QTemporaryDir dir;
    SettingsFile folder;
    // Unlike a file in the wrong encoding, a folder at the path is not moved aside: the call
    // throws and the folder stays.
    QVERIFY_THROWS_EXCEPTION(Error, OpenSettingsFile(folder, dir.path()));
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void AppCoreTest::settingsThatIsNoFileIsAnErrorAndStays_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "named pipe";
    QTest::newRow("device") << "device"
                            << "device";
}

// Neither kind can be read as a settings file, so start-up must end in an error that names the
// file and says what it is, without renaming it.
void AppCoreTest::settingsThatIsNoFileIsAnErrorAndStays() {
    // Opening a FIFO for reading would wait for a writer: start-up would hang.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));

    // The message stays empty if nothing is thrown, and the check after the try block then fails.
    SettingsFile settings;
    QString message;
    try {
        OpenSettingsFile(settings, path);
    } catch (const Error& e) {
        message = e.Message();
    }
    QVERIFY2(message.contains(QStringLiteral("settings.ini")) && message.contains(reason),
             qPrintable(message));
    QVERIFY(!settings.IsOpen());
    // The device row uses a link to /dev/null; QFileInfo follows the link, so this holds as long
    // as the link is in place.
    QVERIFY(QFileInfo(path).exists());
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".bak")));
}

// The rows spell out the order of choice: LARKSPAN_DATA_DIR comes first, then the program's own
// folder if it can be written, then the per-user folder under XDG_DATA_HOME, and last the one
// under HOME.
void AppCoreTest::dataFolderChoice_data() {
    QTest::addColumn<QString>("program");   // "writable", "leftover", "missing"
    QTest::addColumn<QString>("dataHome");  // XDG_DATA_HOME: "set", "unset", "relative"
    QTest::addColumn<bool>("overridden");   // LARKSPAN_DATA_DIR set
    QTest::addColumn<bool>("foldersExist"); // the per-user folders exist already
    QTest::addColumn<QString>("expected");  // relative to the test's root folder

    QTest::newRow("own folder writable") << "writable"
                                         << "set" << false << false << "program/";
    // A chk.tmp that already lies in the program folder rules that folder out, although the test
    // could write there.
    QTest::newRow("leftover chk.tmp") << "leftover"
                                      << "set" << false << false << "data/ZORVANE/Larkspan/";
    QTest::newRow("own folder missing") << "missing"
                                        << "set" << false << false << "data/ZORVANE/Larkspan/";
    QTest::newRow("per-user folders exist") << "leftover"
                                            << "set" << false << true << "data/ZORVANE/Larkspan/";
    QTest::newRow("no XDG_DATA_HOME")
        << "leftover"
        << "unset" << false << false << "home/.local/share/ZORVANE/Larkspan/";
    // A relative path would depend on the current folder, so it is treated as if the variable were
    // unset.
    QTest::newRow("relative XDG_DATA_HOME ignored")
        << "leftover"
        << "relative" << false << false << "home/.local/share/ZORVANE/Larkspan/";
    // The program folder is writable in this row too, which shows that the override takes
    // precedence.
    QTest::newRow("LARKSPAN_DATA_DIR") << "writable"
                                       << "set" << true << false << "override/";
}

void AppCoreTest::dataFolderChoice() {
    QFETCH(QString, program);
    QFETCH(QString, dataHome);
    QFETCH(bool, overridden);
    QFETCH(bool, foldersExist);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const QString programFolder = root.filePath(QStringLiteral("program"));
    if (program != QLatin1String("missing"))
        QVERIFY(QDir().mkpath(programFolder));
    if (program == QLatin1String("leftover"))
        WriteFile(programFolder + QStringLiteral("/chk.tmp"), QByteArray());
    // Stands in the per-user folder before the choice is made, to show that choosing an existing
    // folder does not clear it.
    const QString kept = root.filePath(QStringLiteral("data/ZORVANE/Larkspan/settings.ini"));
    if (foldersExist) {
        QVERIFY(QDir().mkpath(QFileInfo(kept).path()));
        WriteFile(kept, "kept");
    }

    // Left without a value, it makes ScopedEnv unset the variable, so the setting of the machine
    // that runs the test has no influence.
    std::optional<QString> xdg;
    if (dataHome == QLatin1String("set"))
        xdg = root.filePath(QStringLiteral("data"));
    if (dataHome == QLatin1String("relative"))
        xdg = QStringLiteral("data");
    // All three variables are fixed for the rest of the function, so the choice depends on the row
    // alone and never leads to the real home folder.
    const ScopedEnv home("HOME", root.filePath(QStringLiteral("home")));
    const ScopedEnv data("XDG_DATA_HOME", xdg);
    const ScopedEnv override("LARKSPAN_DATA_DIR",
                             overridden
                                 ? std::optional<QString>(root.filePath(QStringLiteral("override")))
                                 : std::nullopt);

    const QString chosen =
        ChooseDataFolder(programFolder, QStringLiteral("ZORVANE"), QStringLiteral("Larkspan"));
    // The chosen path ends in a slash, so callers can append a file name directly.
    QCOMPARE(chosen, root.path() + QLatin1Char('/') + expected);
    // The test creates neither the override folder nor the one under home, so choosing a folder
    // includes making it.
    QVERIFY(QFileInfo(chosen).isDir());
    QVERIFY(IsFolderWritable(chosen));
    if (foldersExist)
        QCOMPARE(ReadFile(kept), QByteArray("kept"));
}

// Uses the real store, which finds no session bus because of the address set in main(). Reading
// and writing must both answer Unavailable with a reason.
void AppCoreTest::tokenStoreWithoutSecretService() {
    KeychainTokenStore store;
    QCOMPARE(store.Service(), QStringLiteral("ZORVANE Larkspan"));
    // Filled beforehand to show that a failed read empties it and does not pass on an old token.
    QString token = QStringLiteral("stale");
    QString error;
    QCOMPARE(store.Read(token, error), TokenStore::Result::Unavailable);
    QVERIFY(token.isEmpty());
    QVERIFY(!error.isEmpty());
    // Emptied so that the check after Write sees the text from Write, not the one left by Read.
    error.clear();
    QCOMPARE(store.Write(QStringLiteral("r8_test_token_new"), error),
             TokenStore::Result::Unavailable);
    QVERIFY(!error.isEmpty());

    // An old "Key" still fills the token field, stays in the file, and the user is told.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QByteArray file = kBom + "[Settings]\r\nKey=r8_test_token_old\r\nTemperature=0.1\r\n";
    WriteFile(path, file);
    SettingsFile settings;
    QVERIFY(settings.Open(path));
    const StartupToken loaded = LoadStartupToken(settings, store);
    QCOMPARE(loaded.token, QStringLiteral("r8_test_token_old"));
    QVERIFY(loaded.cannotRemember);
    QVERIFY(!loaded.storeError.isEmpty());
    // The Key line may go only once the token is in the store. Here the store took nothing, so the
    // file has to stay the same byte for byte.
    QCOMPARE(ReadFile(path), file);
}

// Null and empty strings differ here: QString() means that there is no entry at all, "" an entry
// without content.
void AppCoreTest::startupToken_data() {
    QTest::addColumn<QString>("inStore");   // null: the store holds none
    QTest::addColumn<QString>("keyInFile"); // null: no "Key" line
    QTest::addColumn<TokenStore::Result>("writeResult");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("cannotRemember");
    QTest::addColumn<bool>("keyLineAfter");
    QTest::addColumn<QString>("inStoreAfter");

    const auto ok = TokenStore::Result::Ok;
    const auto locked = TokenStore::Result::Unavailable;
    QTest::newRow("token in the store")
        << "r8_test_a" << QString() << ok << "r8_test_a" << false << false << "r8_test_a";
    QTest::newRow("old Key moves into the store")
        << QString() << "r8_test_b" << ok << "r8_test_b" << false << false << "r8_test_b";
    // The token can be used in this session but not stored, so cannotRemember is set and the Key
    // line remains for the next start.
    QTest::newRow("store refuses the write: Key stays")
        << QString() << "r8_test_b" << locked << "r8_test_b" << true << true << QString();
    // The token from the store counts, and the outdated line is removed from the file without
    // being written to the store.
    QTest::newRow("store wins over a leftover Key")
        << "r8_test_a"
        << "r8_test_b" << ok << "r8_test_a" << false << false << "r8_test_a";
    QTest::newRow("no token anywhere")
        << QString() << QString() << ok << "" << false << false << QString();
    // An empty Key line holds nothing to move: it is removed, and the store is not written.
    QTest::newRow("empty Key line") << QString() << "" << ok << "" << false << false << QString();
}

void AppCoreTest::startupToken() {
    QFETCH(QString, inStore);
    QFETCH(QString, keyInFile);
    QFETCH(TokenStore::Result, writeResult);
    QFETCH(QString, token);
    QFETCH(bool, cannotRemember);
    QFETCH(bool, keyLineAfter);
    QFETCH(QString, inStoreAfter);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QByteArray file = kBom + "[Settings]\r\n";
    // isNull and not isEmpty, so that the row with "" does get its empty Key line.
    if (!keyInFile.isNull())
        file += "Key=" + keyInFile.toUtf8() + "\r\n";
    file += "Temperature=0.1\r\n";
    WriteFile(path, file);
    SettingsFile settings;
    QVERIFY(settings.Open(path));
    FakeTokenStore store;
    // For a null inStore the store keeps no value, rather than an empty token.
    if (!inStore.isNull())
        store.stored = inStore;
    store.writeResult = writeResult;

    const StartupToken loaded = LoadStartupToken(settings, store);
    QCOMPARE(loaded.token, token);
    QCOMPARE(loaded.cannotRemember, cannotRemember);
    // A reason from the store accompanies cannotRemember and is absent otherwise. A store that
    // merely has no token is no error.
    QCOMPARE(loaded.storeError.isEmpty(), !cannotRemember);
    QVERIFY(loaded.settingsError.isEmpty());
    QCOMPARE(store.stored.value_or(QString()), inStoreAfter);
    // The store is written only to move an old Key into it.
    QCOMPARE(store.writes, inStore.isNull() && !keyInFile.isEmpty() ? 1 : 0);

    const QByteArray after = ReadFile(path);
    QCOMPARE(after.contains("Key="), keyLineAfter);
    // Where the Key line stays, the file must not have been rewritten in any way; where it goes,
    // only that line may be missing.
    if (keyLineAfter)
        QCOMPARE(after, file);
    else
        QCOMPARE(after, kBom + "[Settings]\r\nTemperature=0.1\r\n");
}

int main(int argc, char** argv) {
    // No session bus in this program: the secret store is unavailable, as on a machine
    // without a desktop session.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/larkspan-test-no-bus");
    // The address has to be set before this point or at least before the first use of the store,
    // because a D-Bus client looks it up when it connects. No window is opened, so the application
    // object without a GUI is enough.
    QCoreApplication app(argc, argv);
    AppCoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_core.moc"
