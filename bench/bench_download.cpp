// Downloading a large result file: PredictionClient::DownloadToFile against `curl -o`
// of the same address, over HTTP and HTTPS on loopback, as interleaved pairs.
//
// Both run as processes of their own and are timed the same way, from the start of the
// process to its end: the client through the helper download_once (the program's
// transport and client, nothing else), curl as the command. So each side's start and
// TLS set-up count alike. The file comes from larkspan-standin, started as a separate
// process, which makes it as it sends it (nothing is held in memory on either side).
// Printed per case: the times of both (min / median / max) and the median of the
// per-pair speed ratios, client against curl (goal: at least 0.95 at the large size),
// and the peak resident memory of each process (its maximum resident size as the
// system counts it), which for the client should not grow with the file size.
//
// The size of the large case is 512 MiB unless LARKSPAN_BENCH_LARGE_MIB says otherwise;
// each case runs 7 pairs unless LARKSPAN_BENCH_PAIRS asks for more.

#include "paired_runs.h"
#include "process_status.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr double kGoalRatio = 0.95;
// Peak memory counts as flat when the client's process peaks at most this much higher
// at the large size than at the small one.
constexpr double kFlatMarginMiB = 8;

// The stand-in service, run as a child process for the whole benchmark.
class Standin {
public:
    bool Start(const char* scheme) {
        int out[2];
        if (pipe(out) != 0)
            return false;
        pid_ = bench::Spawn(
            {LARKSPAN_STANDIN_EXE, "--scheme", scheme, "--cert-dir", LARKSPAN_TEST_CERT_DIR},
            out[1]);
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return false;
        }
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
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

// One process's run: its time from start to end in seconds (-1 when it failed) and its
// peak resident size.
struct ProcessRun {
    double seconds = -1;
    long peakKb = 0;
    double cpuSeconds = 0; // user and system
};

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Starts `args` and waits for its end; the clock runs from just before the start.
ProcessRun RunProcess(const std::vector<std::string>& args) {
    ProcessRun run;
    const auto start = bench::Clock::now();
    const pid_t pid = bench::Spawn(args);
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    const double seconds = bench::SecondsSince(start);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.seconds = seconds;
        run.peakKb = usage.ru_maxrss;
        run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    }
    return run;
}

ProcessRun RunCurl(const QString& url, const QString& path) {
    return RunProcess({"curl", "-sS", "--cacert", LARKSPAN_TEST_CERT_DIR "/ca.pem", "-o",
                       path.toStdString(), url.toStdString()});
}

ProcessRun RunClient(const QString& url, const QString& path) {
    return RunProcess({LARKSPAN_DOWNLOAD_ONCE_EXE, url.toStdString(), path.toStdString()});
}

// The first bytes of the generated stream follow the pattern i modulo 251.
bool LooksRight(const QString& path, qint64 size) {
    QFile f(path);
    if (f.size() != size || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4096);
    for (int i = 0; i < head.size(); ++i) {
        if (static_cast<unsigned char>(head[i]) != i % 251)
            return false;
    }
    return true;
}

// The client process's peak resident memory, per scheme and size.
std::map<std::string, std::map<qint64, double>> peakMiB;

