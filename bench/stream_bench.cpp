// Answers shown as they are written, measured against a bare libcurl reader of the same
// kind of stream in the same run (interleaved pairs):
//  - latency: from the server writing an output event to its text being in the chat
//    answer box of the real main window (20 tokens, one every 50 ms), against the time
//    to the bare reader's write callback;
//  - load: 200 tokens a second with a line break every 40 tokens for
//    LARKSPAN_BENCH_STREAM_SECONDS seconds (default 20): the longest hold of the
//    window's thread and the client's CPU time per second of wall time, beside the bare
//    reader's CPU.
// The server runs in a process of its own (stream_server.h). The window's thread is
// watched by a 4 ms timer: a hold shows as a late firing (the gap less 4 ms); its own
// cost counts in the window's CPU.

#include "hold_trace.h"
#include "paired_runs.h"
#include "stream_server.h"
#include "widget_bench_main.h"
#include "window_bench.h"

#include "modes/job_runner.h"
#include "pages/chat_page.h"

#include <curl/curl.h>

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <ctime>

namespace {

// Points into memory shared with the server's process, which stores the times that LatencyMs
// reads. main sets it before the fork, so the pointer holds in both processes.
bench::StreamClock* streamClock = nullptr;
std::string apiBase;

// User and system time of all threads of this process. The server is a child process, and
// RUSAGE_SELF leaves children out, so its work does not enter the figure.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server's stamp and this reading both come from the steady clock, which on Linux is one clock
// for the whole machine, so they can be subtracted across processes. `n` counts from 1, and event
// n must have been written already.
double LatencyMs(int n) {
    return double(bench::NowNs() - streamClock->writtenNs[n].load()) / 1e6;
}

struct Run {
    std::vector<double> latenciesMs;
    double cpuPercent = 0;
    double longestHoldMs = 0;
    double holdWhileStreamingMs = 0; // until the last token was in the box
    double longestBusyMs = 0;        // the thread's own CPU time between two turns
    bool ok = false;
};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Fires every kProbeMs; the longest lateness is the longest hold of the thread. Beside
// it, the most CPU time the thread spent between two firings: what the program itself
// held it for, on a machine where other processes also delay the thread.
class LateTimerProbe {
public:
    static constexpr int kProbeMs = 4;
    explicit LateTimerProbe(bench::HoldTrace& trace) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kProbeMs);
        runClock_.start();
        // The slot uses the probe and the trace by address: the probe must stay where it is and
        // the trace must outlive it, which is why RunWindow declares the trace first. The clock
        // restarts before the tracing, so the cost of tracing falls into the next gap.
        QObject::connect(&timer_, &QTimer::timeout, [this, &trace] {
            const qint64 gap = clock_.nsecsElapsed();
            longest_ = std::max(longest_, gap);
            clock_.restart();
            trace.Fired(double(runClock_.nsecsElapsed()) / 1e6, double(gap) / 1e6 - kProbeMs);
            const double cpu = ThreadCpuMs();
            longestCpuMs_ = std::max(longestCpuMs_, cpu - lastCpuMs_);
            lastCpuMs_ = cpu;
        });
        // Both baselines are taken just before the timer starts. With lastCpuMs_ left at 0, the
        // first firing would report all the CPU time the thread had used since it began.
        clock_.start();
        lastCpuMs_ = ThreadCpuMs();
        timer_.start();
    }
    // A gap of 21 ms between two firings is a hold of 17 ms. Before the first firing the
    // subtraction gives -4, hence the floor at 0.
    double LongestHoldMs() const { return std::max(0.0, double(longest_) / 1e6 - kProbeMs); }
    double LongestBusyMs() const { return longestCpuMs_; }
    double RunMs() const { return double(runClock_.nsecsElapsed()) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    QElapsedTimer runClock_;
    qint64 longest_ = 0;
    double lastCpuMs_ = 0;
    double longestCpuMs_ = 0;
};

