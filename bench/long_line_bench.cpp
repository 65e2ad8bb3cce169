// The longest time the window's thread is held while the main window follows a chat
// prediction that ends with one very long line: a succeeded answer of 20 MiB on one
// line, a failure whose "error" is one 10 MB line, a failure nested a million levels
// deep, and for comparison an answer of 1 MiB in short lines. The prediction is served
// by a server on loopback; the window follows it through its job runner, the chat page
// shows it in the answer box and, for an answer, logs it. A zero-interval timer on the
// window's thread marks every turn of the event loop; the figure is the longest gap
// between two marks, from the tick until the box has been filled (goal: 50 ms).

#include "paired_runs.h"
#include "widget_bench_main.h"

#include "app/main_window.h"
#include "app/token_store.h"
#include "modes/job_runner.h"
#include "pages/api_settings_panel.h"
#include "pages/chat_page.h"
#include "platform/desktop.h"
#include "platform/message_display.h"

#include <benchmark/benchmark.h>

#include <httplib.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <thread>

namespace {

constexpr double kGoalMs = 50;
const char kToken[] = "r8_bench_token";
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

class PredictionServer {
public:
    bool Start() {
        server_.Get(R"(/v1/predictions/(\w+))",
                    [](const httplib::Request& request, httplib::Response& response) {
                        response.set_content(Prediction(request.matches[1].str()),
                                             "application/json");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            return false;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 1000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return server_.is_running();
    }
    ~PredictionServer() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    int Port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

class NoTokenStore : public larkspan::TokenStore {
public:
    Result Read(QString&, QString&) override { return Result::NotFound; }
    Result Write(const QString&, QString&) override { return Result::Ok; }
    Result Remove(QString&) override { return Result::Ok; }
};

class PrintedMessages : public larkspan::MessageDisplay {
public:
    void ShowMessage(const QString& text, const QString& caption, Icon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text.left(200)));
    }
};

std::map<std::string, double> longestMs;

// Marks every turn of the event loop and keeps the longest gap between two marks.
class StallProbe {
public:
    StallProbe() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
        clock_.start();
        timer_.start();
    }
    double LongestMs() const { return double(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void Follow(benchmark::State& state, const std::string& id) {
    QTemporaryDir dataDir;
    qputenv("LARKSPAN_DATA_DIR", dataDir.path().toUtf8());
    PrintedMessages messages;
    larkspan::Desktop().messages = &messages;
    NoTokenStore store;
    larkspan::TAppForm form(store);
    form.resize(1000, 700);
    form.show();
    form.apiPanel->tokenField->setText(QString::fromLatin1(kToken));
    QCoreApplication::processEvents();
    larkspan::JobRunner& runner = form.Runner();
    std::vector<double> stalls;
    for (auto _ : state) {
        form.chatPage->answerBox->clear();
        QCoreApplication::processEvents();
        StallProbe probe;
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
    larkspan::Desktop().messages = nullptr;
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
    PredictionServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "long_line_bench: the loopback server did not start\n");
        return 1;
    }
    qputenv("LARKSPAN_API_BASE", "http://127.0.0.1:" + QByteArray::number(server.Port()));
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
