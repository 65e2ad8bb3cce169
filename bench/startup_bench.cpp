// Start until the window stops drawing: the client (larkspan) against a bare Qt Widgets
// window with a QScintilla editor that the benchmarks build themselves (bare_window),
// both on the same X display, as interleaved pairs. Each start is a first start: the
// client gets a data folder that does not exist yet, as on a new installation, so it
// makes the folder and writes its first settings file as a user's first start does.
//
// The X server reports every drawing into a mapped top-level window through its
// DAMAGE extension. The time runs from starting the process to the last drawing before
// the window has drawn nothing for kQuietMs: a window that shows its first frame and
// then keeps drawing is not done at its first frame. Beside it: the process's CPU time
// at that last drawing (all threads; steadier than the wall time on a busy machine),
// the time to the first frame, the peak resident memory (VmHWM) once drawing stopped
// and the shared libraries mapped at the first frame. Each process is ended afterwards.
//
// Needs a display and a Secret Service, as a desktop session has: scripts/run-benchmarks
// runs it under scripts/test-env --keyring --xvfb (a private Xvfb, D-Bus session and
// unlocked keyring, fresh home folders, the update check sent to a closed port).
// Goal: the median of the per-pair ratios of the time to the last drawing at most 1.25.

#include "paired_runs.h"
#include "process_status.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/wait.h>

namespace {

constexpr double kGoalRatio = 1.25;
constexpr int kTimeoutMs = 30000;
// Drawing has stopped once nothing has been drawn for this long. The client's timers
// that run later (the update check after a second) are not part of its start.
constexpr int kQuietMs = 500;

int IgnoreXErrors(Display*, XErrorEvent*) {
    // Windows come and go (and some take no input or drawing); their errors are expected.
    return 0;
}

struct Drawing {
    double firstSeconds = -1;
    double lastSeconds = -1;
    double cpuSeconds = -1; // the process's CPU time at its last drawing
    long peakKb = -1;
    int libraries = 0; // at the first frame
};

// The number of shared libraries a process has mapped.
int SharedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            files.insert(line.substr(slash));
    }
    return static_cast<int>(files.size());
}

// The CPU time of all threads of the process so far, or -1.
double CpuSeconds(clockid_t clock) {
    timespec time{};
    if (clock_gettime(clock, &time) != 0)
        return -1;
    return static_cast<double>(time.tv_sec) + time.tv_nsec * 1e-9;
}

// A data folder that does not exist yet, inside a scratch folder that goes afterwards.
class FreshDataFolder {
public:
    FreshDataFolder() {
        char scratch[] = "/tmp/larkspan-startup-XXXXXX";
        if (mkdtemp(scratch))
            scratch_ = scratch;
    }
    ~FreshDataFolder() {
        if (!scratch_.empty())
            std::filesystem::remove_all(scratch_);
    }
    bool Made() const { return !scratch_.empty(); }
    std::string Path() const { return scratch_ + "/data"; }

private:
    std::string scratch_;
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

    // Starts the program with a fresh data folder and follows its top-level windows
    // until they have drawn and then drawn nothing for kQuietMs.
    Drawing Run(const std::vector<std::string>& args) {
        Drawing drawing;
        const FreshDataFolder folder;
        if (!folder.Made())
            return drawing;
        setenv("LARKSPAN_DATA_DIR", folder.Path().c_str(), 1);
        Drain();
        const auto start = bench::Clock::now();
        const pid_t pid = bench::Spawn(args);
        if (pid < 0)
            return drawing;
        clockid_t cpuClock{};
        const bool haveCpuClock = clock_getcpuclockid(pid, &cpuClock) == 0;
        std::set<Window> mapped;
        for (;;) {
            const double elapsedMs = bench::SecondsSince(start) * 1000;
            if (elapsedMs > kTimeoutMs)
                break;
            const double quietMs = elapsedMs - drawing.lastSeconds * 1000;
            if (drawing.lastSeconds >= 0 && quietMs >= kQuietMs)
                break;
            if (!XPending(display_)) {
                const int waitMs =
                    drawing.lastSeconds >= 0 ? static_cast<int>(kQuietMs - quietMs) + 1 : 100;
                pollfd fd{ConnectionNumber(display_), POLLIN, 0};
                ::poll(&fd, 1, waitMs);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == CreateNotify) {
                // Watched from its creation, before anything can be drawn into it.
                XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty);
            } else if (event.type == MapNotify) {
                mapped.insert(event.xmap.window);
            } else if (event.type == UnmapNotify) {
                mapped.erase(event.xunmap.window);
            } else if (event.type == damageEvent_ + XDamageNotify) {
                const auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
                // Emptied, so that the next drawing is reported again.
                XDamageSubtract(display_, damage->damage, None, None);
                if (!mapped.count(damage->drawable))
                    continue;
                drawing.lastSeconds = bench::SecondsSince(start);
                drawing.cpuSeconds = haveCpuClock ? CpuSeconds(cpuClock) : -1;
                if (drawing.firstSeconds < 0) {
                    drawing.firstSeconds = drawing.lastSeconds;
                    drawing.libraries = SharedLibraries(pid);
                }
            }
        }
        if (drawing.lastSeconds >= 0)
            drawing.peakKb = bench::StatusKbOf(pid, "VmHWM");
        else
            drawing = Drawing();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return drawing;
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

// What one side of the comparison showed over all its starts.
struct Side {
    long peakKb = 0;
    int libraries = 0;
    std::vector<double> first;
    std::vector<double> cpu;