Run RunWindow(bench::BenchWindow& window, const bench::StreamPlan& plan) {
    larkspan::TAppForm& form = *window.form;
    QPlainTextEdit* box = form.chatPage->answerBox;
    // ends[n] is the length of the answer once token n is in it: " w1" and " w2" give 3 and 6. The
    // length of the text alone then tells which tokens have arrived.
    std::vector<qsizetype> ends(size_t(plan.tokens) + 1, 0);
    for (int n = 1; n <= plan.tokens; ++n)
        ends[size_t(n)] = ends[size_t(n) - 1] + qsizetype(plan.Token(n).size());
    // Text left from the previous run could already reach the expected lengths, and events still
    // queued would otherwise be handled inside the measured time.
    box->clear();
    QCoreApplication::processEvents();
    Run run;
    int next = 1;
    double cpuAtEnd = 0;
    double wallAtEnd = 0;
    bench::HoldTrace trace;
    LateTimerProbe probe(trace);
    bool polling = false;
    QTimer pollWatch; // notes when a poll's request begins and ends, at the probe's pace
    pollWatch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pollWatch, &QTimer::timeout, [&] {
        if (form.Runner().PollWaiting() != polling) {
            polling = !polling;
            trace.Mark(probe.RunMs(), polling ? QStringLiteral("poll+") : QStringLiteral("poll-"));
        }
    });
    if (trace.On())
        pollWatch.start(LateTimerProbe::kProbeMs);
    const QMetaObject::Connection statusWatch =
        QObject::connect(&form.Runner(), &larkspan::JobRunner::statusText,
                         [&](const QString& text) { trace.Mark(probe.RunMs(), text); });
    // Qt calls slots in the order of their connection, so this mark follows the work of slots
    // connected to the timer earlier.
    const QMetaObject::Connection tickWatch =
        QObject::connect(form.Runner().PollTimer(), &QTimer::timeout,
                         [&] { trace.Mark(probe.RunMs(), QStringLiteral("tick-end")); });
    double holdWhileStreaming = 0;
    const double cpuAtStart = CpuSeconds();
    const auto wallStart = bench::Clock::now();
    const QMetaObject::Connection watch =
        QObject::connect(box->document(), &QTextDocument::contentsChanged, [&] {
            trace.Appended();
            // characterCount includes the document's closing paragraph separator, which is not
            // part of the answer. One change can bring several tokens: a length going from 3 to 9
            // records tokens 2 and 3, each against its own write time.
            const qsizetype length = box->document()->characterCount() - 1;
            while (next <= plan.tokens && length >= ends[size_t(next)])
                run.latenciesMs.push_back(LatencyMs(next++));
            // cpuAtEnd also serves as the sign that the end was noted, so later changes to the
            // text leave these three values alone. The CPU share therefore covers the time up to
            // the last token, without the wait that follows it.
            if (next > plan.tokens && cpuAtEnd == 0) {
                cpuAtEnd = CpuSeconds();
                holdWhileStreaming = probe.LongestHoldMs();
                wallAtEnd = bench::SecondsSince(wallStart);
            }
        });
    form.chatPage->promptBox->setPlainText(QString::fromStdString(plan.Prompt()));
    form.chatPage->sendButton->click();
    QEventLoop loop;
    QTimer check;
    QElapsedTimer limit;
    limit.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        // The run continues after the last token until polling stops, so work done while the
        // answer is finished still counts in longestHoldMs. If that never happens, the planned
        // length plus 15 s ends it: 20 * 50 + 15000 ms is 16 s for the latency plan.
        const bool done = next > plan.tokens && !form.Runner().PollTimer()->isActive();
        if (done || limit.elapsed() > qint64(plan.tokens) * plan.ms + 15000)
            loop.quit();
    });
    check.start(50);
    loop.exec();
    // The box and the runner belong to the window, which is used again for the next run, while
    // these lambdas refer to locals of this one. A connection left in place would write to
    // variables that no longer exist.
    QObject::disconnect(watch);
    QObject::disconnect(statusWatch);
    QObject::disconnect(tickWatch);
    trace.Print("window run");
    run.longestHoldMs = probe.LongestHoldMs();
    run.holdWhileStreamingMs = holdWhileStreaming;
    run.longestBusyMs = probe.LongestBusyMs();
    run.ok = next > plan.tokens && wallAtEnd > 0;
    // 100 stands for one core fully used: 0.4 s of CPU time over 20 s of wall time gives 2.
    run.cpuPercent = run.ok ? 100 * (cpuAtEnd - cpuAtStart) / wallAtEnd : 0;
    return run;
}

