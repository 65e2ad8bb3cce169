// Logging one chat answer with "Save Logs" on, into a day's log of 1, 10 and 50 MB:
// the answer entry is appended to the log view and the day's file is brought up to
// date (TLogView::LogAppendAnswer, then TDailyLogWriter::Save — what the chat page does
// when an answer is complete). The reference is `cp` of a file holding one entry's
// bytes, plus a data sync of the copy: what appending one entry to a file cannot beat
// by much. They run as interleaved pairs; the goal is judged on the median of the
// per-pair ratios (at most 2x at 10 and 50 MB). Flat in the log's size: an answer into
// the 50 MB log against one into the 1 MB log, interleaved, at most 1.5x.
//
// Also measured: the longest time the window's thread goes without running its
// events while an answer is logged, and while an answer after an edit of the log
// rewrites the whole file (as on a new day) — the median over 7 runs of the longest
// stall of each run, at most 50 ms.

#include "paired_runs.h"
#include "process_status.h"
#include "widget_bench_main.h"

#include "log/daily_log_writer.h"
#include "log/log_file.h"
#include "log/log_view.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <memory>
#include <sys/wait.h>
#include <tuple>

namespace {

constexpr double kGoalRatio = 2.0;
// The cost at 50 MB may exceed the cost at 1 MB by this factor and still count as flat.
constexpr double kFlatFactor = 1.5;
constexpr double kMaxStallMs = 50;

// A log of prompt and answer entries, about `bytes` long, with some non-ASCII text.
QStringList LogLines(qint64 bytes) {
    QStringList lines;
    qint64 size = 0;
    int n = 0;
    while (size < bytes) {
        const QString prompt = QStringLiteral("> Question %1: what does a llama eat?").arg(n);
        const QString answer =
            QString::fromUtf8("Llamas graze on grass and hay; caf\u00e9 owners in the Andes say "
                              "they like \u00abfresh\u00bb leaves best. Answer number %1.")
                .arg(n);
        lines << prompt << QString() << answer << answer << QString();
        size += prompt.toUtf8().size() + 2 * answer.toUtf8().size() + 5 * 2;
        ++n;
    }
    return lines;
}

// A chat answer of about 1.5 KB over several lines.
QString Answer(int n) {
    QStringList lines;
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("Answer %1, line %2: llamas are social animals and live in "
                                "herds \u2014 caf\u00e9 au lait.")
                     .arg(n)
                     .arg(i);
    return lines.join(u'\n');
}

// The longest stretch in which the thread ran none of its events while `work` ran:
// a zero-time timer notes each time the event loop gets a turn.
double LongestStallMs(const std::function<void()>& work) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    timer.start(0);
    clock.start();
    work();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return longest / 1e6;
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

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One day's log of a given size: the view holding it, its writer and its folder.
// The logs live from their first use to the end of the program (while the
// application does), so that the comparison of two sizes can use them again.
struct DayLog {
    explicit DayLog(int megabytes) {
        view.resize(800, 600);
        view.show();
        view.SetLines(LogLines(qint64(megabytes) * 1000 * 1000));
        QCoreApplication::processEvents();
    }

    // Logs one answer as the window does; its time in seconds, or -1 (and `error`).
    double LogAnswer(std::string& error) {
        const auto start = bench::Clock::now();
        try {
            view.LogAppendAnswer(Answer(answers++));
            writer.Save(dir.path(), today);
        } catch (const std::exception& e) {
            error = e.what();
            return -1;
        }
        const double seconds = bench::SecondsSince(start);
        // The window repaints before the next answer comes.
        QCoreApplication::processEvents();
        return seconds;
    }

    // An edit at the start of the log (made and taken back): the next write rewrites.
    void EditAtStart() {
        view.insertAt(QStringLiteral("x"), 0, 0);
        view.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 0UL, 1L);
    }

    QString Path() const { return larkspan::DailyLogPath(dir.path(), today); }
    bool FileMatches() const {
        return larkspan::JoinLogLines(view.Lines()).toUtf8() == ReadAll(Path());
    }

    QTemporaryDir dir;
    const QDate today = QDate::currentDate();
    larkspan::TLogView view;
    larkspan::TDailyLogWriter writer{view};
    int answers = 0;
};

std::map<int, std::unique_ptr<DayLog>> dayLogs;

DayLog& DayLogOf(int megabytes) {
    std::unique_ptr<DayLog>& log = dayLogs[megabytes];
    if (!log)
        log = std::make_unique<DayLog>(megabytes);
    return *log;
}

struct SizeResult {
    double ratio = 0;
    double answerStallMs = 0;  // median over runs of the longest stall in each
    double rewriteStallMs = 0; // likewise, for a whole-file rewrite
    double rewriteMs = 0;      // median time of a whole-file rewrite
};
std::map<int, SizeResult> results;
double flatness = 0;

// Medians over a few runs of `work`: its time and the longest stall in it (ms).
// `before`, when given, runs ahead of each run, outside the measurement.
std::pair<double, double> MedianTimeAndStall(const std::function<void()>& work,
                                             const std::function<void()>& before = {}) {
    std::vector<double> times;
    std::vector<double> stalls;
    for (int i = 0; i < bench::PairCount(); ++i) {
        if (before) {
            before();
            QCoreApplication::processEvents();
        }
        const auto start = bench::Clock::now();
        stalls.push_back(LongestStallMs(work));
        times.push_back(bench::SecondsSince(start) * 1e3);
    }
    return {bench::Median(times), bench::Median(stalls)};
}

