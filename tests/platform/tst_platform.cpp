/*
 * Runs the platform layer against real files and locks: version records read out of ELF sections,
 * the probe for a writable folder, the lookup of shipped files, claims on a name or a file, and
 * saving or appending text. Where a test has several cases, a _data slot fills a table and QtTest
 * runs the body once per row, with the columns fetched by name. ELF input is built in layers,
 * Entry into Record into MakeElf, so a row can spoil one layer and expect the error that belongs
 * to it. Some bodies change state of the whole process, such as the runtime folder variable or the
 * file size limit, so the slots must run one after another.
 */
#include "platform/error.h"
#include "platform/file_claim.h"
#include "platform/folder_probe.h"
#include "platform/named_mutex.h"
#include "platform/save_file.h"
#include "platform/shipped_files.h"
#include "platform/version_data.h"

#include "file_size_limit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace larkspan;
using larkspan::test::FileSizeLimit;

namespace {

// The tests compare these texts in full with the message of the raised Error, so a change of
// wording has to be made here too. This one covers a file that is no complete ELF file as well as
// an ELF file without the section.
const QString kNoVersionInformation =
    QStringLiteral("The specified file has no version information.");
// Expected once the file has proved to be ELF but its section table or the record in the section
// cannot be followed.
const QString kDamaged =
    QStringLiteral("The version information of the specified file is damaged.");
// Expected for a record that is well formed but has no \VarFileInfo\Translation entry to choose a
// string table by.
const QString kNoTranslation =
    QStringLiteral("The version information of the specified file has no translation table.");

QString ClientProgram() {
    return QStringLiteral(LARKSPAN_BIN_DIR "/larkspan");
}

// A failed check in here returns from this helper only: the row is marked as failed, but the
// calling test goes on. The file is closed on return, so the caller can open or claim it at once.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Little-endian 16-bit number, as the version record stores it.
QByteArray Le16(quint16 value) {
    // The low byte goes first: 0x04e4 becomes e4 04. Starting from a one-byte array makes the +
    // append, where two plain chars would be added as integers.
    return QByteArray(1, char(value & 0xff)) + char(value >> 8);
}

// One entry of a version record: path, NUL, 16-bit length, value.
QByteArray Entry(const QByteArray& path, const QByteArray& value) {
    // The length counts bytes, not characters: "Maker \xc3\x9c" is 7 characters but has length 8.
    // It has 16 bits, so a value must stay below 65536 bytes.
    return path + '\0' + Le16(quint16(value.size())) + value;
}

// The closing NUL stands where the path of a further entry would begin.
QByteArray Record(const QByteArray& entries) {
    return QByteArray("LKVR") + Le16(1) + entries + '\0';
}

// A minimal ELF file: header, one data section `name` holding `payload`, the section
// name table and the section header table.
QByteArray MakeElf(bool is64, bool bigEndian, const QByteArray& name, const QByteArray& payload,
                   bool tableBeyondEnd = false) {
    // Writes the low `width` bytes of the value in the byte order of the file: number(62, 2) gives
    // 3e 00 for little-endian and 00 3e for big-endian.
    auto number = [bigEndian](quint64 value, int width) {
        QByteArray bytes(width, '\0');
        for (int i = 0; i < width; ++i)
            bytes[bigEndian ? width - 1 - i : i] = char((value >> (8 * i)) & 0xff);
        return bytes;
    };
    // The sizes are fixed by the ELF format: file header 64 or 52 bytes, section header 64 or 40.
    // `word` is the width of the fields that hold addresses, offsets and sizes.
    const int headerSize = is64 ? 64 : 52;
    const int entrySize = is64 ? 64 : 40;
    const int word = is64 ? 8 : 4;
    // Sections refer to their names by offset into this block. Offset 0 is the empty name, `name`
    // starts at 1 and ".shstrtab" at name.size() + 2, which is 19 for the 17 characters of
    // ".larkspan_version".
    const QByteArray names = QByteArray(1, '\0') + name + '\0' + ".shstrtab" + '\0';
    const quint64 payloadAt = quint64(headerSize);
    const quint64 namesAt = payloadAt + quint64(payload.size());
    quint64 tableAt = namesAt + quint64(names.size());
    // Rounds up to a multiple of 8, the alignment of the section headers: 101 becomes 104, and 104
    // stays 104.
    tableAt = (tableAt + 7) & ~quint64(7);

    QByteArray elf;
    // The literal is split because E is a hexadecimal digit: in one piece the escape would take it
    // in as part of the number.
    elf += "\x7f"
           "ELF";
    // The class byte, 2 for 64 bits and 1 for 32, and the next one, 2 for big-endian and 1 for
    // little-endian, tell a reader how to take all the header fields after them.
    elf += char(is64 ? 2 : 1);
    elf += char(bigEndian ? 2 : 1);
    elf += char(1); // version
    // Fills the identification up to its 16 bytes: 4 of magic, 3 single bytes and these 9.
    elf += QByteArray(9, '\0');
    elf += number(2, 2);  // executable
    elf += number(62, 2); // machine
    elf += number(1, 4);
    elf += number(0, word); // entry
    elf += number(0, word); // program headers
    // The false offset is 1 GiB, far past the end of these small files. The table itself is still
    // written at tableAt, so the offset is the only thing wrong.
    elf += number(tableBeyondEnd ? 1u << 30 : tableAt, word);
    elf += number(0, 4); // flags
    elf += number(quint64(headerSize), 2);
    elf += number(0, 2); // program header entry size
    elf += number(0, 2); // program header count
    elf += number(quint64(entrySize), 2);
    // The three are the empty entry, the payload and the name table, in the order they are
    // appended below; the index 2 that follows depends on that order.
    elf += number(3, 2); // sections
    elf += number(2, 2); // index of the name table
    // Catches a field that was left out or given the wrong width, which would shift everything
    // behind it. It has no effect in builds without assertions.
    Q_ASSERT(elf.size() == headerSize);
    elf += payload;
    elf += names;
    // Adds the 0 to 7 bytes of padding that bring the end of the file to tableAt, where the
    // section headers must start.
    elf += QByteArray(qsizetype(tableAt) - elf.size(), '\0');

    // Both classes have the same fields in the same order, and only the word-sized ones differ: 16
    // + 6 * 8 = 64 bytes, or 16 + 6 * 4 = 40.
    auto section = [&](quint64 nameAt, quint64 type, quint64 offset, quint64 size) {
        QByteArray s = number(nameAt, 4) + number(type, 4) + number(0, word) /* flags */ +
                       number(0, word) /* address */ + number(offset, word) + number(size, word) +
                       number(0, 4) + number(0, 4) + number(1, word) + number(0, word);
        Q_ASSERT(s.size() == entrySize);
        return s;
    };
    // ELF reserves section index 0 for an entry of zeros, so the payload is section 1.
    elf += QByteArray(entrySize, '\0');
    // The first argument is the offset of the name in `names`, the second the section type: 1 for
    // program data, 3 for a string table.
    elf += section(1, 1, payloadAt, quint64(payload.size()));
    elf += section(quint64(name.size()) + 2, 3, namesAt, quint64(names.size()));
    return elf;
}

} // namespace