void DownloadVsCurl(benchmark::State& state, const std::string& scheme, const QString& base,
                    qint64 mib, bool judged) {
    const qint64 size = mib * kMiB;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/larkspan-bench-XXXXXX"));
    const QString url = base + QStringLiteral("/files/generated/%1.bin").arg(size);
    const QString clientFile = dir.filePath(QStringLiteral("client.bin"));
    const QString curlFile = dir.filePath(QStringLiteral("curl.bin"));

    long clientPeakKb = 0;
    long curlPeakKb = 0;
    std::vector<double> clientCpu;
    std::vector<double> curlCpu;
    auto runClient = [&]() -> double {
        const ProcessRun run = RunClient(url, clientFile);
        const bool right = run.seconds >= 0 && LooksRight(clientFile, size);
        QFile::remove(clientFile);
        if (!right) {
            state.SkipWithError("the client's download failed or its file is wrong");
            return -1;
        }
        clientPeakKb = std::max(clientPeakKb, run.peakKb);
        clientCpu.push_back(run.cpuSeconds);
        state.SetIterationTime(run.seconds);
        return run.seconds;
    };
    auto runCurl = [&]() -> double {
        const ProcessRun run = RunCurl(url, curlFile);
        const bool right = run.seconds >= 0 && QFileInfo(curlFile).size() == size;
        QFile::remove(curlFile);
        if (!right) {
            state.SkipWithError("curl failed");
            return -1;
        }
        curlPeakKb = std::max(curlPeakKb, run.peakKb);
        curlCpu.push_back(run.cpuSeconds);
        return run.seconds;
    };

    bench::Pairs pairs;
    int index = 0;
    for (auto _ : state) {
        if (!pairs.Run(index++, runClient, runCurl))
            break;
    }
    if (pairs.Count() == 0)
        return;
    const std::string name =
        "DownloadToFile vs curl -o, " + scheme + ", " + std::to_string(mib) + " MiB";
    bench::PrintPairs(name, "DownloadToFile", "curl -o", pairs);
    const double ratio = pairs.MedianSpeedRatio();
    std::printf("  %-28s %.3f\n  %-28s %.1f MiB (curl %.1f MiB)\n", "median speed ratio", ratio,
                "client process peak", clientPeakKb / 1024.0, curlPeakKb / 1024.0);
    std::printf("  %-28s %.0f ms (curl %.0f ms)\n", "client process CPU, median",
                bench::Median(clientCpu) * 1000, bench::Median(curlCpu) * 1000);
    state.SetBytesProcessed(size * state.iterations());
    state.counters["speed_ratio"] = ratio;
    state.counters["client_peak_MiB"] = clientPeakKb / 1024.0;
    peakMiB[scheme][mib] = clientPeakKb / 1024.0;
    if (judged) {
        bench::ReportGoal("DownloadToFile " + std::to_string(mib) + " MiB over " + scheme +
                              " >= 0.95x curl -o",
                          bench::Format("%.3fx", ratio), ratio >= kGoalRatio);
    }
}

void ReportMemoryGoal(const std::string& scheme, qint64 smallMiB, qint64 largeMiB) {
    const auto& bySize = peakMiB[scheme];
    if (!bySize.count(smallMiB) || !bySize.count(largeMiB))
        return;
    const double small = bySize.at(smallMiB);
    const double large = bySize.at(largeMiB);
    char figure[96];
    std::snprintf(figure, sizeof figure, "%.1f MiB at %lld MiB, %.1f MiB at %lld MiB", small,
                  static_cast<long long>(smallMiB), large, static_cast<long long>(largeMiB));
    bench::ReportGoal("DownloadToFile peak memory flat in the file size, " + scheme, figure,
                      large <= small + kFlatMarginMiB);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The client (in its helper process) trusts the stand-in's test CA the way the
    // program does in tests.
    setenv("LARKSPAN_CA_FILE", LARKSPAN_TEST_CERT_DIR "/ca.pem", 1);
    // The files need no token; the stand-in wants one all the same.
    setenv("LARKSPAN_STANDIN_TOKEN", "r8_bench_token", 1);

    qint64 largeMiB = 512;
    if (const char* v = std::getenv("LARKSPAN_BENCH_LARGE_MIB"))
        largeMiB = std::max<qint64>(std::atoll(v), 1);
    const qint64 smallMiB = std::min<qint64>(64, largeMiB);

    Standin http;
    Standin https;
    if (!http.Start("http") || !https.Start("https")) {
        std::fprintf(stderr, "bench_download: larkspan-standin did not start\n");
        return 1;
    }
    for (const Standin* server : {&http, &https}) {
        const QString base = server->BaseUrl();
        const std::string scheme = base.startsWith(QStringLiteral("https")) ? "https" : "http";
        for (const qint64 mib : {smallMiB, largeMiB}) {
            const std::string name =
                "DownloadToFile_vs_curl/" + scheme + "/" + std::to_string(mib) + "MiB";
            const bool judged = mib == largeMiB;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [scheme, base, mib, judged](benchmark::State& state) {
                                             DownloadVsCurl(state, scheme, base, mib, judged);
                                         })
                ->Iterations(bench::PairCount())
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* scheme : {"http", "https"})
        ReportMemoryGoal(scheme, smallMiB, largeMiB);
    return 0;
}
