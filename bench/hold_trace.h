#pragma once

// Where the window's thread was held, for a benchmark that watches it with a late timer:
// each hold longer than LARKSPAN_BENCH_TRACE_HOLDS milliseconds (unset: nothing is
// noted) is printed after the run with what the thread did in it, from the kernel's
// schedstat of the thread: its own CPU time, its wait for a core (runnable, not
// running), and the rest, when it slept or was blocked (a join, a lock, a page fault
// that waited for the disk). Beside that, marks the benchmark sets (a poll under way,
// the text of the status bar, appends to the box) say what the program was doing.

#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

class HoldTrace {
public:
    HoldTrace() {
        if (const char* v = std::getenv("LARKSPAN_BENCH_TRACE_HOLDS"))
            thresholdMs_ = std::atof(v);
        if (thresholdMs_ > 0)
            schedstat_ = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (On())
            last_ = Read(); // the first hold counts from here, not from the thread's start
    }
    ~HoldTrace() {
        if (schedstat_ >= 0)
            close(schedstat_);
    }
    HoldTrace(const HoldTrace&) = delete;
    HoldTrace& operator=(const HoldTrace&) = delete;

    bool On() const { return schedstat_ >= 0; }

    // The probe fired at `atMs` (since the run began), `holdMs` late.
    void Fired(double atMs, double holdMs) {
        if (!On())
            return;
        const Sample now = Read();
        if (holdMs >= thresholdMs_) {
            Hold hold;
            hold.atMs = atMs;
            hold.holdMs = holdMs;
            hold.cpuMs = double(now.cpuNs - last_.cpuNs) / 1e6;
            hold.queuedMs = double(now.queuedNs - last_.queuedNs) / 1e6;
            hold.marks = marks_;
            hold.appends = appends_;
            holds_.push_back(hold);
        }
        last_ = now;
        marks_.clear();
        appends_ = 0;
    }
    // Something the program did since the probe fired last.
    void Mark(double atMs, const QString& what) {
        if (On())
            marks_ += QStringLiteral("%1@%2 ").arg(what).arg(atMs, 0, 'f', 1).toStdString();
    }
    void Appended() { ++appends_; }

    void Print(const char* title) const {
        if (!On())
            return;
        std::fprintf(stderr, "%s: %zu holds of %.1f ms or more\n", title, holds_.size(),
                     thresholdMs_);
        for (const Hold& h : holds_)
            std::fprintf(stderr,
                         "  at %8.1f ms  hold %5.1f  cpu %5.1f  queued %5.1f  slept %5.1f  "
                         "appends %d  %s\n",
                         h.atMs, h.holdMs, h.cpuMs, h.queuedMs, h.holdMs + 4 - h.cpuMs - h.queuedMs,
                         h.appends, h.marks.c_str());
    }

private:
    struct Sample {
        long long cpuNs = 0;
        long long queuedNs = 0;
    };
    struct Hold {
        double atMs = 0, holdMs = 0, cpuMs = 0, queuedMs = 0;
        int appends = 0;
        std::string marks;
    };
    Sample Read() const {
        char text[128] = {};
        Sample sample;
        if (pread(schedstat_, text, sizeof text - 1, 0) > 0)
            std::sscanf(text, "%lld %lld", &sample.cpuNs, &sample.queuedNs);
        return sample;
    }

    double thresholdMs_ = 0;
    int schedstat_ = -1;
    Sample last_;
    std::string marks_;
    int appends_ = 0;
    std::vector<Hold> holds_;
};

} // namespace bench