// The class has no fields, so the slots share nothing but the process itself: its environment,
// signal handling and limits.
class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void readVersionDataOfPrograms_data();
    void readVersionDataOfPrograms();
    void readVersionDataAfterObjcopy_data();
    void readVersionDataAfterObjcopy();
    void readVersionDataOfElfFiles_data();
    void readVersionDataOfElfFiles();
    void readVersionDataFailsForFilesWithoutRecord_data();
    void readVersionDataFailsForFilesWithoutRecord();

    void isFolderWritable_data();
    void isFolderWritable();

    void shippedFilePathPrefersBesideThenInstalled_data();
    void shippedFilePathPrefersBesideThenInstalled();

    void namedMutexIsHeldForTheRun();
    void fileClaimHoldsUntilLetGo();
    void fileClaimOfAnOpenFile();

    void saveFileAtomically_data();
    void saveFileAtomically();
    void appendToFileDurably_data();
    void appendToFileDurably();
};

void PlatformTest::readVersionDataOfPrograms_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("the built client") << ClientProgram();
    // The window tests link the same record, so they read their own file like the client.
    QTest::newRow("a program linking the record") << QCoreApplication::applicationFilePath();
}

// The version is checked in both its forms, as text and as four numbers. A new version means
// changing both here, and the minor number in readVersionDataAfterObjcopy.
void PlatformTest::readVersionDataOfPrograms() {
    QFETCH(QString, path);
    const TEXEVersionData data = ReadVersionData(path);
    QCOMPARE(data.CompanyName, QStringLiteral("ZORVANE"));
    QCOMPARE(data.ProductName, QStringLiteral("Larkspan"));
    QCOMPARE(data.FileVersion, QStringLiteral("1.7.0.0"));
    QCOMPARE(data.ProductVersion, QStringLiteral("1.7.0.0"));
    QCOMPARE(data.OriginalFileName, QStringLiteral("larkspan"));
    // Names without an entry stay empty.
    QCOMPARE(data.Comments, QString());
    QCOMPARE(data.LegalTrademarks, QString());

    const FileVersionNumber version = ReadFileVersionNumber(path);
    QCOMPARE(version.major, 1);
    QCOMPARE(version.minor, 7);
    QCOMPARE(version.release, 0);
    QCOMPARE(version.build, 0);
}

