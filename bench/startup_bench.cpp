// Start to first frame: the client (larkspan) against a bare Qt Widgets window with a
// QScintilla editor that the benchmarks build themselves (bare_window), both on the
// same X display, as interleaved pairs. The time runs from starting the process to
// the first drawing into its top-level window, which the X server reports through its
// DAMAGE extension; the process's peak resident memory (VmHWM) at that moment is
// reported beside it. Each process is ended once it has drawn.
//
// Needs a display and a Secret Service, as a desktop session has: scripts/run-benchmarks
// runs it under scripts/test-env --keyring --xvfb (a private Xvfb, D-Bus session and
// unlocked keyring, fresh home folders, the update check sent to a closed port).
// Goal: the median of the per-pair ratios at most 1.25.

#include "paired_runs.h"
#include "process_status.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <set>
#include <sys/wait.h>

namespace {

constexpr double kGoalRatio = 1.25;
constexpr int kTimeoutMs = 30000;

int IgnoreXErrors(Display*, XErrorEvent*) {
    // Windows come and go (and some take no input or drawing); their errors are expected.
    return 0;
}

struct FirstFrame {
    double seconds = -1;
    long peakKb = -1;
};

class FrameWatcher {
public:
    bool Open() {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return false;
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error))
            return false;
        XSetErrorHandler(IgnoreXErrors);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        return true;
    }
    ~FrameWatcher() {
        if (display_)
            XCloseDisplay(display_);
    }

    // Starts the program and waits until one of its top-level windows has been drawn
    // into while mapped.
    FirstFrame Run(const std::vector<std::string>& args) {
        Drain();
        FirstFrame frame;
        const auto start = bench::Clock::now();
        const pid_t pid = bench::Spawn(args);
        if (pid < 0)
            return frame;
        std::set<Window> mapped;
        bool drawn = false;
        while (!drawn && bench::SecondsSince(start) * 1000 < kTimeoutMs) {
            if (!XPending(display_)) {
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                ::poll(&fd, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == CreateNotify) {
                // Watched from its creation, before anything can be drawn into it.
                XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty);
            } else if (event.type == MapNotify) {
                mapped.insert(event.xmap.window);
            } else if (event.type == damageEvent_ + XDamageNotify) {
                const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
                drawn = mapped.count(damage->drawable) > 0;
            }
        }
        if (drawn) {
            frame.seconds = bench::SecondsSince(start);
            frame.peakKb = bench::StatusKbOf(pid, "VmHWM");
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return frame;
    }

private:
    // Events of earlier runs are of no interest.
    void Drain() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    Display* display_ = nullptr;
    int damageEvent_ = 0;
};

} // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: needs a display; run it under "
                             "scripts/test-env --keyring --xvfb\n");
        return 2;
    }
    FrameWatcher watcher;
    if (!watcher.Open()) {
        std::fprintf(stderr, "startup_bench: cannot open the display or it lacks DAMAGE\n");
        return 1;
    }
    // The client keeps its files in a folder of the benchmark's own.
    char dataDir[] = "/tmp/larkspan-startup-XXXXXX";
    if (!mkdtemp(dataDir))
        return 1;
    setenv("LARKSPAN_DATA_DIR", dataDir, 1);

    const std::vector<std::string> client{LARKSPAN_CLIENT_EXE};
    const std::vector<std::string> bare{LARKSPAN_BARE_WINDOW_EXE};
    long clientPeakKb = 0;
    long barePeakKb = 0;
    auto run = [&watcher](const std::vector<std::string>& args, long& peakKb) {
        const FirstFrame frame = watcher.Run(args);
        peakKb = std::max(peakKb, frame.peakKb);
        return frame.seconds;
    };
    // One start of each first, not counted: the files come into the page cache and
    // the client writes its settings file.
    long unused = 0;
    if (run(client, unused) < 0 || run(bare, unused) < 0) {
        std::fprintf(stderr, "startup_bench: a window never drew\n");
        return 1;
    }
    bench::Pairs pairs;
    for (int i = 0; i < bench::PairCount(); ++i) {
        if (!pairs.Run(
                i, [&] { return run(client, clientPeakKb); },
                [&] { return run(bare, barePeakKb); })) {
            std::fprintf(stderr, "startup_bench: a window never drew\n");
            return 1;
        }
    }
    std::filesystem::remove_all(dataDir);

    bench::PrintPairs("Start to first frame", "larkspan", "bare Qt + QScintilla window", pairs);
    std::printf("  %-28s %.1f MiB / %.1f MiB\n", "peak memory at first frame",
                clientPeakKb / 1024.0, barePeakKb / 1024.0);
    const double ratio = pairs.MedianTimeRatio();
    bench::ReportGoal("Start to first frame <= 1.25x a bare Qt + QScintilla window",
                      bench::Format("%.2fx", ratio) + " (" +
                          bench::Format("%.0f ms", pairs.A().median * 1e3) + " vs " +
                          bench::Format("%.0f ms", pairs.B().median * 1e3) + ")",
                      ratio <= kGoalRatio);
    bench::ReportFigure("Peak memory at first frame, larkspan / bare window",
                        bench::Format("%.1f MiB", clientPeakKb / 1024.0) + " / " +
                            bench::Format("%.1f MiB", barePeakKb / 1024.0));
    return 0;
}