void LogAnswerVsCopy(benchmark::State& state, int megabytes) {
    DayLog& log = DayLogOf(megabytes);
    SizeResult result;
    std::string error;
    // The first write of the run replaces the file (as after an edit or on a new day).
    log.writer.Save(log.dir.path(), log.today);

    // The reference copies the bytes one entry adds to the file.
    const QString entryFile = log.dir.filePath(QStringLiteral("entry.txt"));
    const QString copyFile = log.dir.filePath(QStringLiteral("copy.txt"));
    {
        const qint64 before = QFileInfo(log.Path()).size();
        log.LogAnswer(error);
        QFile file(log.Path());
        QFile entry(entryFile);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(before) ||
            !entry.open(QIODevice::WriteOnly) || entry.write(file.readAll()) <= 0) {
            state.SkipWithError("cannot prepare the reference entry");
            return;
        }
    }
    auto logAnswer = [&]() -> double {
        const double seconds = log.LogAnswer(error);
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
        if (!pairs.Run(index++, logAnswer, copy)) {
            state.SkipWithError(error.empty() ? "cp failed" : error.c_str());
            break;
        }
    }
    if (pairs.Count() == 0)
        return;
    if (log.writer.LastWriteKind() != larkspan::TDailyLogWriter::WriteKind::Append ||
        !log.FileMatches()) {
        state.SkipWithError("the day's file does not match the log");
        return;
    }
    result.ratio = pairs.MedianTimeRatio();
    result.answerStallMs = MedianTimeAndStall([&] { log.LogAnswer(error); }).second;
    // The user's edit comes first, on its own; the answer after it rewrites the file.
    std::tie(result.rewriteMs, result.rewriteStallMs) =
        MedianTimeAndStall([&] { log.LogAnswer(error); }, [&] { log.EditAtStart(); });
    if (log.writer.LastWriteKind() != larkspan::TDailyLogWriter::WriteKind::Rewrite ||
        !log.FileMatches()) {
        state.SkipWithError("the rewritten day's file does not match the log");
        return;
    }
    results[megabytes] = result;
    bench::PrintPairs("LogAnswer into a " + std::to_string(megabytes) + " MB day's log",
                      "LogAppendAnswer + Save", "cp one entry + sync", pairs);
    std::printf("  %-28s %.1f ms (median of the longest per answer)\n"
                "  %-28s %.0f ms, longest stall %.1f ms (medians)\n",
                "longest stall, answer", result.answerStallMs, "answer after an edit: rewrite",
                result.rewriteMs, result.rewriteStallMs);
    state.counters["ratio"] = result.ratio;
}

// An answer logged into the largest log against one logged into the smallest, as
// interleaved pairs: flat in the log's size means a ratio near 1.
void LargeLogVsSmallLog(benchmark::State& state, int large, int small) {
    DayLog& big = DayLogOf(large);
    DayLog& little = DayLogOf(small);
    std::string error;
    for (DayLog* log : {&big, &little}) {
        log->writer.Save(log->dir.path(), log->today);
        log->LogAnswer(error);
    }
    bench::Pairs pairs;
    int index = 0;
    for (auto _ : state) {
        const bool ok = pairs.Run(
            index++,
            [&] {
                const double seconds = big.LogAnswer(error);
                if (seconds >= 0)
                    state.SetIterationTime(seconds);
                return seconds;
            },
            [&] { return little.LogAnswer(error); });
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
    bench::PrintPairs("LogAnswer, " + std::to_string(large) + " MB log against " +
                          std::to_string(small) + " MB",
                      "large log", "small log", pairs);
}

} // namespace

int main(int argc, char** argv) {
    for (const int megabytes : {1, 10, 50}) {
        benchmark::RegisterBenchmark(
            ("LogAnswer_vs_cp/" + std::to_string(megabytes) + "MB").c_str(),
            [megabytes](benchmark::State& state) { LogAnswerVsCopy(state, megabytes); })
            ->Iterations(bench::PairCount())
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("LogAnswer_50MB_vs_1MB",
                                 [](benchmark::State& state) { LargeLogVsSmallLog(state, 50, 1); })
        ->Iterations(bench::PairCount())
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int rc = RunWidgetBenchmarks(
        argc, argv,
        "Logging one chat answer into a day's log of 1, 10 and 50 MB:", [] { dayLogs.clear(); });
    double longestStall = 0;
    for (const auto& [megabytes, r] : results) {
        if (megabytes >= 10)
            bench::ReportGoal("LogAnswer, " + std::to_string(megabytes) +
                                  " MB day's log <= 2x cp of one entry + sync",
                              bench::Format("%.2fx", r.ratio), r.ratio <= kGoalRatio);
        longestStall = std::max({longestStall, r.answerStallMs, r.rewriteStallMs});
        bench::ReportFigure("Answer after an edit (rewrite), " + std::to_string(megabytes) +
                                " MB day's log (worker)",
                            bench::Format("%.0f ms", r.rewriteMs));
    }
    if (flatness > 0)
        bench::ReportGoal("LogAnswer flat in the log's size (50 MB against 1 MB)",
                          bench::Format("%.2fx", flatness), flatness <= kFlatFactor);
    if (!results.empty())
        bench::ReportGoal("LogAnswer: window thread never blocked > 50 ms (answer, rewrite)",
                          bench::Format("%.1f ms", longestStall), longestStall <= kMaxStallMs);
    return rc;
}