// An empty `error` means that the copy must still be readable; otherwise it is the exact message
// expected.
void PlatformTest::readVersionDataAfterObjcopy_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments"); // IN: the client's file, OUT: the copy
    QTest::addColumn<QString>("error");
    // Packaging strips symbols; the record is a section of its own and survives.
    QTest::newRow("stripped") << "strip" << QStringList{"--strip-all", "-o", "OUT", "IN"}
                              << QString();
    // Only the section counts, not the bytes: the reader's own marker strings are
    // elsewhere in the file.
    QTest::newRow("section renamed")
        << "objcopy"
        << QStringList{"--rename-section", ".larkspan_version=.data.other", "IN", "OUT"}
        << kNoVersionInformation;
    // Here the bytes of the record go as well, while the renamed row keeps them under another
    // name. The reader must answer both alike.
    QTest::newRow("section removed")
        << "objcopy" << QStringList{"--remove-section", ".larkspan_version", "IN", "OUT"}
        << kNoVersionInformation;
}

void PlatformTest::readVersionDataAfterObjcopy() {
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("program"));
    QProcess process;
    // The anchors confine the swap to an argument that is exactly IN or OUT. Without them a client
    // path with the letters OUT in it would be changed by the second call.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^IN$")), ClientProgram());
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")), copy);
    process.start(tool, arguments);
    // This is also false when the tool cannot be started, so a machine without strip or objcopy
    // fails the row instead of skipping it.
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    try {
        const TEXEVersionData data = ReadVersionData(copy);
        QVERIFY2(error.isEmpty(), "ReadVersionData should have failed");
        QCOMPARE(data.CompanyName, QStringLiteral("ZORVANE"));
        QCOMPARE(ReadFileVersionNumber(copy).minor, 7);
    } catch (const Error& e) {
        // A row that expects success has an empty text here, so an unexpected error fails the
        // comparison and its message is printed.
        QCOMPARE(e.Message(), error);
    }
}

