// Downloading a large result file: PredictionClient::DownloadToFile against `curl -o`
// of the same address, over HTTP and HTTPS on loopback, as interleaved pairs.
//
// The file comes from larkspan-standin, started as a separate process, which makes
// it as it sends it (nothing is held in memory on either side). Printed per case: the
// times of both (min / median / max) and the median of the per-pair speed ratios,
// client against curl (goal: at least 0.95 at the large size), and the peak resident
// memory of the client process during its download (VmHWM, reset before each
// download), which should not grow with the file size.
//
// The size of the large case is 512 MiB unless LARKSPAN_BENCH_LARGE_MIB says otherwise;
// each case runs 7 pairs unless LARKSPAN_BENCH_PAIRS asks for more.

#include "paired_runs.h"
#include "process_status.h"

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
#include <map>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr double kGoalRatio = 0.95;
// Peak memory counts as flat when the large download grows the process by at most
// this much more than the small one does.
constexpr double kFlatMarginMiB = 8;

class QuietMessages : public larkspan::MessageDisplay {
public:
    void ShowMessage(const QString& text, const QString& caption, Icon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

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

// Runs `curl -o` and returns its time in seconds, or -1 when it failed.
double RunCurl(const QString& url, const QString& path) {
    const auto start = bench::Clock::now();
    const pid_t pid = bench::Spawn({"curl", "-sS", "--cacert", LARKSPAN_TEST_CERT_DIR "/ca.pem",
                                    "-o", path.toStdString(), url.toStdString()});
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    const double seconds = bench::SecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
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

// The client's largest growth of resident memory during a download, per scheme and size.
std::map<std::string, std::map<qint64, double>> growthMiB;

void DownloadVsCurl(benchmark::State& state, const std::string& scheme, const QString& base,
                    qint64 mib, bool judged) {
    const qint64 size = mib * kMiB;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/larkspan-bench-XXXXXX"));
    const QString url = base + QStringLiteral("/files/generated/%1.bin").arg(size);
    const QString clientFile = dir.filePath(QStringLiteral("client.bin"));
    const QString curlFile = dir.filePath(QStringLiteral("curl.bin"));
    larkspan::CurlTransport transport;
    QuietMessages messages;
    larkspan::PredictionClient client(transport, messages);

    long clientPeakKb = 0;
    long clientGrowthKb = 0;
    auto runClient = [&]() -> double {
        const long before = bench::StatusKb("VmRSS");
        bench::ResetPeak();
        const auto start = bench::Clock::now();
        try {
            client.DownloadToFile(url, clientFile);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return -1;
        }
        const double seconds = bench::SecondsSince(start);
        const long peak = bench::StatusKb("VmHWM");
        clientPeakKb = std::max(clientPeakKb, peak);
        clientGrowthKb = std::max(clientGrowthKb, peak - before);
        const bool right = LooksRight(clientFile, size);
        QFile::remove(clientFile);
        if (!right) {
            state.SkipWithError("the client's file has the wrong size or content");
            return -1;
        }
        state.SetIterationTime(seconds);
        return seconds;
    };
    auto runCurl = [&]() -> double {
        const double seconds = RunCurl(url, curlFile);
        const bool right = seconds >= 0 && QFileInfo(curlFile).size() == size;
        QFile::remove(curlFile);
        if (!right) {
            state.SkipWithError("curl failed");
            return -1;
        }
        return seconds;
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
    std::printf("  %-28s %.3f\n  %-28s %.1f MiB (growth during the download +%.1f MiB)\n",
                "median speed ratio", ratio, "client peak", clientPeakKb / 1024.0,
                clientGrowthKb / 1024.0);
    state.SetBytesProcessed(size * state.iterations());
    state.counters["speed_ratio"] = ratio;
    state.counters["client_peak_MiB"] = clientPeakKb / 1024.0;
    growthMiB[scheme][mib] = clientGrowthKb / 1024.0;
    if (judged) {
        bench::ReportGoal("DownloadToFile " + std::to_string(mib) + " MiB over " + scheme +
                              " >= 0.95x curl -o",
                          bench::Format("%.3fx", ratio), ratio >= kGoalRatio);
    }
}

void ReportMemoryGoal(const std::string& scheme, qint64 smallMiB, qint64 largeMiB) {
    const auto& bySize = growthMiB[scheme];
    if (!bySize.count(smallMiB) || !bySize.count(largeMiB))
        return;
    const double small = bySize.at(smallMiB);
    const double large = bySize.at(largeMiB);
    char figure[96];
    std::snprintf(figure, sizeof figure, "+%.1f MiB at %lld MiB, +%.1f MiB at %lld MiB", small,
                  static_cast<long long>(smallMiB), large, static_cast<long long>(largeMiB));
    bench::ReportGoal("DownloadToFile peak memory flat in the file size, " + scheme, figure,
                      large <= small + kFlatMarginMiB);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The client trusts the stand-in's test CA the way the program does in tests.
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