    void Add(const Drawing& drawing) {
        peakKb = std::max(peakKb, drawing.peakKb);
        libraries = std::max(libraries, drawing.libraries);
        first.push_back(drawing.firstSeconds);
        cpu.push_back(drawing.cpuSeconds);
    }
};

// Figures that were measured together, pair by pair, as pairs of their own.
bench::Pairs PairsOf(const std::vector<double>& a, const std::vector<double>& b) {
    bench::Pairs pairs;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        pairs.Run(
            0, [&] { return a[i]; }, [&] { return b[i]; });
    return pairs;
}

std::string Milliseconds(const bench::Pairs& pairs) {
    return bench::Format("%.0f ms", pairs.A().median * 1e3) + " vs " +
           bench::Format("%.0f ms", pairs.B().median * 1e3);
}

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

    const std::vector<std::string> client{LARKSPAN_CLIENT_EXE};
    const std::vector<std::string> bare{LARKSPAN_BARE_WINDOW_EXE};
    Side clientSide;
    Side bareSide;
    auto run = [&watcher](const std::vector<std::string>& args, Side& side) {
        const Drawing drawing = watcher.Run(args);
        if (drawing.lastSeconds >= 0)
            side.Add(drawing);
        return drawing.lastSeconds;
    };
    // One start of each first, not counted: the files come into the page cache.
    Side unused;
    if (run(client, unused) < 0 || run(bare, unused) < 0) {
        std::fprintf(stderr, "startup_bench: a window never drew\n");
        return 1;
    }
    bench::Pairs pairs;
    for (int i = 0; i < bench::PairCount(); ++i) {
        if (!pairs.Run(
                i, [&] { return run(client, clientSide); }, [&] { return run(bare, bareSide); })) {
            std::fprintf(stderr, "startup_bench: a window never drew\n");
            return 1;
        }
    }
    const bench::Pairs cpu = PairsOf(clientSide.cpu, bareSide.cpu);
    const bench::Pairs first = PairsOf(clientSide.first, bareSide.first);

    const char* clientName = "larkspan";
    const char* bareName = "bare Qt + QScintilla window";
    bench::PrintPairs("Start until drawing stops, fresh data folder", clientName, bareName, pairs);
    bench::PrintPairs("CPU time to the last drawing", clientName, bareName, cpu);
    bench::PrintPairs("Start to first frame", clientName, bareName, first);
    std::printf("  %-28s %.1f MiB / %.1f MiB\n  %-28s %d / %d\n", "peak memory",
                clientSide.peakKb / 1024.0, bareSide.peakKb / 1024.0, "libraries at first frame",
                clientSide.libraries, bareSide.libraries);
    const double ratio = pairs.MedianTimeRatio();
    bench::ReportGoal("Start until drawing stops <= 1.25x a bare Qt + QScintilla window",
                      bench::Format("%.2fx", ratio) + " (" + Milliseconds(pairs) + ")",
                      ratio <= kGoalRatio);
    bench::ReportFigure("CPU time to the last drawing, larkspan / bare window",
                        bench::Format("%.2fx", cpu.MedianTimeRatio()) + " (" + Milliseconds(cpu) +
                            ")");
    bench::ReportFigure("Start to first frame, larkspan / bare window",
                        bench::Format("%.2fx", first.MedianTimeRatio()) + " (" +
                            Milliseconds(first) + ")");
    bench::ReportFigure("Peak memory once drawing stopped, larkspan / bare window",
                        bench::Format("%.1f MiB", clientSide.peakKb / 1024.0) + " / " +
                            bench::Format("%.1f MiB", bareSide.peakKb / 1024.0));
    bench::ReportFigure("Shared libraries mapped at first frame, larkspan / bare window",
                        std::to_string(clientSide.libraries) + " / " +
                            std::to_string(bareSide.libraries));
    return 0;
}