// An empty `error` with an empty `company` means that the record was read without trouble but held
// no such string for the chosen table.
void PlatformTest::readVersionDataOfElfFiles_data() {
    QTest::addColumn<QByteArray>("elf");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("comments");

    // The translation table names the string table: German, code page 1252.
    const QByteArray strings = Entry("\\StringFileInfo\\040704e4\\CompanyName", "Maker \xc3\x9c") +
                               Entry("\\StringFileInfo\\040704e4\\Comments", "a=b") +
                               Entry("\\StringFileInfo\\040904b0\\CompanyName", "wrong table");
    // These come back as major 2, minor 3, release 4 and build 5 in the rows that read without an
    // error.
    const QByteArray fixed = Entry("\\", Le16(2) + Le16(3) + Le16(4) + Le16(5));
    // Language 0x0407 and code page 0x04e4 together spell the table name 040704e4, so the
    // CompanyName under 040904b0 must be passed over.
    const QByteArray translation = Entry("\\VarFileInfo\\Translation", Le16(0x0407) + Le16(0x04e4));
    const QByteArray good = Record(fixed + translation + strings);
    const QByteArray section(".larkspan_version");

    QTest::newRow("64 bits, little-endian")
        << MakeElf(true, false, section, good) << QString() << "Maker \u00dc"
        << "a=b";
    // Only the ELF fields are big-endian in this row. The record inside keeps the low byte first,
    // so the reader must not apply the byte order of the file to it.
    QTest::newRow("32 bits, big-endian")
        << MakeElf(false, true, section, good) << QString() << "Maker \u00dc"
        << "a=b";
    // 0x0409 with 0x04e4 asks for table 040904e4, which matches the language of one table and the
    // code page of the other. Half a match is none: the strings stay empty, but no error is raised
    // and the version number is still read.
    QTest::newRow("no string table for the translation")
        << MakeElf(true, false, section,
                   Record(fixed + Entry("\\VarFileInfo\\Translation", Le16(0x0409) + Le16(0x04e4)) +
                          strings))
        << QString() << QString() << QString();
    QTest::newRow("no translation table") << MakeElf(true, false, section, Record(fixed + strings))
                                          << kNoTranslation << QString() << QString();
    QTest::newRow("other section name") << MakeElf(true, false, ".larkspan_other", good)
                                        << kNoVersionInformation << QString() << QString();
    // The last 12 bytes are the closing NUL and the 11 bytes of "wrong table", so the last entry
    // announces a length with nothing behind it. The section size is taken from the shortened
    // record, so the ELF part stays consistent.
    QTest::newRow("record cut short") << MakeElf(true, false, section, good.left(good.size() - 12))
                                      << kDamaged << QString() << QString();
    QTest::newRow("wrong magic") << MakeElf(true, false, section, "XKVR" + good.mid(4)) << kDamaged
                                 << QString() << QString();
    QTest::newRow("section table beyond the end")
        << MakeElf(true, false, section, good, true) << kDamaged << QString() << QString();
    // 40 bytes are less than the 64-byte header. Such a stump counts as a file without version
    // information, not as a damaged one.
    QTest::newRow("header only") << MakeElf(true, false, section, good).left(40)
                                 << kNoVersionInformation << QString() << QString();
    // The bytes EF BB BF are U+FEFF, which a UTF-8 decoder may take for a byte order mark and
    // drop.
    QTest::newRow("a name's leading U+FEFF kept")
        << MakeElf(true, false, section,
                   Record(fixed + translation +
                          Entry("\\StringFileInfo\\040704e4\\CompanyName", "\xEF\xBB\xBFMaker")))
        << QString() << QStringLiteral("\uFEFFMaker") << QString();
}

void PlatformTest::readVersionDataOfElfFiles() {
    QFETCH(QByteArray, elf);
    QFETCH(QString, error);
    QFETCH(QString, company);
    QFETCH(QString, comments);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program"));
    WriteFile(path, elf);

    // The file's reader and the reader over bytes in memory give the same.
    for (const bool fromBytes : {false, true}) {
        // The try is inside the loop so that an error from the file reader does not keep the
        // in-memory reader from being checked.
        try {
            const TEXEVersionData data =
                fromBytes ? VersionDataOfProgram(elf) : ReadVersionData(path);
            QVERIFY2(error.isEmpty(), "ReadVersionData should have failed");
            QCOMPARE(data.CompanyName, company);
            QCOMPARE(data.Comments, comments);
            QCOMPARE(data.ProductName, QString());
            const FileVersionNumber version =
                fromBytes ? VersionNumberOfProgram(elf) : ReadFileVersionNumber(path);
            QCOMPARE(version.major, 2);
            QCOMPARE(version.minor, 3);
            QCOMPARE(version.release, 4);
            QCOMPARE(version.build, 5);
        } catch (const Error& e) {
            QCOMPARE(e.Message(), error);
        }
    }
}

