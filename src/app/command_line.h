#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace larkspan {

// The client's command line: --help and --version, plus the options that Qt's
// application object reads itself (-platform, -style, -session, ...), so that those
// still reach it. Anything else is a mistake that ends the program with exit code 2.
class CommandLine {
public:
    enum class Action { Run, ShowHelp, ShowVersion, Fail };

    CommandLine();
    // `arguments` includes the program name first, as argv does.
    Action Parse(const QStringList& arguments);
    // After Action::Fail: one short sentence saying what is wrong.
    QString ErrorText() const { return errorText_; }
    QString HelpText() const { return parser_.helpText(); }

private:
    QCommandLineParser parser_;
    QString errorText_;
};

// "<ProductName> <ProductVersion>" from the version record of the program file at
// `programPath`. Throws larkspan::Error when the file has no readable record.
QString VersionLine(const QString& programPath);

// Handles --help, --version and a faulty command line before any window exists, so
// that these need no display: prints to stdout (or a short error to stderr) and
// returns the exit code. Returns nothing when the client should start normally.
std::optional<int> HandleCommandLine(int argc, char* argv[]);

} // namespace larkspan
