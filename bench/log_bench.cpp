// Logging one chat answer with "Save Logs" on, into a day's log of 1, 10 and 50 MB:
// the answer entry is appended to the log view and the day's file is brought up to
// date (TLogView::LogAppendAnswer, then TDailyLogWriter::Save — what the window's
// LogAnswer does). The reference is `cp` of a file holding one entry's bytes, plus a
// data sync of the copy: what appending one entry to a file cannot beat by much.
// They run as interleaved pairs; the goal is judged on the median of the per-pair
// ratios (at most 2x at 10 and 50 MB, and flat in the log's size).
//
// Also measured: the longest time the window's thread goes without running its
// events while an answer is logged, and while the whole file is rewritten (after an
// edit of the log or on a new day) — at most 50 ms.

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
#include <sys/wait.h>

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

struct SizeResult {
    double ratio = 0;
    double answerStallMs = 0;
    double rewriteStallMs = 0;
    double rewriteMs = 0;
};
std::map<int, SizeResult> results;

void LogAnswerVsCopy(benchmark::State& state, int megabytes) {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const QString folder = dir.path();
    const QDate today = QDate::currentDate();
    const QString path = larkspan::DailyLogPath(folder, today);
    larkspan::TLogView view;
    view.resize(800, 600);
    view.show();
    view.SetLines(LogLines(qint64(megabytes) * 1000 * 1000));
    QCoreApplication::processEvents();
    larkspan::TDailyLogWriter writer(view);
    SizeResult result;
    // The first write of the run replaces the file (as after an edit or on a new day).
    const auto rewriteStart = bench::Clock::now();
    result.rewriteStallMs = LongestStallMs([&] { writer.Save(folder, today); });
    result.rewriteMs = bench::SecondsSince(rewriteStart) * 1e3;

    // The reference copies the bytes one entry adds to the file.
    const QString entryFile = dir.filePath(QStringLiteral("entry.txt"));
    const QString copyFile = dir.filePath(QStringLiteral("copy.txt"));
    {
        const qint64 before = QFileInfo(path).size();
        view.LogAppendAnswer(Answer(0));
        writer.Save(folder, today);
        QFile file(path);
        QFile entry(entryFile);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(before) ||
            !entry.open(QIODevice::WriteOnly) || entry.write(file.readAll()) <= 0) {
            state.SkipWithError("cannot prepare the reference entry");
            return;
        }
    }

    int n = 1;
    auto logAnswer = [&]() -> double {
        const auto start = bench::Clock::now();
        try {
            view.LogAppendAnswer(Answer(n++));
            writer.Save(folder, today);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return -1;
        }
        const double seconds = bench::SecondsSince(start);
        // The window repaints before the next answer comes.
        QCoreApplication::processEvents();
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
        if (!pairs.Run(index++, logAnswer, copy))
            break;
    }
    if (pairs.Count() == 0)
        return;
    if (writer.LastWriteKind() != larkspan::TDailyLogWriter::WriteKind::Append ||
        larkspan::JoinLogLines(view.Lines()).toUtf8() != ReadAll(path)) {
        state.SkipWithError("the day's file does not match the log");
        return;
    }
    result.answerStallMs = LongestStallMs([&] { logAnswer(); });
    result.ratio = pairs.MedianTimeRatio();
    results[megabytes] = result;
    bench::PrintPairs("LogAnswer into a " + std::to_string(megabytes) + " MB day's log",
                      "LogAppendAnswer + Save", "cp one entry + sync", pairs);
    std::printf("  %-28s %.1f ms\n  %-28s %.0f ms, longest stall %.1f ms\n",
                "longest stall, answer", result.answerStallMs, "whole-file rewrite",
                result.rewriteMs, result.rewriteStallMs);
    state.counters["ratio"] = result.ratio;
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
    const int rc = RunWidgetBenchmarks(
        argc, argv, "Logging one chat answer into a day's log of 1, 10 and 50 MB:");
    double longestStall = 0;
    for (const auto& [megabytes, r] : results) {
        if (megabytes >= 10)
            bench::ReportGoal("LogAnswer, " + std::to_string(megabytes) +
                                  " MB day's log <= 2x cp of one entry + sync",
                              bench::Format("%.2fx", r.ratio), r.ratio <= kGoalRatio);
        longestStall = std::max({longestStall, r.answerStallMs, r.rewriteStallMs});
        bench::ReportFigure("Whole-file rewrite of a " + std::to_string(megabytes) +
                                " MB day's log (worker)",
                            bench::Format("%.0f ms", r.rewriteMs));
    }
    if (results.count(1) && results.count(50)) {
        const double growth = results[50].ratio / results[1].ratio;
        bench::ReportGoal("LogAnswer flat in the log's size (50 MB against 1 MB)",
                          bench::Format("%.2fx", growth), growth <= kFlatFactor);
    }
    if (!results.empty())
        bench::ReportGoal("LogAnswer: window thread never blocked > 50 ms (answer, rewrite)",
                          bench::Format("%.1f ms", longestStall), longestStall <= kMaxStallMs);
    return rc;
}