void PlatformTest::readVersionDataFailsForFilesWithoutRecord_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("text file") << QStringLiteral(LARKSPAN_SOURCE_DIR "/LICENSE")
                               << kNoVersionInformation;
    QTest::newRow("program without record") << QStringLiteral("/bin/sh") << kNoVersionInformation;
    QTest::newRow("empty file") << QStringLiteral("/dev/null") << kNoVersionInformation;
    // The text is the system's own for ENOENT, so this row needs a locale with English system
    // messages.
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/larkspan")
                                  << QStringLiteral("No such file or directory");
}

void PlatformTest::readVersionDataFailsForFilesWithoutRecord() {
    QFETCH(QString, path);
    QFETCH(QString, error);
    // A raised error leaves the try block, so the two functions need a pass each to be both
    // checked.
    for (int call = 0; call < 2; ++call) {
        try {
            if (call == 0)
                ReadVersionData(path);
            else
                ReadFileVersionNumber(path);
            QFAIL("no error raised");
        } catch (const Error& e) {
            QCOMPARE(e.Message(), error);
        }
    }
}

// `setup` names the scene the body prepares; "folder" matches none of its branches and leaves the
// temporary folder as it is.
void PlatformTest::isFolderWritable_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("trailingSeparator");
    QTest::addColumn<bool>("writable");
    QTest::newRow("folder") << "folder" << false << true;
    QTest::newRow("folder with separator") << "folder" << true << true;
    // The folder itself could be written to here. The answer is still no, because an existing
    // chk.tmp is not the probe's to overwrite or delete.
    QTest::newRow("leftover chk.tmp") << "leftover" << false << false;
    QTest::newRow("chk.tmp a dangling link") << "link" << false << false;
    QTest::newRow("path is a file") << "file" << false << false;
    QTest::newRow("missing folder") << "missing" << true << false;
    QTest::newRow("empty path") << "empty" << false << false;
}

void PlatformTest::isFolderWritable() {
    QFETCH(QString, setup);
    QFETCH(bool, trailingSeparator);
    QFETCH(bool, writable);
    QTemporaryDir dir;
    QString folder = dir.path();
    // This must be the very name that IsFolderWritable uses, or the leftover and link rows would
    // put something harmless in the folder and the checks after the call would look at the wrong
    // file.
    const QString probe = dir.filePath(QStringLiteral("chk.tmp"));
    if (setup == QLatin1String("leftover"))
        WriteFile(probe, "left from an earlier run");
    if (setup == QLatin1String("link"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), probe));
    if (setup == QLatin1String("file")) {
        folder = dir.filePath(QStringLiteral("a-file"));
        WriteFile(folder, "x");
    }
    if (setup == QLatin1String("missing"))
        folder = dir.filePath(QStringLiteral("missing"));
    if (setup == QLatin1String("empty"))
        folder.clear();
    if (trailingSeparator)
        folder += QLatin1Char('/');

    QCOMPARE(IsFolderWritable(folder), writable);
    // The probe never stays behind, and a leftover one is not touched.
    const QFileInfo after(probe);
    if (setup == QLatin1String("leftover")) {
        QFile file(probe);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("left from an earlier run"));
    } else if (setup == QLatin1String("link")) {
        QVERIFY(after.isSymLink());
        // Creating chk.tmp through the link would have made this target, so its absence shows that
        // the link was not followed.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    } else {
        // exists() follows links and is false for a dangling one, so a link left behind has to be
        // asked for separately.
        QVERIFY(!after.exists() && !after.isSymLink());
    }
}

// A program in <prefix>/bin finds a shipped file beside itself first, then in
// <prefix>/share/larkspan/; when neither exists it is looked for beside itself.
void PlatformTest::shippedFilePathPrefersBesideThenInstalled_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("besideExists");
    QTest::addColumn<bool>("installedExists");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder beside only") << "Languages" << true << false << "bin/Languages";
    QTest::newRow("folder installed only")
        << "Languages" << false << true << "share/larkspan/Languages";
    QTest::newRow("file installed only")
        << "license.txt" << false << true << "share/larkspan/license.txt";
    QTest::newRow("beside wins over installed")
        << "license.txt" << true << true << "bin/license.txt";
    QTest::newRow("neither: the place beside")
        << "license.txt" << false << false << "bin/license.txt";
}

