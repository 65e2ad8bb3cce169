// The longest time the window's thread is held while the main window follows a chat
// prediction that ends with one very long line: a succeeded answer of 20 MiB on one
// line, a failure whose "error" is one 10 MB line, a failure nested a million levels
// deep, and for comparison an answer of 1 MiB in short lines. The prediction is served
// by a server on loopback; the window follows it through its job runner, the chat page
// shows it in the answer box and, for an answer, logs it. A zero-interval timer on the
// window's thread marks every turn of the event loop; the figure is the longest gap
// between two marks, from the tick until the box has been filled (goal: 50 ms). Every
// run starts from an empty answer box and an empty log. After the 20 MiB answer the
// Conversation Log tab, which then holds the line, is shown and painted: the longest
// gap from switching to it until it has settled is a figure of its own.

#include "loopback_server.h"
#include "paired_runs.h"
#include "widget_bench_main.h"
#include "window_bench.h"

#include "log/log_view.h"
#include "modes/job_runner.h"
#include "pages/chat_page.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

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

// The cases, each as the id the server answers for and what it is.
const std::vector<std::pair<std::string, std::string>> kCases{
    {"answer20MiB", "a succeeded answer of 20 MiB on one line"},
    {"error10MB", "a failure whose error is one 10 MB line"},
    {"deep1M", "a failure nested a million levels deep"},
    {"lines1MiB", "a succeeded answer of 1 MiB in short lines"}};

// The figure of showing the Conversation Log tab after the 20 MiB answer.
const std::string kLogTab = "logTab20MiB";
const std::string kLogTabWhat = "the Conversation Log tab shown with the 20 MiB line";
// Showing the tab and painting it are over well within this time.
constexpr int kPaintSettleMs = 1500;

std::map<std::string, double> longestMs;

// Counts the paint events of the object it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// One follow of `id` from the tick until the box has been filled; the longest stall.
double FollowOnce(larkspan::TAppForm& form, const std::string& id) {
    larkspan::JobRunner& runner = form.Runner();
    // Every run starts from an empty box and an empty log.
    form.chatPage->answerBox->clear();
    form.chatPage->logView->clear();
    QCoreApplication::processEvents();
    bench::StallProbe probe;
    runner.Follow(QString::fromStdString(id), larkspan::JobKind::Chat);
    runner.PollTimer()->stop(); // the benchmark ticks by itself
    runner.Tick();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < kSettleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return probe.LongestMs();
}

// The Conversation Log tab shown until it has been painted and has settled; the longest
// stall, or a negative figure when the log was never painted. The chat page is shown
// again afterwards.
double ShowLogTabOnce(larkspan::TAppForm& form) {
    PaintCounter counter;
    form.chatPage->logView->viewport()->installEventFilter(&counter);
    double longest = 0;
    {
        bench::StallProbe probe;
        form.pageStack->setCurrentWidget(form.chatPage->logTab);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < kPaintSettleMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        longest = probe.LongestMs();
    }
    form.chatPage->logView->viewport()->removeEventFilter(&counter);
    form.pageStack->setCurrentWidget(form.chatPage);
    QCoreApplication::processEvents();
    return counter.paints > 0 ? longest : -1;
}

// The cases run in turn, round after round (at least 9 rounds), so that a busy spell of
// the machine falls on all of them alike; each case's figure is the median of its runs.
void FollowInTurn(benchmark::State& state) {
    // A failure's text can be megabytes long: only its start is printed.
    bench::BenchWindow window(200);
    larkspan::TAppForm& form = *window.form;
    const int rounds = std::max(9, bench::PairCount());
    std::map<std::string, std::vector<double>> stalls;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round)
            for (const auto& [id, what] : kCases) {
                stalls[id].push_back(FollowOnce(form, id));
                if (form.chatPage->answerBox->document()->isEmpty()) {
                    state.SkipWithError("the answer box stayed empty");
                    return;
                }
                if (id != "answer20MiB")
                    continue;
                stalls[kLogTab].push_back(ShowLogTabOnce(form));
                if (stalls[kLogTab].back() < 0) {
                    state.SkipWithError("the Conversation Log was never painted");
                    return;
                }
            }
        state.SetIterationTime(0);
    }
    window.StopPrinting();
    for (const auto& [id, runs] : stalls) {
        longestMs[id] = bench::Median(runs);
        state.counters[id + "_ms"] = longestMs[id];
    }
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
    benchmark::RegisterBenchmark("LongestStall/InTurn", FollowInTurn)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int rc = RunWidgetBenchmarks(
        argc, argv,
        "The longest hold of the window's thread while the window follows a prediction that "
        "ends with a very long line (the cases in turn, median of at least 9 runs each):");
    std::vector<std::pair<std::string, std::string>> figures = kCases;
    figures.emplace_back(kLogTab, kLogTabWhat);
    for (const auto& [id, what] : figures)
        if (longestMs.count(id))
            bench::ReportGoal("Longest stall, " + what + " <= 50 ms",
                              bench::Format("%.1f ms", longestMs[id]), longestMs[id] <= kGoalMs);
    return rc;
}
