// The client's command line: what it does with each kind of argument list. The
// program-level behaviour (output, exit codes, no display needed) is checked by
// tests/e2e_program/command_line.sh against the built executable.

#include "app/command_line.h"
#include "platform/error.h"

#include <QtTest>

using namespace larkspan;
using Action = CommandLine::Action;

// Lets the enum travel through QVariant, which the test table's action column and QFETCH depend
// on.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpListsOnlyTheClientsOptions();
    void versionLineComesFromTheVersionRecord();
};

void CommandLineTest::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("error");

    // A row that does not end in Fail expects an empty error text, which parse() compares as well.
    QTest::newRow("no arguments") << QStringList{} << Action::Run << "";
    QTest::newRow("--version") << QStringList{"--version"} << Action::ShowVersion << "";
    QTest::newRow("-v") << QStringList{"-v"} << Action::ShowVersion << "";
    QTest::newRow("--help") << QStringList{"--help"} << Action::ShowHelp << "";
    QTest::newRow("-h") << QStringList{"-h"} << Action::ShowHelp << "";
    // The version switch comes first here, so the result follows a fixed priority and not the
    // order of the arguments.
    QTest::newRow("help wins over version")
        << QStringList{"--version", "--help"} << Action::ShowHelp << "";
    // Qt's own options pass through to the application object.
    QTest::newRow("-platform xcb") << QStringList{"-platform", "xcb"} << Action::Run << "";
    // The value must be consumed together with its option: left over, "wayland" would be a stray
    // argument and fail as "notes.txt" does below.
    QTest::newRow("--platform wayland")
        << QStringList{"--platform", "wayland"} << Action::Run << "";
    QTest::newRow("-style and -reverse")
        << QStringList{"-style", "fusion", "-reverse"} << Action::Run << "";
    QTest::newRow("-session") << QStringList{"-session", "1234"} << Action::Run << "";
    QTest::newRow("unknown long option")
        << QStringList{"--bogus"} << Action::Fail << "Unknown option 'bogus'.";
    // A single dash still starts a whole word: the error names 'bogus', not 'b' as it would if the
    // letters were read as separate short options.
    QTest::newRow("unknown single-dash word")
        << QStringList{"-bogus"} << Action::Fail << "Unknown option 'bogus'.";
    QTest::newRow("value given to a switch")
        << QStringList{"--version=2"} << Action::Fail << "Unexpected value after '--version'.";
    QTest::newRow("Qt option without its value")
        << QStringList{"-platform"} << Action::Fail << "Missing value after '-platform'.";
    QTest::newRow("a file name") << QStringList{"notes.txt"} << Action::Fail
                                 << "Unexpected argument 'notes.txt'.";
    // After "--" even a known switch counts as a plain argument, so this fails instead of showing
    // the version.
    QTest::newRow("after the end of options")
        << QStringList{"--", "--version"} << Action::Fail << "Unexpected argument '--version'.";
}

void CommandLineTest::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, error);
    CommandLine commandLine;
    // Parse expects the program name as the first element, as in argv; the rows leave it out and
    // it is added here.
    QCOMPARE(commandLine.Parse(QStringList{"larkspan"} + arguments), action);
    QCOMPARE(commandLine.ErrorText(), error);
}

void CommandLineTest::helpListsOnlyTheClientsOptions() {
    CommandLine commandLine;
    QCOMPARE(commandLine.Parse({"larkspan", "--help"}), Action::ShowHelp);
    const QString help = commandLine.HelpText();
    QVERIFY2(help.contains("--version") && help.contains("--help"), qPrintable(help));
    // Options such as -platform are accepted by Parse yet stay out of the help text.
    QVERIFY2(!help.contains("platform") && !help.contains("stylesheet"), qPrintable(help));
}

void CommandLineTest::versionLineComesFromTheVersionRecord() {
    // This test program links the client's version record, as the client does.
    QCOMPARE(VersionLine(QCoreApplication::applicationFilePath()),
             QStringLiteral(LARKSPAN_PRODUCT_NAME " " LARKSPAN_VERSION));
    // A readable file without a version record must raise Error, not give an empty line.
    QVERIFY_THROWS_EXCEPTION(Error, VersionLine(QStringLiteral(LARKSPAN_SOURCE_DIR "/LICENSE")));
}

// Creates a QCoreApplication, which applicationFilePath() needs, without requiring a display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