void PlatformTest::shippedFilePathPrefersBesideThenInstalled() {
    QFETCH(QString, name);
    QFETCH(bool, besideExists);
    QFETCH(bool, installedExists);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    const QDir root(prefix.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    QVERIFY(root.mkpath(QStringLiteral("share/larkspan")));
    auto make = [&](const QString& folder) {
        const QString path = root.filePath(folder + QLatin1Char('/') + name);
        // The ending of the name decides what is made: "license.txt" becomes a file and
        // "Languages" a folder, as the lookup has to find both kinds.
        if (name.endsWith(QLatin1String(".txt")))
            WriteFile(path, "text");
        else
            QVERIFY(root.mkpath(path));
    };
    if (besideExists)
        make(QStringLiteral("bin"));
    if (installedExists)
        make(QStringLiteral("share/larkspan"));
    // The lookup is given the bin folder, not the prefix. Paths are compared as text, so an
    // installed file must come back without "bin/.." in its path.
    QCOMPARE(ShippedFilePath(root.filePath(QStringLiteral("bin")), name), root.filePath(expected));
}

void PlatformTest::namedMutexIsHeldForTheRun() {
    QTemporaryDir runtime;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Must come before the first NamedMutex: it moves the lock file into the temporary folder,
    // away from any copy running on the same desktop.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString lockFile = runtime.filePath(QStringLiteral("ZORVANE_Larkspan.lock"));

    // Whether any copy runs: an exclusive lock that does not wait.
    auto anyCopyRuns = [&] {
        // Opened without O_CREAT, so the check does not make the file itself; a missing file means
        // that nobody holds the name.
        const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        // The exclusive lock is refused while any other open of the file holds a lock, shared or
        // exclusive. flock ties a lock to the open file and not to the process, so this works
        // within one process too. If the lock is granted, the close below gives it back.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return locked;
    };

    {
        NamedMutex first(QStringLiteral("ZORVANE_Larkspan"));
        QVERIFY(first.IsHeld());
        QCOMPARE(first.SystemName(), lockFile);
        QVERIFY(anyCopyRuns());
        {
            // A second copy is neither detected nor refused: both hold the name.
            NamedMutex second(QStringLiteral("ZORVANE_Larkspan"));
            QVERIFY(second.IsHeld());
        }
        // The end of the second holder must not free the name while the first still has it.
        QVERIFY(anyCopyRuns());
    }
    QVERIFY(!anyCopyRuns());
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

void PlatformTest::fileClaimHoldsUntilLetGo() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("temp.png.aB3xZ9.part"));
    WriteFile(path, "partial");
    FileClaim first;
    QVERIFY(first.Take(path));
    {
        // A writer that opens and closes the file keeps the claim standing.
        QFile writer(path);
        // This rules out fcntl record locks for the claim: a process loses those as soon as it
        // closes any descriptor of the file.
        QVERIFY(writer.open(QIODevice::Append));
        writer.write("more");
    }
    FileClaim second;
    // Both claims belong to this process, so a claim has to keep out other objects and not just
    // other processes.
    QVERIFY(!second.Take(path));
    QVERIFY(!second.IsHeld());
    first.Release();
    QVERIFY(second.Take(path));

    // A file cleared away is nobody's to write.
    QVERIFY(QFile::remove(path));
    second.Release();
    FileClaim late;
    // Take must not create the file it is asked for, since a new empty file could then be claimed
    // in place of the one removed.
    QVERIFY(!late.Take(path));

    // Neither a FIFO (which must not block) nor a symbolic link is claimed.
    const QString fifo = dir.filePath(QStringLiteral("pipe.aB3xZ9.part"));
    // Opening a FIFO in the ordinary way waits for the other end, so a claim that did so would
    // hang the test here instead of failing it.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!late.Take(fifo));
    const QString target = dir.filePath(QStringLiteral("target"));
    WriteFile(target, "x");
    const QString link = dir.filePath(QStringLiteral("link.aB3xZ9.part"));
    QVERIFY(QFile::link(target, link));
    // The target is a regular file that could be claimed by its own name, so the refusal is due to
    // the link.
    QVERIFY(!late.Take(link));
}

