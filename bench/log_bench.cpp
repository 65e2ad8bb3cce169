// Logging one chat answer with "Save Logs" on, into a day's log of 1, 10 and 50 MB,
// through the real main window: the day's log is loaded at the window's start, a prompt
// is sent with SEND to the stand-in service on loopback (HTTPS), the job runner fetches the
// answer, and the chat page's completion appends the answer entry to the log view and
// brings the day's file up to date. The figure is that completion: from the moment the
// answer is in the answer box to the end of the chat page's handler. The reference is
// `cp` of a file holding the bytes one answer adds to the day's file, plus a data sync
// of the copy: what appending one entry to a file cannot beat by much. They run as
// interleaved pairs; the goal is judged on the median of the per-pair ratios (at most
// 2x at 10 and 50 MB). Flat in the log's size: an answer into the 50 MB log against one
// into the 1 MB log, interleaved, at most 1.5x.
//
// Also measured: the longest time the window's thread goes without running its events
// during a whole answer (SEND to the end of the completion), and during an answer after
// an edit at the start of the log, which rewrites the whole file — the median over the
// runs of the longest stall of each run, at most 50 ms; what one answer hands to write()
// (the process's "wchar"); and the peak memory of a window that loaded a 50 MB day's log
// and logged one answer, in a process of its own (at most 4x the log's size), and the
// same after an answer that rewrote the file.

#include "paired_runs.h"
#include "process_status.h"
#include "widget_bench_main.h"
#include "window_bench.h"
#include "written_bytes.h"

#include "app/main_window.h"
#include "app/token_store.h"
#include "log/log_file.h"
#include "log/log_view.h"
#include "modes/job_runner.h"
#include "pages/api_settings_panel.h"
#include "pages/chat_page.h"
#include "platform/desktop.h"
#include "platform/message_display.h"
#include "standin/standin_server.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

constexpr double kGoalRatio = 2.0;
// The cost at 50 MB may exceed the cost at 1 MB by this factor and still count as flat.
constexpr double kFlatFactor = 1.5;
constexpr double kMaxStallMs = 50;
constexpr double kMaxMemoryFactor = 4.0;
constexpr int kMemoryLogMegabytes = 50;
constexpr int kAnswerTimeoutMs = 60000;
const char kMemoryChild[] = "--memory-child";

// The number of pairs: at least 9 here.
int Pairs() {
    return std::max(bench::PairCount(), 9);
}

// A day's log file of prompt and answer entries in the daily file layout, about
// `bytes` long, with some non-ASCII text.
QByteArray LogBytes(qint64 bytes) {
    QByteArray log;
    log.reserve(bytes + 256);
    for (int n = 0; log.size() < bytes; ++n) {
        const QByteArray answer = "Llamas graze on grass and hay; caf\xC3\xA9 owners in the Andes "
                                  "say they like \xC2\xAB"
                                  "fresh\xC2\xBB leaves best. Answer "
                                  "number " +
                                  QByteArray::number(n) + ".";
        log += "> Question " + QByteArray::number(n) + ": what does a llama eat?\r\n\r\n" + answer +
               "\r\n" + answer + "\r\n\r\n";
    }
    return log;
}

// The stand-in's answer: about 1.5 KB over 12 lines, in pieces as a model writes them.
QStringList AnswerTokens() {
    QStringList tokens;
    for (int i = 0; i < 12; ++i)
        tokens << QStringLiteral("Line %1: llamas are social animals").arg(i)
               << QStringLiteral(" and live in herds \u2014 caf\u00e9 au lait.")
               << QStringLiteral(" They hum when they are content.\n");
    return tokens;
}

quint64 InodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// `cp` of `from` to `to`, then a data sync of the copy; the time in seconds or -1.
double CopyAndSync(const QString& from, const QString& to) {
    const auto start = bench::Clock::now();
    const pid_t pid = bench::Spawn({"cp", from.toStdString(), to.toStdString()});
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    QFile copy(to);
    if (!copy.open(QIODevice::ReadWrite) || ::fdatasync(copy.handle()) != 0)
        return -1;
    return bench::SecondsSince(start);
}

