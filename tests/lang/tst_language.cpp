// Language files and text lookup against real folders and files in a temporary
// directory: the choice through "LanguageCodes.csv", the lookup rules, reading errors,
// the listing order and the locale → Windows language id mapping.

#include "lang/language.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <dirent.h>

using namespace larkspan;

namespace {

// The folder of `path` must already exist, because opening a QFile for writing creates the file
// but no missing folders. The file closes when `file` goes out of scope, so its bytes are in place
// before a test calls the loader. A failed check returns from this helper, not from the test that
// called it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// `text` as UTF-16 with its byte-order mark.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    // Goes through the UTF-16 code units one by one without checking surrogate pairs, so a lone
    // surrogate such as U+DC00 reaches the file as it is. An encoder class could replace it and
    // spoil the row that needs it.
    for (QChar c : text) {
        // For "ü", U+00FC, high is 0x00 and low is 0xFC: big-endian appends 00 FC, little-endian
        // FC 00.
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

// The "*lang.txt" non-folder entries of `folder` in the order readdir gives them.
QStringList ReaddirOrder(const QString& folder) {
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    // A folder that can't be opened gives an empty list, the same as a folder without matches.
    if (dir == nullptr) {
        return names;
    }
    // readdir doesn't sort: the order is whatever the file system returns, which is why the
    // listing test can't use a fixed list for it.
    while (const dirent* entry = readdir(dir)) {
        // The name is copied into a QString at once, since the next readdir call may overwrite the
        // entry.
        const QString name = QFile::decodeName(entry->d_name);
        if (name == "." || name == ".." || QFileInfo(folder + '/' + name).isDir()) {
            continue;
        }
        // No dot is asked for before "lang.txt", so "Xlang.txt" and a plain "lang.txt" count,
        // while "c.lang.txt.bak" doesn't.
        if (name.endsWith("lang.txt", Qt::CaseInsensitive)) {
            names.append(name);
        }
    }
    closedir(dir);
    return names;
}

} // namespace

// Qt Test runs each test once per row of the `_data` slot with the matching name. LoadLanguage()
// sets what CurrentLanguage() and TranslateText() report, and that state outlives a row, so every
// test that reads it loads from its own temporary folder first.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void translate_data();
    void translate();
    void choice_data();
    void choice();
    void unreadableLanguageFile_data();
    void unreadableLanguageFile();
    void listingOrder();
    void languageId_data();
    void languageId();
};

// Each row is one file of "{key}text" lines and one lookup. A key without a usable translation
// comes back unchanged, so an expected value equal to the key means that no line matched or that
// its text was empty.
void LanguageTest::translate_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact key") << QByteArray("{OK}Tamam\n") << "OK"
                               << "Tamam";
    QTest::newRow("case differs") << QByteArray("{ok}Tamam\n") << "OK"
                                  << "OK";
    // The brace has to be the first character of the line; a leading space is not trimmed away.
    QTest::newRow("leading space") << QByteArray(" {OK}Tamam\n") << "OK"
                                   << "OK";
    // The whole key must match: "OK" is not accepted as the beginning of "OKAY".
    QTest::newRow("longer key") << QByteArray("{OKAY}x\n") << "OK"
                                << "OK";
    // A line with nothing after the brace doesn't blank the text; the lookup falls back to the
    // key.
    QTest::newRow("empty translation") << QByteArray("{Yes}\n") << "Yes"
                                       << "Yes";
    // The key ends at the first "}", so a later brace belongs to the translation.
    QTest::newRow("text after first brace") << QByteArray("{A}b}c\n") << "A"
                                            << "b}c";
    QTest::newRow("trailing spaces kept") << QByteArray("{A}b  \n") << "A"
                                          << "b  ";
    QTest::newRow("first of two lines wins") << QByteArray("{A}first\n{A}second\n") << "A"
                                             << "first";
    // The literal is split after \x9C because a hex escape takes in all hex digits that follow,
    // and the "be" of "ber" would be read as part of it.
    QTest::newRow("placeholder and punctuation") << QByteArray("{About %s}\xC3\x9C"
                                                               "ber %s\n{Include my e-mail:}x\n")
                                                 << "About %s" << QString::fromUtf8("Über %s");
    QTest::newRow("no such key") << QByteArray("{A}b\n") << "B"
                                 << "B";
    QTest::newRow("CR LF ends") << QByteArray("{A}x\r\n{B}y\r\n") << "A"
                                << "x";
    QTest::newRow("CR ends") << QByteArray("{A}x\r{B}y\r") << "B"
                             << "y";
    // If the mark stayed in the text, the first line would not begin with "{" and the lookup would
    // return "A".
    QTest::newRow("BOM skipped") << QByteArray("\xEF\xBB\xBF{A}x\n") << "A"
                                 << "x";
    // The file holds a backslash and the letter n, two characters, and both come back; escapes are
    // not expanded.
    QTest::newRow("backslash kept") << QByteArray("{A}a\\nb\n") << "A"
                                    << "a\\nb";
}

