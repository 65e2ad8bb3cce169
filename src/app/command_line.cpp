#include "app/command_line.h"

#include "platform/error.h"
#include "platform/version_data.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace larkspan {
namespace {

struct QtOption {
    const char* name;
    const char* valueName; // nullptr: a switch without a value
};

// The options that QGuiApplication and QApplication take from the command line
// themselves (with one dash or two). They are accepted here and left in argv for Qt.
constexpr QtOption kQtOptions[] = {
    {"platform", "name"},    {"platformpluginpath", "path"}, {"platformtheme", "name"},
    {"plugin", "name"},      {"qmljsdebugger", "value"},     {"qwindowgeometry", "geometry"},
    {"qwindowicon", "icon"}, {"qwindowtitle", "title"},      {"reverse", nullptr},
    {"session", "session"},  {"display", "display"},         {"geometry", "geometry"},
    {"style", "style"},      {"stylesheet", "file"},         {"widgetcount", nullptr},
};

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

CommandLine::CommandLine() {
    parser_.setApplicationDescription(
        QStringLiteral("A desktop client for the Replicate prediction service: chat, pictures, "
                       "speech and video."));
    // "-platform xcb" is one option, not the letters p, l, a, ...
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not addHelpOption(): its --help-all promises Qt's options, which the help here
    // does not list.
    parser_.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Displays help on commandline options.")));
    parser_.addVersionOption();
    for (const QtOption& option : kQtOptions) {
        QCommandLineOption qtOption(QString::fromLatin1(option.name));
        if (option.valueName)
            qtOption.setValueName(QString::fromLatin1(option.valueName));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser_.addOption(qtOption);
    }
}

CommandLine::Action CommandLine::Parse(const QStringList& arguments) {
    errorText_.clear();
    if (!parser_.parse(arguments)) {
        errorText_ = parser_.errorText();
        return Action::Fail;
    }
    if (parser_.isSet(QStringLiteral("help")))
        return Action::ShowHelp;
    if (parser_.isSet(QStringLiteral("version")))
        return Action::ShowVersion;
    // The client opens no files: an argument that is not an option is a mistake too.
    if (!parser_.positionalArguments().isEmpty()) {
        errorText_ =
            QStringLiteral("Unexpected argument '%1'.").arg(parser_.positionalArguments().first());
        return Action::Fail;
    }
    return Action::Run;
}

QString VersionLine(const QString& programPath) {
    const TEXEVersionData version = ReadVersionData(programPath);
    return version.ProductName + QLatin1Char(' ') + version.ProductVersion;
}

std::optional<int> HandleCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    CommandLine commandLine;
    const CommandLine::Action action = commandLine.Parse(arguments);
    if (action == CommandLine::Action::Run)
        return std::nullopt;

    // A console application object only: it gives the program's path and name and
    // needs no display. The client's own QApplication is never created on this path.
    const QCoreApplication app(argc, argv);
    const QString programName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    switch (action) {
    case CommandLine::Action::ShowHelp:
        Print(stdout, commandLine.HelpText());
        return 0;
    case CommandLine::Action::ShowVersion:
        try {
            Print(stdout, VersionLine(QCoreApplication::applicationFilePath()) + QLatin1Char('\n'));
            return 0;
        } catch (const Error& e) {
            Print(stderr, programName + QStringLiteral(": ") + e.Message() + QLatin1Char('\n'));
            return 1;
        }
    default:
        Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                          .arg(programName, commandLine.ErrorText()));
        return 2;
    }
}

} // namespace larkspan
