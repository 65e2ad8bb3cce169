// The shipped "Languages" folder beside the executable, as a German user meets it.
// Run with a German locale in the environment (LANG=de_DE.UTF-8, optionally
// LANGUAGE=de); ctest sets it.

#include "lang/language.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

using namespace larkspan;

namespace {

// A function and not a constant, because applicationDirPath() needs the application object, which
// does not exist yet when constants are initialised.
QString ShippedFolder() {
    return QCoreApplication::applicationDirPath() + "/Languages";
}

// Every text that the program passes to TranslateText.
const QStringList kAllKeys{
    "WARNING",
    "CREDENTIALS",
    "Yes",
    "No",
    "Confirmation",
    "Restart Application?",
    "About %s",
    "OK",
    "Info",
    "Acknowledgements...",
    "How to uninstall...",
    "License...",
    "License",
    "File not found!",
    "feedback",
    "We would really appreciate your feedback.",
    "What did you like or dislike?",
    "Include my e-mail:",
    "Send",
    "I like it!",
    "I dislike it!",
    "Success",
    "Your feedback is received.",
    "Thank you!",
    "Failure",
    "Something went wrong. Your feedback could not be delivered.",
    "Please try again later.",
    "Invalid e-mail address!",
    "UPDATE AVAILABLE",
    "Click to download",
    "IMPORTANT",
};

} // namespace

// Checks the German file that is shipped, first as the environment's locale selects it and then
// with the folder and file or language id given directly.
class GermanUserTest : public QObject {
    Q_OBJECT

private slots:
    void interfaceLanguageIsGerman();
    void restartConfirmationInGerman();
    void germanFileCoversEveryKey();
    void germanRegionsChooseGerman_data();
    void germanRegionsChooseGerman();
};

void GermanUserTest::interfaceLanguageIsGerman() {
    // 1031 is 0x0407, the Windows id for German as used in Germany. The result depends on the
    // locale in the environment, so this fails when the test is started without it.
    QCOMPARE(UserInterfaceLanguageId(), QString("1031"));
}

void GermanUserTest::restartConfirmationInGerman() {
    // With nothing but an empty name, both the folder and the language have to be found by the
    // program itself, as at a normal start.
    LoadLanguage("");
    QCOMPARE(CurrentLanguage().LanguageFilePath, ShippedFolder() + "/German.lang.txt");
    QCOMPARE(TranslateText("Restart Application?"), QString("Anwendung neu starten?"));
    QCOMPARE(TranslateText("Confirmation"), QString::fromUtf8("Bestätigung"));
    QCOMPARE(TranslateText("Yes"), QString("Ja"));
    QCOMPARE(TranslateText("No"), QString("Nein"));
    // A text that the file does not know stays English.
    QCOMPARE(TranslateText("Exit"), QString("Exit"));
}

void GermanUserTest::germanFileCoversEveryKey() {
    // The file is named here, unlike in germanRegionsChooseGerman, which leaves the name empty and
    // lets the language id decide.
    LoadLanguage("German.lang.txt", ShippedFolder(), "0");
    const QStringList lines = CurrentLanguage().LanguageLines;
    // The keys are all different and each must find its own line below, so equal counts also mean
    // that the file has no line for an unknown key.
    QCOMPARE(lines.size(), kAllKeys.size());
    for (const QString& key : kAllKeys) {
        // The closing brace is part of the prefix, so "{License}" does not match the line of
        // "{License...}".
        const QString prefix = '{' + key + '}';
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const QString& l) { return l.startsWith(prefix); });
        QVERIFY2(line != lines.end(), qPrintable("no line for " + key));
        // For "Yes" the prefix has 5 characters and a line "{Yes}Ja" has 7. A line of just the
        // prefix would leave the user with an empty text.
        QVERIFY2(line->size() > prefix.size(), qPrintable("empty translation for " + key));
    }
    // The "%s" placeholder survives translation.
    QVERIFY(TranslateText("About %s").contains("%s"));
}

// The regions have different Windows ids, for example 1031 for de-DE and 3079 for de-AT, yet a
// single German file has to serve them all.
void GermanUserTest::germanRegionsChooseGerman_data() {
    QTest::addColumn<QString>("tag");
    QTest::newRow("Germany") << "de-DE";
    QTest::newRow("Austria") << "de-AT";
    QTest::newRow("Switzerland") << "de-CH";
    QTest::newRow("Luxembourg") << "de-LU";
    QTest::newRow("Liechtenstein") << "de-LI";
}

void GermanUserTest::germanRegionsChooseGerman() {
    QFETCH(QString, tag);
    // The id is passed as decimal text and replaces the locale of the environment, so regions
    // other than the one ctest sets can be tried.
    LoadLanguage("", ShippedFolder(), QString::number(WindowsLanguageId(tag)));
    QCOMPARE(CurrentLanguage().LanguageFilePath, ShippedFolder() + "/German.lang.txt");
    QCOMPARE(TranslateText("Yes"), QString("Ja"));
}

// Creates a QCoreApplication only, which is enough for ShippedFolder() and needs no display.
QTEST_GUILESS_MAIN(GermanUserTest)
#include "tst_german_user.moc"