void LanguageTest::translate() {
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath("Languages");
    QVERIFY(QDir().mkpath(folder));
    WriteFile(folder + "/Test.lang.txt", content);

    // The file is named outright, so no "LanguageCodes.csv" is needed and the id doesn't decide
    // anything here.
    LoadLanguage("Test.lang.txt", folder, "1031");
    // Checked before the lookup: several rows expect the key back, which would also happen if no
    // file had been loaded.
    QCOMPARE(CurrentLanguage().LanguageFilePath, folder + "/Test.lang.txt");
    QCOMPARE(TranslateText(key), expected);
}

void LanguageTest::choice_data() {
    // entries: files created relative to the folder, each holding "{Yes}<its name>";
    // a trailing "/" makes a folder instead. expected: the loaded file, "" for none.
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("withTable");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("expected");

    // Both files exist in the rows that use this list, so picking the wrong one shows up as a
    // different path and text.
    const QStringList german{"German.lang.txt", "Turkish.lang.txt"};
    QTest::newRow("fields trimmed")
        << true << german << true << QByteArray("  1031 ,German.lang.txt \r\n") << ""
        << "1031"
        << "German.lang.txt";
    // The table's spelling serves to find the file, but the path is built from the name as the
    // folder lists it.
    QTest::newRow("name case differs, listed name used")
        << true << german << true << QByteArray("1031,german.LANG.TXT\n") << ""
        << "1031"
        << "German.lang.txt";
    QTest::newRow("first row wins")
        << true << german << true << QByteArray("1031,German.lang.txt\n1031,Turkish.lang.txt\n")
        << ""
        << "1031"
        << "German.lang.txt";
    // The first line has a space where the comma should be, so it is no row at all and the second
    // line decides.
    QTest::newRow("lines without comma ignored")
        << true << german << true << QByteArray("1031 German.lang.txt\n1031,Turkish.lang.txt") << ""
        << "1031"
        << "Turkish.lang.txt";
    // "01031" and "1031" are the same number but different text, so the row doesn't apply.
    QTest::newRow("id compared as text")
        << true << german << true << QByteArray("01031,German.lang.txt\n") << ""
        << "1031"
        << "";
    QTest::newRow("no row for the id")
        << true << german << true << QByteArray("1055,Turkish.lang.txt\n") << ""
        << "1031"
        << "";
    QTest::newRow("row names a missing file")
        << true << german << true << QByteArray("1031,French.lang.txt\n") << ""
        << "1031"
        << "";
    QTest::newRow("no table") << true << german << false << QByteArray() << ""
                              << "1031"
                              << "";
    QTest::newRow("empty table") << true << german << true << QByteArray() << ""
                                 << "1031"
                                 << "";
    QTest::newRow("no Languages folder") << false << QStringList() << false << QByteArray() << ""
                                         << "1031"
                                         << "";
    QTest::newRow("Xlang.txt listed and loaded")
        << true << QStringList{"Xlang.txt"} << true << QByteArray("1031,xlang.txt\n") << ""
        << "1031"
        << "Xlang.txt";
    QTest::newRow("hidden file listed and loaded")
        << true << QStringList{".German.lang.txt"} << true << QByteArray("1031,.German.lang.txt\n")
        << ""
        << "1031"
        << ".German.lang.txt";
    // The line is split at its first comma: the id is "1031" and the rest, "Odd,name.lang.txt", is
    // the file name.
    QTest::newRow("comma inside the file name") << true << QStringList{"Odd,name.lang.txt"} << true
                                                << QByteArray("1031,Odd,name.lang.txt\n") << ""
                                                << "1031"
                                                << "Odd,name.lang.txt";
    QTest::newRow("folder named like a language file")
        << true << QStringList{"Dir.lang.txt/"} << true << QByteArray("1031,Dir.lang.txt\n") << ""
        << "1031"
        << "";
    QTest::newRow("explicit name bypasses the table")
        << true << german << true << QByteArray("1031,German.lang.txt\n") << "Turkish.lang.txt"
        << "1031"
        << "Turkish.lang.txt";
    QTest::newRow("explicit name of a missing file")
        << true << german << true << QByteArray("1031,German.lang.txt\n") << "French.lang.txt"
        << "1031"
        << "";
    // A name of nothing but white space counts as no name, so the table is used as it is for an
    // empty one.
    QTest::newRow("blank name chooses automatically")
        << true << german << true << QByteArray("1031,German.lang.txt\n") << " \t"
        << "1031"
        << "German.lang.txt";
    // The entry is really created, next to the Languages folder, so the empty result can't come
    // from a missing file.
    QTest::newRow("name outside the folder") << true << QStringList{"../Outside.lang.txt"} << false
                                             << QByteArray() << "../Outside.lang.txt"
                                             << "1031"
                                             << "";

    // The table's own encodings.
    QTest::newRow("UTF-16 LE with BOM")
        << true << QStringList{QString::fromUtf8("Русский.lang.txt")} << true
        << Utf16(QString::fromUtf8("1055,Turkish.lang.txt\r\n1049,Русский.lang.txt\r\n"), false)
        << ""
        << "1049" << QString::fromUtf8("Русский.lang.txt");
    QTest::newRow("UTF-16 BE with BOM")
        << true << QStringList{QString::fromUtf8("Türkçe.lang.txt")} << true
        << Utf16(QString::fromUtf8("1055,Türkçe.lang.txt"), true) << ""
        << "1055" << QString::fromUtf8("Türkçe.lang.txt");
    // The lone U+DC00 makes the text ill-formed UTF-16. It may spoil its own line, but the row
    // after it must still be found.
    QTest::newRow("UTF-16 with a stray surrogate on another line")
        << true << german << true
        << Utf16(QStringLiteral("1055,Turkish.lang.txt\r\n") + QChar(0xDC00) +
                     QStringLiteral("\r\n1031,German.lang.txt\r\n"),
                 false)
        << ""
        << "1031"
        << "German.lang.txt";
    QTest::newRow("UTF-8 with BOM, CR ends")
        << true << QStringList{QString::fromUtf8("Français.lang.txt")} << true
        << QByteArray("\xEF\xBB\xBF"
                      "1031,German.lang.txt\r1036,Fran\xC3\xA7"
                      "ais.lang.txt\r")
        << ""
        << "1036" << QString::fromUtf8("Français.lang.txt");
    // Byte 0xE7 is "ç" in both Latin-1 and Windows-1252, but 0x80 is "€" only in the latter, so
    // this row tells the two apart.
    QTest::newRow("no BOM: system code page Windows-1252")
        << true << QStringList{QString::fromUtf8("Français€.lang.txt")} << true
        << QByteArray("1036,Fran\xE7"
                      "ais\x80.lang.txt\n")
        << ""
        << "1036" << QString::fromUtf8("Français€.lang.txt");
    // Windows-1252 assigns no character to 0x81. It has to become U+0081, since a replacement
    // character would no longer match the file's name.
    QTest::newRow("no BOM: byte undefined in Windows-1252 kept, not U+FFFD")
        << true << QStringList{QStringLiteral("Deutsch\u0081.lang.txt")} << true
        << QByteArray("1031,Deutsch\x81.lang.txt\n") << ""
        << "1031" << QStringLiteral("Deutsch\u0081.lang.txt");
    // "FRAN" matches "Fran", but "Ç" (C3 87) and "ç" (C3 A7) stay different, so no file is chosen.
    QTest::newRow("only ASCII letters compare without case")
        << true << QStringList{QString::fromUtf8("Français.lang.txt")} << true
        << QByteArray("\xEF\xBB\xBF"
                      "1036,FRAN\xC3\x87"
                      "AIS.lang.txt\n")
        << ""
        << "1036"
        << "";
}