bench::PrintedMessages messages;
bench::NoTokenStore tokenStore;

// A data folder whose settings switch "Save Logs" on, with a log folder that holds
// today's file of `bytes` bytes (none for 0).
struct ClientFolders {
    explicit ClientFolders(qint64 bytes) {
        QDir(data.path()).mkdir(QStringLiteral("logs"));
        QFile settings(QDir(data.path()).filePath(QStringLiteral("settings.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Settings]\r\nLogDirectory=" + LogFolder().toUtf8() + "\r\n");
        QFile log(LogPath());
        if (bytes > 0 && log.open(QIODevice::WriteOnly))
            log.write(LogBytes(bytes));
    }
    QString LogFolder() const { return QDir(data.path()).filePath(QStringLiteral("logs")); }
    QString LogPath() const { return larkspan::DailyLogPath(LogFolder(), QDate::currentDate()); }

    QTemporaryDir data;
};

// The main window, started on a data folder with a day's log of a given size; it lives
// from its first use to the end of the program, so that two sizes can be compared.
class ChatWindow {
public:
    explicit ChatWindow(qint64 logBytes) : folders_(logBytes) {
        form_ = std::make_unique<larkspan::TAppForm>(tokenStore, folders_.data.path());
        form_->resize(1000, 700);
        form_->show();
        form_->apiPanel->tokenField->setText(QString::fromLatin1(bench::kBenchToken));
        larkspan::JobRunner& runner = form_->Runner();
        runner.PollTimer()->setInterval(1);
        // Connected after the chat page: each runs once the page has handled the signal.
        QObject::connect(&runner, &larkspan::JobRunner::outputRead,
                         [this] { answerShown_ = bench::Clock::now(); });
        QObject::connect(&runner, &larkspan::JobRunner::succeeded, [this] {
            completion_ = bench::SecondsSince(answerShown_);
            answered_ = true;
        });
        QCoreApplication::processEvents();
    }

    // Sends a prompt and waits for the answer's completion; its time in seconds, or -1
    // (and `error`).
    double Answer(std::string& error) {
        larkspan::ChatPage& chat = *form_->chatPage;
        chat.promptBox->setPlainText(QStringLiteral("Question %1").arg(++prompts_));
        answered_ = false;
        completion_ = -1;
        const int messagesBefore = messages.count;
        chat.sendButton->click();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (answered_ || messages.count != messagesBefore)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(kAnswerTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        if (!answered_ || messages.count != messagesBefore) {
            error = "the answer did not come, or a message was shown";
            return -1;
        }
        // The window repaints before the next prompt.
        QCoreApplication::processEvents();
        return completion_;
    }

    // An edit at the start of the log (made and taken back): the next answer rewrites.
    void EditAtStart() {
        larkspan::TLogView& view = *form_->chatPage->logView;
        view.insertAt(QStringLiteral("x"), 0, 0);
        view.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 0UL, 1L);
    }

    QString LogPath() const { return folders_.LogPath(); }
    bool FileMatches() const {
        QFile file(LogPath());
        return file.open(QIODevice::ReadOnly) &&
               larkspan::JoinLogLines(form_->chatPage->logView->Lines()).toUtf8() == file.readAll();
    }

private:
    ClientFolders folders_;
    std::unique_ptr<larkspan::TAppForm> form_;
    bench::Clock::time_point answerShown_;
    double completion_ = -1;
    bool answered_ = false;
    int prompts_ = 0;
};

std::map<int, std::unique_ptr<ChatWindow>> windows;

ChatWindow& WindowWithLog(int megabytes) {
    std::unique_ptr<ChatWindow>& window = windows[megabytes];
    if (!window)
        window = std::make_unique<ChatWindow>(qint64(megabytes) * 1000 * 1000);
    return *window;
}

struct SizeResult {
    double ratio = 0;
    double answerStallMs = 0;  // median over runs of the longest stall in each
    double rewriteStallMs = 0; // likewise, for an answer that rewrites the whole file
    double rewriteMs = 0;      // median completion of such an answer
    double writtenKb = 0;      // median of what one answer hands to write()
    bool inodeKept = false;
};
std::map<int, SizeResult> results;
double flatness = 0;

void LogAnswerVsCopy(benchmark::State& state, int megabytes) {
    ChatWindow& window = WindowWithLog(megabytes);
    SizeResult result;
    std::string error;
    QTemporaryDir scratch;
    const QString entryFile = scratch.filePath(QStringLiteral("entry.txt"));
    const QString copyFile = scratch.filePath(QStringLiteral("copy.txt"));
    // The reference copies the bytes that one answer adds to the day's file.
    const quint64 inode = InodeOf(window.LogPath());
    {
        const qint64 before = QFileInfo(window.LogPath()).size();
        if (window.Answer(error) < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        QFile file(window.LogPath());
        QFile entry(entryFile);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(before) ||
            !entry.open(QIODevice::WriteOnly) || entry.write(file.readAll()) <= 0) {
            state.SkipWithError("cannot prepare the reference entry");
            return;
        }
    }
    auto answer = [&]() -> double {
        const double seconds = window.Answer(error);
        if (seconds >= 0)
            state.SetIterationTime(seconds);
        return seconds;
    };
    auto copy = [&]() -> double {
        QFile::remove(copyFile);
        return CopyAndSync(entryFile, copyFile);
    };
    bench::Pairs pairs;
    int index = 0;
    for (auto _ : state) {
        if (!pairs.Run(index++, answer, copy)) {
            state.SkipWithError(error.empty() ? "cp failed" : error.c_str());
            break;
        }
    }
    if (pairs.Count() == 0)
        return;
    result.inodeKept = InodeOf(window.LogPath()) == inode;
    result.ratio = pairs.MedianTimeRatio();
    std::vector<double> stalls;
    std::vector<double> written;
    for (int i = 0; i < Pairs(); ++i) {
        const qint64 before = larkspan::test::BytesWrittenByThisProcess();
        stalls.push_back(bench::LongestStallMs([&] { window.Answer(error); }));
        written.push_back((larkspan::test::BytesWrittenByThisProcess() - before) / 1024.0);
    }
    result.answerStallMs = bench::Median(stalls);
    result.writtenKb = bench::Median(written);
    if (!window.FileMatches()) {
        state.SkipWithError("the day's file does not match the log");
        return;
    }
    // The user's edit comes first, on its own; the answer after it rewrites the file.
    std::vector<double> rewrites;
    std::vector<double> rewriteStalls;
    for (int i = 0; i < Pairs(); ++i) {
        window.EditAtStart();
        QCoreApplication::processEvents();
        double seconds = -1;
        rewriteStalls.push_back(bench::LongestStallMs([&] { seconds = window.Answer(error); }));
        rewrites.push_back(seconds * 1e3);
    }
    result.rewriteMs = bench::Median(rewrites);
    result.rewriteStallMs = bench::Median(rewriteStalls);
    if (!window.FileMatches()) {
        state.SkipWithError("the rewritten day's file does not match the log");
        return;
    }
    results[megabytes] = result;
    bench::PrintPairs("Answer into a " + std::to_string(megabytes) + " MB day's log",
                      "chat page completion", "cp one entry + sync", pairs);
    std::printf("  %-28s %.1f ms (median of the longest per answer, SEND to the end)\n"
                "  %-28s %.1f KiB (median), day's file %s\n"
                "  %-28s %.0f ms, longest stall %.1f ms (medians)\n",
                "longest stall, answer", result.answerStallMs, "written per answer",
                result.writtenKb, result.inodeKept ? "kept (same inode)" : "REPLACED",
                "answer after an edit: rewrite", result.rewriteMs, result.rewriteStallMs);
    state.counters["ratio"] = result.ratio;
}

// An answer logged into the largest log against one logged into the smallest, as
// interleaved pairs: flat in the log's size means a ratio near 1.
void LargeLogVsSmallLog(benchmark::State& state, int large, int small) {
    ChatWindow& big = WindowWithLog(large);
    ChatWindow& little = WindowWithLog(small);
    std::string error;
    bench::Pairs pairs;
    int index = 0;
    for (auto _ : state) {
        const bool ok = pairs.Run(
            index++,
            [&] {
                const double seconds = big.Answer(error);
                if (seconds >= 0)
                    state.SetIterationTime(seconds);
                return seconds;
            },
            [&] { return little.Answer(error); });
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    if (pairs.Count() == 0 || !big.FileMatches() || !little.FileMatches()) {
        state.SkipWithError("a day's file does not match its log");
        return;
    }
    flatness = pairs.MedianTimeRatio();
    bench::PrintPairs("Answer, " + std::to_string(large) + " MB log against " +
                          std::to_string(small) + " MB",
                      "large log", "small log", pairs);
}

// Sends the prompt box's text in `form` and waits for the answer; true when it came
// without a message.
bool AnswerIn(larkspan::TAppForm& form) {
    bool answered = false;
    const QMetaObject::Connection done =
        QObject::connect(&form.Runner(), &larkspan::JobRunner::succeeded, [&] { answered = true; });
    const int messagesBefore = messages.count;
    form.chatPage->sendButton->click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (answered || messages.count != messagesBefore)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(kAnswerTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(done);
    QCoreApplication::processEvents();
    return answered && messages.count == messagesBefore;
}

// In a process of its own: a window that loads the day's log of the folder at start and
// logs one answer, then one after an edit at the log's start (which rewrites the file).
// Prints the peak resident size in kB after the load, the answer and the rewrite.
int MemoryChild(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    larkspan::Desktop().messages = &messages;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    auto form = std::make_unique<larkspan::TAppForm>(tokenStore, folder);
    form->show();
    QCoreApplication::processEvents();
    const long loadedKb = bench::StatusKb("VmHWM");
    form->apiPanel->tokenField->setText(QString::fromLatin1(bench::kBenchToken));
    form->Runner().PollTimer()->setInterval(1);
    const bool answered = AnswerIn(*form);
    const long answerKb = bench::StatusKb("VmHWM");
    larkspan::TLogView& view = *form->chatPage->logView;
    view.insertAt(QStringLiteral("x"), 0, 0);
    view.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 0UL, 1L);
    const bool rewritten = AnswerIn(*form);
    std::printf("%ld %ld %ld %d\n", loadedKb, answerKb, bench::StatusKb("VmHWM"),
                answered && rewritten ? 1 : 0);
    return 0;
}

struct Memory {
    long loadedKb = -1;  // peak once the window has loaded the log
    long peakKb = -1;    // peak after one answer
    long rewriteKb = -1; // peak after an answer that rewrote the file
    bool answered = false;
};

Memory MeasureWindowMemory(qint64 logBytes) {
    ClientFolders folders(logBytes);
    QTemporaryDir scratch;
    const QString out = scratch.filePath(QStringLiteral("out.txt"));
    QFile output(out);
    Memory memory;
    if (!output.open(QIODevice::WriteOnly))
        return memory;
    const pid_t pid = bench::Spawn(
        {"/proc/self/exe", kMemoryChild, folders.data.path().toStdString()}, output.handle());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return memory;
    QFile result(out);
    if (!result.open(QIODevice::ReadOnly))
        return memory;
    const QList<QByteArray> figures = result.readAll().trimmed().split(' ');
    if (figures.size() == 4) {
        memory.loadedKb = figures[0].toLong();
        memory.peakKb = figures[1].toLong();
        memory.rewriteKb = figures[2].toLong();
        memory.answered = figures[3] == "1";
    }
    return memory;
}

} // namespace

int main(int argc, char** argv) {
    // The update check a second after the window opens goes to a closed loopback port.
    qputenv("LARKSPAN_MAKER_HOST", "127.0.0.1:9");
    if (argc == 3 && std::strcmp(argv[1], kMemoryChild) == 0)
        return MemoryChild(argc, argv);
    larkspan::standin::StandinServer server;
    server.SetToken(QString::fromLatin1(bench::kBenchToken));
    server.SetStepMs(0);
    server.SetChatTokens(AnswerTokens());
    // Over HTTPS with the test CA, as the window's default chat model addresses it.
    qputenv("LARKSPAN_CA_FILE", QByteArray(LARKSPAN_TEST_CERT_DIR) + "/ca.pem");
    if (!server.Start(larkspan::standin::Scheme::Https, QStringLiteral(LARKSPAN_TEST_CERT_DIR))) {
        std::fprintf(stderr, "log_bench: the stand-in did not start: %s\n",
                     qPrintable(server.LastError()));
        return 1;
    }
    qputenv("LARKSPAN_API_BASE", server.BaseUrl().toUtf8());
    larkspan::Desktop().messages = &messages;
    for (const int megabytes : {1, 10, 50}) {
        benchmark::RegisterBenchmark(
            ("Answer_vs_cp/" + std::to_string(megabytes) + "MB").c_str(),
            [megabytes](benchmark::State& state) { LogAnswerVsCopy(state, megabytes); })
            ->Iterations(Pairs())
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Answer_50MB_vs_1MB",
                                 [](benchmark::State& state) { LargeLogVsSmallLog(state, 50, 1); })
        ->Iterations(Pairs())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    Memory withLog;
    Memory withoutLog;
    const int rc = RunWidgetBenchmarks(
        argc, argv,
        "Logging one chat answer through the main window into a day's log of 1, 10 and 50 MB:",
        [&] {
            windows.clear();
            withoutLog = MeasureWindowMemory(0);
            withLog = MeasureWindowMemory(qint64(kMemoryLogMegabytes) * 1000 * 1000);
        });
    double longestStall = 0;
    for (const auto& [megabytes, r] : results) {
        if (megabytes >= 10)
            bench::ReportGoal("Answer, " + std::to_string(megabytes) +
                                  " MB day's log <= 2x cp of one entry + sync",
                              bench::Format("%.2fx", r.ratio), r.ratio <= kGoalRatio);
        longestStall = std::max({longestStall, r.answerStallMs, r.rewriteStallMs});
        bench::ReportFigure("Answer, " + std::to_string(megabytes) +
                                " MB day's log: written per answer" +
                                (r.inodeKept ? " (file kept)" : " (file REPLACED)"),
                            bench::Format("%.1f KiB", r.writtenKb));
        bench::ReportFigure("Answer after an edit (rewrite), " + std::to_string(megabytes) +
                                " MB day's log (worker)",
                            bench::Format("%.0f ms", r.rewriteMs));
    }
    if (flatness > 0)
        bench::ReportGoal("Answer flat in the log's size (50 MB against 1 MB)",
                          bench::Format("%.2fx", flatness), flatness <= kFlatFactor);
    if (!results.empty())
        bench::ReportGoal("Answer: window thread never blocked > 50 ms (answer, rewrite)",
                          bench::Format("%.1f ms", longestStall), longestStall <= kMaxStallMs);
    if (withLog.answered && withLog.peakKb > 0) {
        const double factor = withLog.peakKb * 1024.0 / (kMemoryLogMegabytes * 1e6);
        bench::ReportGoal("Window's peak memory, 50 MB day's log and one answer <= 4x the log",
                          bench::Format("%.0f MB", withLog.peakKb / 1024.0) +
                              bench::Format(" = %.2fx", factor),
                          factor <= kMaxMemoryFactor);
        bench::ReportFigure("  the same once the log is loaded, before the answer",
                            bench::Format("%.0f MB", withLog.loadedKb / 1024.0));
        bench::ReportFigure("  the same after an answer that rewrote the file",
                            bench::Format("%.0f MB", withLog.rewriteKb / 1024.0));
        if (withoutLog.peakKb > 0)
            bench::ReportFigure("  the window's peak without a day's log, one answer",
                                bench::Format("%.0f MB", withoutLog.peakKb / 1024.0));
    } else {
        bench::ReportGoal("Window's peak memory, 50 MB day's log and one answer <= 4x the log",
                          "the window did not answer", false);
    }
    return rc;
}
