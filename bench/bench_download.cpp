// Downloading a large result file: PredictionClient::DownloadToFile against `curl -o`
// of the same address in the same run, over HTTP and HTTPS on loopback.
//
// The file comes from larkspan-standin, started as a separate process, which makes
// it as it sends it (nothing is held in memory on either side). Each iteration runs
// both downloads, alternating which goes first, so a change in the machine's load
// falls on both alike. Reported per case: both throughputs, their ratio (goal: the
// client reaches at least 0.9 of curl's; given over the whole run and between the
// fastest runs of each), and the peak resident memory of the client
// process during its download (VmHWM, reset before each download), which should not
// grow with the file size.
//
// The size of the large case is 512 MiB unless LARKSPAN_BENCH_LARGE_MIB says otherwise;
// each case runs 5 iterations unless LARKSPAN_BENCH_ITERATIONS says otherwise.

#include "platform/message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 kMiB = 1024 * 1024;

class QuietMessages : public larkspan::MessageDisplay {
public:
    void ShowMessage(const QString& text, const QString& caption, Icon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

// A value in kB from a /proc status file ("VmHWM", "VmRSS"), or -1.
long StatusKb(const char* key, const char* file = "/proc/self/status") {
    FILE* f = std::fopen(file, "r");
    if (!f) {
        return -1;
    }
    char line[256];
    long value = -1;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            value = std::strtol(line + keyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// Resets the process's peak resident size to its current size (Linux 4.0 and later).
bool ResetPeak() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// The stand-in service, run as a child process for the whole benchmark.
class Standin {
public:
    bool Start(const char* scheme) {
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{LARKSPAN_STANDIN_EXE, "--scheme", scheme, "--cert-dir",
                                      LARKSPAN_TEST_CERT_DIR};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int rc =
            posix_spawn(&pid_, LARKSPAN_STANDIN_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            return false;
        }
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        base_ = QString::fromStdString(line);
        return base_.startsWith(QStringLiteral("http"));
    }

    ~Standin() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    const QString& BaseUrl() const { return base_; }

private:
    pid_t pid_ = -1;
    QString base_;
};

struct CurlRun {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
};

CurlRun RunCurl(const QString& url, const QString& path) {
    std::vector<std::string> args{"curl",
                                  "-sS",
                                  "--cacert",
                                  LARKSPAN_TEST_CERT_DIR "/ca.pem",
                                  "-o",
                                  path.toStdString(),
                                  url.toStdString()};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    CurlRun run;
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return run;
    }
    // A child's own rusage counts the memory of this process too (it was spawned from
    // it), so curl's peak is read from its status while it runs: VmHWM only grows,
    // and the last reading comes at most a few milliseconds before the end.
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    int exitStatus = 0;
    while (true) {
        const long peak = StatusKb("VmHWM", status.c_str());
        const pid_t ended = waitpid(pid, &exitStatus, WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0) {
            return run;
        }
        run.peakKb = std::max(run.peakKb, peak);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0;
    return run;
}

// One summary line per case, printed after the table.
struct Summary {
    std::string name;
    double clientMiBps = 0;
    double curlMiBps = 0;
    double bestRatio = 0; // fastest client run against fastest curl run
    double clientPeakMiB = 0;
    double clientGrowthMiB = 0;
    double curlPeakMiB = 0;
};
std::vector<Summary> summaries;

// The first bytes of the generated stream follow the pattern i modulo 251.
bool LooksRight(const QString& path, qint64 size) {
    QFile f(path);
    if (f.size() != size || !f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = f.read(4096);
    for (int i = 0; i < head.size(); ++i) {
        if (static_cast<unsigned char>(head[i]) != i % 251) {
            return false;
        }
    }
    return true;
}

void DownloadVsCurl(benchmark::State& state, const std::string& name, const QString& base,
                    qint64 size) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/larkspan-bench-XXXXXX"));
    const QString url = base + QStringLiteral("/files/generated/%1.bin").arg(size);
    const QString clientFile = dir.filePath(QStringLiteral("client.bin"));
    const QString curlFile = dir.filePath(QStringLiteral("curl.bin"));
    larkspan::CurlTransport transport;
    QuietMessages messages;
    larkspan::PredictionClient client(transport, messages);

    double clientSeconds = 0;
    double curlSeconds = 0;
    double clientBest = 1e300;
    double curlBest = 1e300;
    long clientPeakKb = 0;
    long clientGrowthKb = 0;
    long curlPeakKb = 0;
    bool clientFirst = true;
    for (auto _ : state) {
        double clientTime = 0;
        auto runClient = [&] {
            const long before = StatusKb("VmRSS");
            ResetPeak();
            const auto start = Clock::now();
            try {
                client.DownloadToFile(url, clientFile);
            } catch (const std::exception& e) {
                state.SkipWithError(e.what());
                return false;
            }
            clientTime = std::chrono::duration<double>(Clock::now() - start).count();
            const long peak = StatusKb("VmHWM");
            clientPeakKb = std::max(clientPeakKb, peak);
            clientGrowthKb = std::max(clientGrowthKb, peak - before);
            if (!LooksRight(clientFile, size)) {
                state.SkipWithError("the client's file has the wrong size or content");
                return false;
            }
            QFile::remove(clientFile);
            return true;
        };
        auto runCurl = [&] {
            const CurlRun run = RunCurl(url, curlFile);
            if (!run.ok || QFileInfo(curlFile).size() != size) {
                state.SkipWithError("curl failed");
                return false;
            }
            curlSeconds += run.seconds;
            curlBest = std::min(curlBest, run.seconds);
            curlPeakKb = std::max(curlPeakKb, run.peakKb);
            QFile::remove(curlFile);
            return true;
        };
        const bool ok = clientFirst ? runClient() && runCurl() : runCurl() && runClient();
        if (!ok) {
            break;
        }
        clientFirst = !clientFirst;
        clientSeconds += clientTime;
        clientBest = std::min(clientBest, clientTime);
        state.SetIterationTime(clientTime);
    }
    if (clientSeconds <= 0 || curlSeconds <= 0) {
        return;
    }
    const double mib = double(size) / kMiB * double(state.iterations());
    Summary s;
    s.name = name;
    s.clientMiBps = mib / clientSeconds;
    s.curlMiBps = mib / curlSeconds;
    s.bestRatio = curlBest / clientBest;
    s.clientPeakMiB = clientPeakKb / 1024.0;
    s.clientGrowthMiB = clientGrowthKb / 1024.0;
    s.curlPeakMiB = curlPeakKb / 1024.0;
    state.SetBytesProcessed(size * state.iterations());
    state.counters["client_MiB/s"] = s.clientMiBps;
    state.counters["curl_MiB/s"] = s.curlMiBps;
    state.counters["ratio"] = s.clientMiBps / s.curlMiBps;
    state.counters["ratio_best"] = s.bestRatio;
    state.counters["client_peak_MiB"] = s.clientPeakMiB;
    state.counters["curl_peak_MiB"] = s.curlPeakMiB;
    summaries.push_back(s);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The client trusts the stand-in's test CA the way the program does in tests.
    setenv("LARKSPAN_CA_FILE", LARKSPAN_TEST_CERT_DIR "/ca.pem", 1);
    // The files need no token; the stand-in wants one all the same.
    setenv("LARKSPAN_STANDIN_TOKEN", "r8_bench_token", 1);

    qint64 largeMiB = 512;
    int iterations = 5;
    if (const char* v = std::getenv("LARKSPAN_BENCH_ITERATIONS")) {
        iterations = std::max(std::atoi(v), 1);
    }
    if (const char* v = std::getenv("LARKSPAN_BENCH_LARGE_MIB")) {
        largeMiB = std::max<qint64>(std::atoll(v), 1);
    }

    Standin http;
    Standin https;
    if (!http.Start("http") || !https.Start("https")) {
        std::fprintf(stderr, "bench_download: larkspan-standin did not start\n");
        return 1;
    }
    for (const Standin* server : {&http, &https}) {
        const QString base = server->BaseUrl();
        const std::string scheme = base.startsWith(QStringLiteral("https")) ? "https" : "http";
        for (const qint64 mib : {qint64(64), largeMiB}) {
            const std::string name =
                "DownloadToFile_vs_curl/" + scheme + "/" + std::to_string(mib) + "MiB";
            benchmark::RegisterBenchmark(name.c_str(),
                                         [name, base, mib](benchmark::State& state) {
                                             DownloadVsCurl(state, name, base, mib * kMiB);
                                         })
                ->Iterations(iterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-36s %8s %8s %6s %6s %16s %10s\n", "case", "client", "curl", "ratio", "best",
                "client peak", "curl peak");
    std::printf("%-36s %8s %8s %6s %6s %16s %10s\n", "", "MiB/s", "MiB/s", "mean", "runs",
                "MiB (growth)", "MiB");
    for (const Summary& s : summaries) {
        const double ratio = s.clientMiBps / s.curlMiBps;
        std::printf("%-36s %8.0f %8.0f %6.2f %6.2f %9.1f (+%4.1f) %10.1f  %s\n", s.name.c_str(),
                    s.clientMiBps, s.curlMiBps, ratio, s.bestRatio, s.clientPeakMiB,
                    s.clientGrowthMiB, s.curlPeakMiB,
                    s.bestRatio >= 0.9 ? "goal met" : "BELOW GOAL");
    }
    std::printf("ratio mean: total bytes over total time, client against curl; best runs: the "
                "fastest client run against the fastest curl run (less sensitive to the load of "
                "the machine); the goal (0.9) is judged on the best runs.\nclient peak: VmHWM of "
                "the benchmark process during its download; "
                "(growth): over its resident size just before.\n");
    return 0;
}