void LanguageTest::choice() {
    QFETCH(bool, withFolder);
    QFETCH(QStringList, entries);
    QFETCH(bool, withTable);
    QFETCH(QByteArray, table);
    QFETCH(QString, fileName);
    QFETCH(QString, userId);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath("Languages");
    if (withFolder) {
        QVERIFY(QDir().mkpath(folder));
    }
    for (const QString& entry : entries) {
        const QString path = folder + '/' + entry;
        if (entry.endsWith('/')) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // The file's own name is its translation of "Yes", so one lookup later tells which
            // file was loaded.
            WriteFile(path, "{Yes}" + entry.toUtf8() + "\n");
        }
    }
    if (withTable) {
        WriteFile(folder + "/LanguageCodes.csv", table);
    }

    LoadLanguage(fileName, folder, userId);
    // The folder is recorded even when it doesn't exist or no language file is chosen.
    QCOMPARE(CurrentLanguage().LanguagesFolder, folder);
    // With no file loaded the path is empty and the lookup returns the key.
    if (expected.isEmpty()) {
        QCOMPARE(CurrentLanguage().LanguageFilePath, QString());
        QCOMPARE(TranslateText("Yes"), QString("Yes"));
    } else {
        QCOMPARE(CurrentLanguage().LanguageFilePath, folder + '/' + expected);
        QCOMPARE(TranslateText("Yes"), expected);
    }
}