// libcurl takes a return value other than the full byte count as a failed write and ends the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The bare reader: a prediction created and its stream read with libcurl, each output
// event timed when its blank line arrives.
Run RunBare(const bench::StreamPlan& plan) {
    Run run;
    CURL* curl = curl_easy_init();
    std::string created;
    const std::string body = "{\"input\": {\"prompt\": \"" + plan.Prompt() + "\"}}";
    curl_easy_setopt(curl, CURLOPT_URL, (apiBase + "/v1/predictions").c_str());
    // libcurl keeps only a pointer to the POST data, so `body` must live until the transfer is
    // over. It copies the URL, so a temporary is enough there.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &created);
    curl_easy_perform(curl);
    // The marker is 10 characters long, so at + 10 is where the stream's URL begins, and the URL
    // runs to the next quote. Without a marker the run is returned with ok still false.
    const size_t at = created.find("\"stream\":\"");
    if (at == std::string::npos) {
        curl_easy_cleanup(curl);
        return run;
    }
    const std::string url = created.substr(at + 10, created.find('"', at + 10) - at - 10);
    // State kept between write callbacks, because libcurl delivers bytes in pieces that need not
    // match events. `scanned` is where the first incomplete event begins, and `next` is the token
    // it will count as.
    struct Reader {
        std::string text;
        size_t scanned = 0;
        int next = 1;
        int tokens = 0;
        Run* run = nullptr;
    } reader{{}, 0, 1, plan.tokens, &run};
    // Drops the POST data and the first callback, so the next request is a GET. Open connections
    // stay with the handle and can be reused.
    curl_easy_reset(curl);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/event-stream");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reader);
    // The plus sign turns the lambda into a plain function pointer; curl_easy_setopt is variadic
    // and would not convert it.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
            auto* r = static_cast<Reader*>(user);
            r->text.append(data, size * count);
            size_t end = 0;
            // The search starts at the unfinished event, so a blank line split over two pieces is
            // still found. Stopping at `tokens` keeps the closing "done" event out of the
            // latencies.
            while (r->next <= r->tokens &&
                   (end = r->text.find("\n\n", r->scanned)) != std::string::npos) {
                r->run->latenciesMs.push_back(LatencyMs(r->next++));
                r->scanned = end + 2;
            }
            return size * count;
        });
    const double cpuAtStart = CpuSeconds();
    const auto wallStart = bench::Clock::now();
    curl_easy_perform(curl);
    run.ok = reader.next > plan.tokens;
    run.cpuPercent = 100 * (CpuSeconds() - cpuAtStart) / bench::SecondsSince(wallStart);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return run;
}

struct Figures {
    std::vector<double> windowLatency, bareLatency, windowCpu, bareCpu, holds, streamingHolds, busy;
};
// Both are filled while RunWidgetBenchmarks runs and read by main afterwards. A benchmark that did
// not run leaves its vectors empty.
Figures latency;
Figures load;

void RunPairs(benchmark::State& state, const bench::StreamPlan& plan, Figures& figures) {
    // One window serves all pairs, so building it is not part of a measured run.
    bench::BenchWindow window;
    for (auto _ : state) {
        bench::Pairs pairs;
        for (int i = 0; i < bench::PairCount(); ++i) {
            Run a;
            Run b;
            // Each side hands over its median latency in seconds, or -1 when its run failed.
            const bool ok = pairs.Run(
                i,
                [&] {
                    a = RunWindow(window, plan);
                    return a.ok ? bench::Median(a.latenciesMs) / 1e3 : -1.0;
                },
                [&] {
                    b = RunBare(plan);
                    return b.ok ? bench::Median(b.latenciesMs) / 1e3 : -1.0;
                });
            // Leaving out the whole pair keeps the window's and the bare reader's series equally
            // long and in step.
            if (!ok)
                continue;
            figures.windowLatency.push_back(bench::Median(a.latenciesMs));
            figures.bareLatency.push_back(bench::Median(b.latenciesMs));
            figures.windowCpu.push_back(a.cpuPercent);
            figures.bareCpu.push_back(b.cpuPercent);
            figures.holds.push_back(a.longestHoldMs);
            figures.streamingHolds.push_back(a.holdWhileStreamingMs);
            figures.busy.push_back(a.longestBusyMs);
        }
        bench::PrintPairs(plan.Prompt() + ", median latency per run", "answer box",
                          "bare libcurl reader", pairs);
        state.SetIterationTime(pairs.A().median);
    }
    window.StopPrinting();
}

