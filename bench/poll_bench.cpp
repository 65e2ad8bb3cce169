// One poll tick of a chat prediction whose output has grown to 1k, 4k, 16k and 64k
// tokens, through the real main window: its job runner fetches the prediction from a
// server on loopback and reads the status and the output, the chat page updates the
// answer box, and the window repaints. Before each measured tick the box already shows the answer
// less its last 8 tokens (the output only grew, as while a model writes).
//
// The fetch is not the tick's own work: each measured tick is paired with a fetch of
// the same prediction through the window's own client and transport, interleaved, and
// the figure is the median of the per-pair differences (goal: at most 5 ms at 16k and
// 64k tokens). Beside it, the same difference in CPU time of the window's thread: on a
// machine that others load heavily, it shows the tick's own work without the waits.

#include "loopback_server.h"
#include "paired_runs.h"
#include "widget_bench_main.h"
#include "window_bench.h"

#include "modes/job_runner.h"
#include "pages/chat_page.h"

#include <benchmark/benchmark.h>

#include <QPlainTextEdit>

#include <map>
#include <time.h>

namespace {

constexpr int kGrowthTokens = 8;
constexpr double kGoalMs = 5;

// A prediction as the service reports it while a language model writes: an array of
// short text pieces, some with line breaks and escapes.
std::string PredictionJson(int tokens) {
    std::string json =
        "{\"id\":\"tok" + std::to_string(tokens) +
        "\",\"model\":\"meta/meta-llama-3-8b\",\"version\":\"dp-a557b7387b4940df25b23f779dc534c4"
        "\",\"input\":{\"prompt\":\"Tell a long story\"},\"logs\":\"\",\"output\":[";
    const char* pieces[] = {"Once",   " upon",   " a",       " time",          ",",
                            " there", " was",    " a",       " \\\"llama\\\"", ".\\n",
                            "It",     " grazed", " quietly", "\\n\\n"};
    for (int i = 0; i < tokens; ++i) {
        if (i > 0)
            json += ',';
        json += '"';
        json += pieces[i % std::size(pieces)];
        json += '"';
    }
    json += "],\"data_removed\":false,\"error\":null,\"status\":\"processing\",\"created_at\":"
            "\"2024-10-04T18:07:33.396Z\",\"urls\":{\"get\":\"https://api.example.test/v1/"
            "predictions/tok" +
            std::to_string(tokens) + "\"}}";
    return json;
}

std::map<int, double> tickMs;
std::map<int, double> tickCpuMs;

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void PollTick(benchmark::State& state, int tokens) {
    bench::BenchWindow window;
    const bench::PrintedMessages& messages = window.messages;
    larkspan::TAppForm& form = *window.form;
    larkspan::JobRunner& runner = form.Runner();
    const QString id = QStringLiteral("tok%1").arg(tokens);
    auto tickAt = [&runner](int count) {
        runner.Follow(QStringLiteral("tok%1").arg(count), larkspan::JobKind::Chat);
        runner.PollTimer()->stop(); // the benchmark ticks by itself
        runner.Tick();
        // The window repaints the box before the next tick.
        QCoreApplication::processEvents();
    };
    std::vector<double> tickCpu;
    std::vector<double> fetchCpu;
    auto tick = [&]() -> double {
        tickAt(tokens - kGrowthTokens);
        const double cpuStart = ThreadCpuSeconds();
        const auto start = bench::Clock::now();
        tickAt(tokens);
        const double seconds = bench::SecondsSince(start);
        tickCpu.push_back(ThreadCpuSeconds() - cpuStart);
        state.SetIterationTime(seconds);
        return messages.count == 0 ? seconds : -1;
    };
    auto fetch = [&]() -> double {
        const double cpuStart = ThreadCpuSeconds();
        const auto start = bench::Clock::now();
        const QString raw =
            runner.Client().FetchPrediction(QString::fromLatin1(bench::kBenchToken), id);
        QCoreApplication::processEvents();
        const double seconds = bench::SecondsSince(start);
        fetchCpu.push_back(ThreadCpuSeconds() - cpuStart);
        return raw.startsWith(u'{') ? seconds : -1;
    };
    bench::Pairs pairs;
    int index = 0;
    for (auto _ : state) {
        if (!pairs.Run(index++, tick, fetch)) {
            state.SkipWithError("the tick or the fetch failed");
            break;
        }
    }
    window.StopPrinting();
    runner.PollTimer()->stop();
    if (pairs.Count() == 0 || form.chatPage->answerBox->toPlainText().isEmpty()) {
        state.SkipWithError("the answer box stayed empty");
        return;
    }
    const double ms = pairs.MedianDifference() * 1e3;
    tickMs[tokens] = ms;
    bench::PrintPairs("Poll tick at " + std::to_string(tokens) + " tokens", "tick (with fetch)",
                      "fetch alone", pairs);
    std::printf("  %-28s %.2f ms\n", "median of tick - fetch", ms);
    std::vector<double> cpuDifferences;
    for (size_t i = 0; i < std::min(tickCpu.size(), fetchCpu.size()); ++i)
        cpuDifferences.push_back(tickCpu[i] - fetchCpu[i]);
    tickCpuMs[tokens] = bench::Median(cpuDifferences) * 1e3;
    std::printf("  %-28s %.2f ms\n", "  the same in CPU time", tickCpuMs[tokens]);
    state.counters["tick_ms"] = ms;
}

} // namespace

int main(int argc, char** argv) {
    // The update check a second after the window opens goes to a closed loopback port.
    qputenv("LARKSPAN_MAKER_HOST", "127.0.0.1:9");
    // Serves /v1/predictions/tok<N>: the prediction with N output tokens.
    bench::LoopbackServer server;
    if (!server.StartAsApiBase(R"(/v1/predictions/tok(\d+))",
                               [](const httplib::Request& request, httplib::Response& response) {
                                   const int tokens = std::stoi(request.matches[1].str());
                                   response.set_content(PredictionJson(tokens), "application/json");
                               })) {
        std::fprintf(stderr, "poll_bench: the loopback server did not start\n");
        return 1;
    }
    for (const int tokens : {1024, 4096, 16384, 65536}) {
        benchmark::RegisterBenchmark(("PollTick/" + std::to_string(tokens) + "tokens").c_str(),
                                     [tokens](benchmark::State& state) { PollTick(state, tokens); })
            ->Iterations(bench::PairCount())
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    const int rc = RunWidgetBenchmarks(
        argc, argv,
        "One poll tick of a chat answer through the main window (fetch, status, answer box, "
        "repaint), the fetch taken out:");
    for (const auto& [tokens, ms] : tickMs) {
        const std::string what =
            "Poll tick at " + std::to_string(tokens / 1024) + "k tokens (output grew)";
        if (tokens >= 16384)
            bench::ReportGoal(what + " <= 5 ms", bench::Format("%.2f ms", ms), ms <= kGoalMs);
        else
            bench::ReportFigure(what, bench::Format("%.2f ms", ms));
        bench::ReportFigure(what + ", window thread's CPU time",
                            bench::Format("%.2f ms", tickCpuMs[tokens]));
    }
    return rc;
}