// An open file is claimed on a descriptor of the claim's own, and with a name only while
// that name is still the file's.
void PlatformTest::fileClaimOfAnOpenFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2024-06-01.txt.larkspan-save-Ab12Cd"));
    WriteFile(path, "saved");
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::ReadWrite));
    FileClaim claim;
    QVERIFY(claim.TakeOpen(writer.handle(), path));
    // Closed before the check, so that only the claim's own descriptor can be what keeps `other`
    // out.
    writer.close();
    FileClaim other;
    QVERIFY(!other.Take(path));
    claim.Release();
    QVERIFY(other.Take(path));
    // Without this release the file would still be claimed when it is tried again below, and the
    // refusal there would say nothing about the name.
    other.Release();

    QFile moved(path);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    // `moved` stays open on the renamed file while a new file takes over `path`, so the handle and
    // the name now lead to different files.
    QVERIFY(QFile::rename(path, path + QStringLiteral(".old")));
    WriteFile(path, "another file");
    QVERIFY(!claim.TakeOpen(moved.handle(), path));
    QVERIFY(!claim.IsHeld());
    QVERIFY(claim.TakeOpen(moved.handle())); // as a file without a name
}

void PlatformTest::saveFileAtomically_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("no fault") << "" << QString();
    // Files may grow to 16 bytes only: the new file cannot be written in full.
    QTest::newRow("disk full") << "disk full" << QStringLiteral("File too large");
    // The text of the message is left open here; the body still requires that there is one.
    QTest::newRow("target is a folder") << "folder" << QString();
}

void PlatformTest::saveFileAtomically() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    const QByteArray old("old text");
    const QByteArray fresh(100, 'n');
    if (fault == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else
        WriteFile(path, old);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (fault == QLatin1String("disk full")) {
        // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG
        // instead, which is the "File too large" of the table.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered, so it can be raised again without privileges. The 8
        // bytes of `old` are already on disk, and of the 100 new ones at most 16 fit into a file.
        small.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    QString message;
    const bool savedOk = SaveFileAtomically(path, fresh, message);
    // Restored before the results are checked: a failing check returns from the slot and would
    // leave the small limit to the tests after it.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

    QCOMPARE(savedOk, fault.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(message, error);
    QCOMPARE(message.isEmpty(), fault.isEmpty());
    QFile file(path);
    if (fault != QLatin1String("folder")) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fault.isEmpty() ? fresh : old);
    }
    // No temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("log.txt")});
}

void PlatformTest::appendToFileDurably_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("no fault") << "" << QString();
    // Files may grow to 16 bytes only: 8 of the 10 bytes would fit.
    QTest::newRow("disk full") << "disk full" << QStringLiteral("File too large");
    QTest::newRow("missing file is not created") << "missing" << QString();
}

void PlatformTest::appendToFileDurably() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    const QByteArray old("old text");
    const QByteArray added("0123456789");
    if (fault != QLatin1String("missing"))
        WriteFile(path, old);

    // The optional lets the limit exist in one row only and end at reset(), right after the call,
    // instead of at the end of the slot.
    std::optional<FileSizeLimit> limit;
    if (fault == QLatin1String("disk full")) {
        limit.emplace(16);
        QVERIFY(limit->IsSet());
    }
    QString message;
    const bool appended = AppendToFileDurably(path, added, message);
    limit.reset();

    QCOMPARE(appended, fault.isEmpty());
    QCOMPARE(message.isEmpty(), fault.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(message, error);
    if (fault == QLatin1String("missing")) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    // On failure the part that got through is taken back.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // In the disk full row 8 old and 10 added bytes would make 18, so the file can reach 16 before
    // the write fails. It must then be back at its first 8 bytes.
    QCOMPARE(file.readAll(), fault.isEmpty() ? old + added : old);
}

// Runs with a QCoreApplication, which needs no display and is there before the slots ask for
// applicationFilePath().
QTEST_GUILESS_MAIN(PlatformTest)
#include "tst_platform.moc"