int StreamSeconds() {
    // The value is 0 when the variable is unset or not a number, so those cases, like zero and
    // negative numbers, give 20.
    const int seconds = qEnvironmentVariableIntValue("LARKSPAN_BENCH_STREAM_SECONDS");
    return seconds > 0 ? seconds : 20;
}

} // namespace

int main(int argc, char** argv) {
    // The server's process is made before any thread of this one.
    void* shared = mmap(nullptr, sizeof(bench::StreamClock), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int ports[2];
    if (shared == MAP_FAILED || pipe(ports) != 0)
        return 1;
    // Constructed before the fork, so the child inherits a finished object; MAP_SHARED makes its
    // later stores visible here.
    streamClock = new (shared) bench::StreamClock();
    const pid_t server = fork();
    if (server == 0)
        bench::ServeStreams(ports[1], streamClock);
    int port = 0;
    // Blocks until the child has bound its port and sent the number.
    if (read(ports[0], &port, sizeof port) != sizeof port || port <= 0)
        return 1;
    apiBase = "http://127.0.0.1:" + std::to_string(port);
    // Set before RunPairs builds the window. NO_PROXY keeps libcurl from sending loopback requests
    // through a configured proxy.
    qputenv("LARKSPAN_API_BASE", QByteArray::fromStdString(apiBase));
    qputenv("LARKSPAN_MAKER_HOST", "127.0.0.1:9");
    qputenv("NO_PROXY", "127.0.0.1");
    curl_global_init(CURL_GLOBAL_DEFAULT);

    const int seconds = StreamSeconds();
    benchmark::RegisterBenchmark("StreamLatency",
                                 [](benchmark::State& state) {
                                     // 20 tokens 50 ms apart take about a second. One iteration is
                                     // enough, as RunPairs repeats the pairs itself and reports
                                     // its own time.
                                     RunPairs(state, {20, 50, 0}, latency);
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StreamLoad",
                                 [seconds](benchmark::State& state) {
                                     // One token every 5 ms makes 200 a second: 20 seconds give
                                     // 4000 tokens, 100 of them line breaks.
                                     RunPairs(state, {200 * seconds, 5, 40}, load);
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int rc = RunWidgetBenchmarks(argc, argv, "Answers streamed into the chat answer box:");

    using bench::Format;
    using bench::Median;
    const double latencyMs = Median(latency.windowLatency);
    // The check for an empty series keeps a benchmark that yielded no figures from meeting its
    // goal.
    bench::ReportGoal("Stream output event to the answer box, median <= 20 ms",
                      Format("%.2f ms", latencyMs) + " (bare libcurl reader " +
                          Format("%.2f ms", Median(latency.bareLatency)) + ")",
                      !latency.windowLatency.empty() && latencyMs <= 20);
    // The goal is judged by the median of the runs' longest holds, so one disturbed run among
    // several does not decide it; the worst run is printed beside it.
    const double hold = Median(load.holds);
    const double worst =
        load.holds.empty() ? 0 : *std::max_element(load.holds.begin(), load.holds.end());
    bench::ReportGoal("200 tokens/s for " + std::to_string(seconds) +
                          " s: longest hold of the window's thread <= 16 ms",
                      Format("%.1f ms", hold) + " (worst run " + Format("%.1f ms", worst) + ")",
                      !load.holds.empty() && hold <= 16);
    bench::ReportFigure("200 tokens/s: longest hold until the last token is in the box",
                        Format("%.1f ms", Median(load.streamingHolds)));
    bench::ReportFigure("200 tokens/s: the window thread's longest CPU time between two turns",
                        Format("%.1f ms", Median(load.busy)));
    const double cpu = Median(load.windowCpu);
    bench::ReportGoal("200 tokens/s for " + std::to_string(seconds) +
                          " s: client CPU <= 10 % of a core",
                      Format("%.1f %%", cpu) + " (bare libcurl reader " +
                          Format("%.1f %%", Median(load.bareCpu)) + ")",
                      !load.windowCpu.empty() && cpu <= 10);
    // The server listens until a signal ends it, and the wait then collects the child.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return rc;
}
