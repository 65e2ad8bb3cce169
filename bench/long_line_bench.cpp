// The longest time the window's thread is held while the main window follows a chat
// prediction that ends with one very long line: a succeeded answer of 20 MiB on one
// line, a failure whose "error" is one 10 MB line, a failure nested a million levels
// deep, and for comparison an answer of 1 MiB in short lines. The prediction is served
// by a server on loopback; the window follows it through its job runner, the chat page
// shows it in the answer box and, for an answer, logs it. A zero-interval timer on the
// window's thread marks every turn of the event loop; the figure is the longest gap
// between two marks, from the tick until the box has been filled (goal: 50 ms).

#include "loopback_server.h"
#include "paired_runs.h"
#include "widget_bench_main.h"
#include "window_bench.h"

#include "modes/job_runner.h"
#include "pages/chat_page.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <map>

namespace {

constexpr double kGoalMs = 50;
// The filling of the box is over well within this time after the tick.
constexpr int kSettleMs = 3000;

std::string Prediction(const std::string& id) {
    const std::string head = "{\"id\":\"" + id + "\",\"model\":\"meta/meta-llama-3-8b\",";
    if (id == "answer20MiB")
        return head + "\"output\":[\"" + std::string(20 << 20, 'a') +
               "\"],\"error\":null,\"status\":\"succeeded\"}";
    if (id == "lines1MiB") {
        std::string lines;
        for (int i = 0; lines.size() < (1u << 20); ++i)
            lines += "A line of a long answer, number " + std::to_string(i) + "\\n";
        return head + "\"output\":[\"" + lines + "\"],\"error\":null,\"status\":\"succeeded\"}";
    }
    if (id == "error10MB")
        return head + "\"output\":null,\"error\":\"" + std::string(10'000'000, 'e') +
               "\",\"status\":\"failed\"}";
    // nested a million levels deep
    return head + "\"output\":null,\"error\":" + std::string(1'000'000, '[') +
           std::string(1'000'000, ']') + ",\"status\":\"failed\"}";
}

std::map<std::string, double> longestMs;

void Follow(benchmark::State& state, const std::string& id) {
    // A failure's text can be megabytes long: only its start is printed.
    bench::BenchWindow window(200);
    larkspan::TAppForm& form = *window.form;
    larkspan::JobRunner& runner = form.Runner();
    std::vector<double> stalls;
    for (auto _ : state) {
        form.chatPage->answerBox->clear();
        QCoreApplication::processEvents();
        bench::StallProbe probe;
        runner.Follow(QString::fromStdString(id), larkspan::JobKind::Chat);
        runner.PollTimer()->stop(); // the benchmark ticks by itself
        runner.Tick();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < kSettleMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        stalls.push_back(probe.LongestMs());
        state.SetIterationTime(probe.LongestMs() / 1e3);
    }
    window.StopPrinting();
    if (form.chatPage->answerBox->document()->isEmpty()) {
        state.SkipWithError("the answer box stayed empty");
        return;
    }
    longestMs[id] = bench::Median(stalls);
    state.counters["longest_stall_ms"] = longestMs[id];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("LARKSPAN_MAKER_HOST", "127.0.0.1:9");
    bench::LoopbackServer server;
    if (!server.StartAsApiBase(R"(/v1/predictions/(\w+))", [](const httplib::Request& request,
                                                              httplib::Response& response) {
            response.set_content(Prediction(request.matches[1].str()), "application/json");
        })) {
        std::fprintf(stderr, "long_line_bench: the loopback server did not start\n");
        return 1;
    }
    const std::map<std::string, std::string> cases{
        {"answer20MiB", "a succeeded answer of 20 MiB on one line"},
        {"error10MB", "a failure whose error is one 10 MB line"},
        {"deep1M", "a failure nested a million levels deep"},
        {"lines1MiB", "a succeeded answer of 1 MiB in short lines"}};
    for (const auto& [id, what] : cases) {
        benchmark::RegisterBenchmark(("LongestStall/" + id).c_str(),
                                     [id = id](benchmark::State& state) { Follow(state, id); })
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    const int rc = RunWidgetBenchmarks(
        argc, argv,
        "The longest hold of the window's thread while the window follows a prediction that "
        "ends with a very long line (median of 3):");
    for (const auto& [id, ms] : longestMs)
        bench::ReportGoal("Longest stall, " + cases.at(id) + " <= 50 ms",
                          bench::Format("%.1f ms", ms), ms <= kGoalMs);
    return rc;
}