// Every row begins with a valid "{Yes}Ja" line, so the test can show that one bad sequence rejects
// the whole file and not just its line.
void LanguageTest::unreadableLanguageFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("stray continuation byte") << QByteArray("{Yes}Ja\n{No}\x80\n");
    // 0xDC opens a two-byte sequence, but "b" can't continue it. Unlike the table, a language file
    // has no fallback to a code page.
    QTest::newRow("Latin-1 text") << QByteArray("{Yes}Ja\n{About %s}\xDC"
                                                "ber %s\n");
    // C0 AF spells "/" in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong encoding") << QByteArray("{Yes}Ja\n{No}\xC0\xAF\n");
    // ED A0 80 would decode to U+D800, a surrogate half, which is not allowed in UTF-8.
    QTest::newRow("encoded surrogate") << QByteArray("{Yes}Ja\n{No}\xED\xA0\x80\n");
    // E2 announces three bytes, but the file ends after two.
    QTest::newRow("sequence cut off at the end") << QByteArray("{Yes}Ja\n{No}\xE2\x82");
}

void LanguageTest::unreadableLanguageFile() {
    QFETCH(QByteArray, content);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath("Languages");
    QVERIFY(QDir().mkpath(folder));
    WriteFile(folder + "/Good.lang.txt", "{Yes}Ja\n");
    WriteFile(folder + "/Bad.lang.txt", content);
    WriteFile(folder + "/LanguageCodes.csv", "1031,Good.lang.txt\n1055,bad.lang.txt\n");

    // A language loaded before is gone after the failed load.
    LoadLanguage("", folder, "1031");
    // Shows that a translation was in effect, without which the final check for "Yes" would prove
    // nothing.
    QCOMPARE(TranslateText("Yes"), QString("Ja"));

    QString message;
    try {
        LoadLanguage("", folder, "1055");
        QFAIL("an invalid language file was loaded without an error");
    } catch (const Error& error) {
        message = error.Message();
    }
    // The table says "bad.lang.txt", so this also checks that the message uses the name as listed
    // in the folder.
    QVERIFY2(message.contains("Bad.lang.txt") && message.contains("UTF-8"), qPrintable(message));
    // After the failure the path still names the rejected file, while its lines are empty. An
    // empty path therefore isn't the sign of a failed load.
    QCOMPARE(CurrentLanguage().LanguageFilePath, folder + "/Bad.lang.txt");
    QVERIFY(CurrentLanguage().LanguageLines.isEmpty());
    QCOMPARE(TranslateText("Yes"), QString("Yes"));
}

