// larkspan-standin: the stand-in prediction service as a program of its own.
//
// It prints its base address on the first line of standard output and serves until
// it receives SIGINT or SIGTERM. The accepted token comes from --token or from the
// environment variable LARKSPAN_STANDIN_TOKEN (or any token is accepted with
// --any-token); it is never printed.

#include "standin_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

#ifndef LARKSPAN_STANDIN_CERT_DIR
// Used when the build names no folder of its own. Whatever replaces it must be a string literal
// too, because QStringLiteral in the cert-dir option turns it into a string at compile time.
#define LARKSPAN_STANDIN_CERT_DIR ""
#endif

using larkspan::standin::Scheme;
using larkspan::standin::StandinServer;

// Runs in a fixed order: block signals, read and check options, set the server up, start it, print
// its address, wait, stop. It returns 0 after a stop signal, and 2 when an option is refused here
// or the server does not start.
int main(int argc, char** argv) {
    // Block the stop signals in every thread (the server's threads inherit the mask);
    // the main thread then waits for them with sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // This comes before QCoreApplication and the server, since a thread inherits the mask its
    // creator has at that moment. A stop signal that arrives during start-up is not lost: it stays
    // pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("larkspan-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local stand-in for the prediction service and the maker's service."));
    parser.addHelpOption();
    const QCommandLineOption tokenOption(
        QStringLiteral("token"),
        QStringLiteral("The accepted API token (default: $LARKSPAN_STANDIN_TOKEN)."),
        QStringLiteral("token"));
    // Only whether this option is present counts; it takes no value. It also lifts the demand for
    // a token further down, so the server may then be given an empty one.
    const QCommandLineOption anyTokenOption(
        QStringLiteral("any-token"),
        QStringLiteral("Accept any non-empty token (for demonstrations)."));
    const QCommandLineOption noCreditOption(QStringLiteral("no-credit-token"),
                                            QStringLiteral("A token that gets 402 on create."),
                                            QStringLiteral("token"));
    const QCommandLineOption schemeOption(QStringLiteral("scheme"),
                                          QStringLiteral("http or https (default https)."),
                                          QStringLiteral("scheme"), QStringLiteral("https"));
    const QCommandLineOption certOption(
        QStringLiteral("cert-dir"),
        QStringLiteral("Folder holding server.pem and server.key (default: the build's test "
                       "certificates)."),
        QStringLiteral("folder"), QStringLiteral(LARKSPAN_STANDIN_CERT_DIR));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("127.0.0.1 (default) or ::1."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    // With the default of 0 the caller cannot know the port beforehand and has to read it from the
    // address printed on standard output.
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (default: any free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption stepMsOption(
        QStringLiteral("step-ms"),
        QStringLiteral("A prediction advances one step every so many milliseconds."),
        QStringLiteral("ms"));
    const QCommandLineOption stepsOption(
        QStringLiteral("steps"),
        QStringLiteral("A prediction advances one step every so many polls (default 1)."),
        QStringLiteral("polls"));
    // The only option read with values() and not value(), so each repetition adds one entry, in
    // the order of the command line: "--chat-token A --chat-token B" gives the list A, B.
    const QCommandLineOption chatOption(
        QStringLiteral("chat-token"),
        QStringLiteral("A token of the chat answer; repeat for each (default: Hel, lo)."),
        QStringLiteral("text"));
    const QCommandLineOption streamMsOption(
        QStringLiteral("stream-ms"),
        QStringLiteral("Chat predictions offer an answer stream writing one token every so "
                       "many milliseconds (default: no stream)."),
        QStringLiteral("ms"));
    const QCommandLineOption failOption(
        QStringLiteral("fail-word"),
        QStringLiteral("Prompts containing this text end \"failed\" (default FAIL)."),
        QStringLiteral("text"));
    const QCommandLineOption updateVersionOption(
        QStringLiteral("update-version"),
        QStringLiteral("The version the update check names (default: the program's)."),
        QStringLiteral("version"));
    const QCommandLineOption importantOption(
        QStringLiteral("update-notice"),
        QStringLiteral("The notice the update check carries (default: none)."),
        QStringLiteral("text"));
    const QCommandLineOption feedbackOption(
        QStringLiteral("feedback-answer"),
        QStringLiteral("The answer to a feedback post (default OK)."), QStringLiteral("text"));
    parser.addOptions({tokenOption, anyTokenOption, noCreditOption, schemeOption, certOption,
                       hostOption, portOption, stepMsOption, stepsOption, chatOption, streamMsOption, failOption,
                       updateVersionOption, importantOption, feedbackOption});
    // Ends the process by itself for --help and for an unknown option, so the code below sees only
    // known options. Their values are still plain text and unchecked.
    parser.process(app);

    // Prints to standard error, because a caller reads standard output for the address. It returns
    // the exit code so that main can leave with "return fail(...)".
    auto fail = [](const QString& message) {
        std::fprintf(stderr, "larkspan-standin: %s\n", qPrintable(message));
        return 2;
    };

    // The command line wins over the environment. An empty --token counts as not given, and the
    // variable is then read.
    QString token = parser.value(tokenOption);
    if (token.isEmpty()) {
        token = qEnvironmentVariable("LARKSPAN_STANDIN_TOKEN");
    }
    if (token.isEmpty() && !parser.isSet(anyTokenOption)) {
        return fail(QStringLiteral(
            "no token: pass --token, set LARKSPAN_STANDIN_TOKEN, or pass --any-token"));
    }
    const QString schemeText = parser.value(schemeOption);
    if (schemeText != QStringLiteral("http") && schemeText != QStringLiteral("https")) {
        return fail(QStringLiteral("--scheme must be http or https"));
    }
    // The flag is needed besides the range: toInt gives 0 for text such as "80a", and 0 is in
    // range, so a mistyped port would otherwise be taken as "any free".
    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    if (!portOk || port < 0 || port > 65535) {
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    }

    // Everything set from here to Start is in place before the first request can arrive. Apart
    // from the token and the any-token switch, a setter is called only if its option was given,
    // which leaves the server's own defaults alone.
    StandinServer server;
    server.SetToken(token);
    server.SetAcceptAnyToken(parser.isSet(anyTokenOption));
    if (parser.isSet(noCreditOption)) {
        server.SetNoCreditToken(parser.value(noCreditOption));
    }
    if (parser.isSet(stepsOption)) {
        server.SetStepPolls(parser.value(stepsOption).toInt());
    }
    if (parser.isSet(stepMsOption)) {
        server.SetStepMs(parser.value(stepMsOption).toInt());
    }
    if (parser.isSet(chatOption)) {
        server.SetChatTokens(parser.values(chatOption));
    }
    if (parser.isSet(streamMsOption)) {
        // Fields of the plan that are not set here keep the defaults of StreamPlan. Without
        // --stream-ms no plan is passed at all.
        larkspan::standin::StreamPlan plan;
        plan.offered = true;
        plan.tokenMs = parser.value(streamMsOption).toInt();
        server.SetStreamPlan(plan);
    }
    if (parser.isSet(failOption)) {
        server.SetFailTrigger(parser.value(failOption));
    }
    if (parser.isSet(feedbackOption)) {
        server.SetFeedbackAnswer(parser.value(feedbackOption).toUtf8());
    }

    // The text was checked above to be one of two words, so whatever is not "https" is "http"
    // here.
    const Scheme scheme = schemeText == QStringLiteral("https") ? Scheme::Https : Scheme::Http;
    if (!server.Start(scheme, parser.value(certOption), parser.value(hostOption), port)) {
        return fail(server.LastError());
    }
    // This has to follow Start: the answer contains the download address, built from BaseUrl, and
    // with port 0 the real port is known only once the server listens. One option is enough:
    // --update-notice alone goes with the program's own version, and --update-version alone goes
    // with an empty notice.
    if (parser.isSet(updateVersionOption) || parser.isSet(importantOption)) {
        const QString version = parser.isSet(updateVersionOption)
                                    ? parser.value(updateVersionOption)
                                    : QStringLiteral(LARKSPAN_STANDIN_APP_VERSION);
        server.SetCheckAnswer(
            StandinServer::CheckAnswer(version, server.BaseUrl() + QStringLiteral("/download/"),
                                       QStringLiteral("0"), parser.value(importantOption)));
    }

    std::printf("%s\n", qPrintable(server.BaseUrl()));
    // Standard output is buffered in blocks when it is a pipe, and the process now sleeps in
    // sigwait. Without the flush a script waiting for the address would wait until the server
    // ends.
    std::fflush(stdout);

    int signal = 0;
    // Blocks the main thread until one of the two signals comes; no Qt event loop runs here. Which
    // signal it was makes no difference to what follows.
    sigwait(&stopSignals, &signal);
    server.Stop();
    return 0;
}