void LanguageTest::listingOrder() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath("Languages");
    QVERIFY(QDir().mkpath(folder + "/Dir.lang.txt"));
    // Nine of these twelve names end in "lang.txt" in some letter case; the ".bak" file,
    // "notes.txt" and the table don't. The folder made above has a matching name but must be left
    // out too.
    const QStringList files{"zz.lang.txt", "b.lang.txt", "A.LANG.TXT", ".hidden.lang.txt",
                            "lang.txt",    "Xlang.txt",  "m.lang.txt", "c.lang.txt.bak",
                            "notes.txt",   "k.lang.txt", "e.Lang.Txt", "LanguageCodes.csv"};
    for (const QString& name : files) {
        WriteFile(folder + '/' + name, "{Yes}x\n");
    }

    // The table holds "{Yes}x", which has no comma and so no row. No language is chosen, yet the
    // folder is listed all the same.
    LoadLanguage("", folder, "1031");
    const QStringList listed = CurrentLanguage().LanguageFiles;
    // Nothing changes in the folder between the two readings, so both should meet the entries in
    // the same order.
    QCOMPARE(listed, ReaddirOrder(folder));

    QStringList sorted = listed;
    // Sorting takes the file system's order out of the comparison. QString compares by code unit:
    // the dot comes first, then capitals, then small letters.
    std::sort(sorted.begin(), sorted.end());
    const QStringList expected{".hidden.lang.txt", "A.LANG.TXT", "Xlang.txt",
                               "b.lang.txt",       "e.Lang.Txt", "k.lang.txt",
                               "lang.txt",         "m.lang.txt", "zz.lang.txt"};
    QCOMPARE(sorted, expected);
}

// A Windows language id is the sublanguage times 1024 plus the primary language. German is 7, so
// Germany gives 1 * 1024 + 7 = 1031, Switzerland 2 * 1024 + 7 = 2055 and Austria 3 * 1024 + 7 =
// 3079.
void LanguageTest::languageId_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("id");

    QTest::newRow("de-DE") << "de-DE" << 1031;
    QTest::newRow("en-US") << "en-US" << 1033;
    QTest::newRow("tr-TR") << "tr-TR" << 1055;
    QTest::newRow("fr-FR") << "fr-FR" << 1036;
    QTest::newRow("de-AT") << "de-AT" << 3079;
    QTest::newRow("de-CH") << "de-CH" << 2055;
    QTest::newRow("language alone takes its main region") << "de" << 1031;
    QTest::newRow("script that ICU does not tabulate") << "de-Latn-DE" << 1031;
    // Without a region Chinese is taken as simplified, 2 * 1024 + 4 = 2052; the traditional row
    // below gives 1 * 1024 + 4 = 1028.
    QTest::newRow("Chinese without region") << "zh" << 2052;
    QTest::newRow("traditional Chinese") << "zh-Hant-TW" << 1028;
    QTest::newRow("Serbian in Latin script") << "sr-Latn" << 9242;
    // The phone book sort order must leave no trace in the id, which stays that of plain "de-DE".
    QTest::newRow("collation keyword") << "de-DE-u-co-phonebk" << 1031;
    QTest::newRow("POSIX variant") << "en-US-POSIX" << 1033;
    // Zero stands for a locale that has no Windows id, here "C" and the empty tag.
    QTest::newRow("C locale") << "C" << 0;
    QTest::newRow("empty") << "" << 0;
}

void LanguageTest::languageId() {
    QFETCH(QString, tag);
    QFETCH(int, id);
    // The cast gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(int(WindowsLanguageId(tag)), id);
}

QTEST_GUILESS_MAIN(LanguageTest)
#include "tst_language.moc"
