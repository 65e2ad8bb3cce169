#pragma once

// What every benchmark here shares: a comparison runs as interleaved pairs (the
// measured case and its reference, alternating which goes first, so a change in the
// machine's load falls on both alike), the spread of each side is printed as
// min / median / max, and a goal is judged on the median of the per-pair ratios,
// never on a best run or a mean of means.
//
// Each goal also becomes one row of the summary table that scripts/run-benchmarks
// prints after all programs: the rows go to the file named by LARKSPAN_BENCH_SUMMARY,
// or, when a program runs on its own, to its standard output at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The number of pairs (or of runs, for a figure without a reference): 7 unless
// LARKSPAN_BENCH_PAIRS asks for more; never fewer than 7.
inline int PairCount() {
    int pairs = 7;
    if (const char* v = std::getenv("LARKSPAN_BENCH_PAIRS"))
        pairs = std::max(std::atoi(v), 7);
    return pairs;
}

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;

    static Spread Of(const std::vector<double>& values) {
        Spread s;
        if (values.empty())
            return s;
        s.min = *std::min_element(values.begin(), values.end());
        s.max = *std::max_element(values.begin(), values.end());
        s.median = Median(values);
        return s;
    }

    // "1.23 / 1.30 / 1.41", each value multiplied by `scale` first.
    std::string Text(double scale = 1, const char* format = "%.2f") const {
        std::string text;
        for (const double v : {min, median, max}) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, format, v * scale);
            if (!text.empty())
                text += " / ";
            text += buffer;
        }
        return text;
    }
};

// Times of a measured case (a) and of its reference (b), one entry per pair.
class Pairs {
public:
    // Runs pair number `index`: `a` first on even pairs, `b` first on odd ones. Each
    // returns its time in seconds, or a negative value when it failed; a failed pair
    // is not recorded and false is returned.
    bool Run(int index, const std::function<double()>& a, const std::function<double()>& b) {
        double ta = -1;
        double tb = -1;
        if (index % 2 == 0) {
            ta = a();
            if (ta >= 0)
                tb = b();
        } else {
            tb = b();
            if (tb >= 0)
                ta = a();
        }
        if (ta < 0 || tb < 0)
            return false;
        a_.push_back(ta);
        b_.push_back(tb);
        return true;
    }

    size_t Count() const { return a_.size(); }
    Spread A() const { return Spread::Of(a_); }
    Spread B() const { return Spread::Of(b_); }
    // The median over the pairs of a's time divided by b's time.
    double MedianTimeRatio() const {
        std::vector<double> ratios;
        for (size_t i = 0; i < a_.size(); ++i)
            ratios.push_back(b_[i] > 0 ? a_[i] / b_[i] : 0);
        return Median(ratios);
    }
    // The median over the pairs of b's time divided by a's time: a's speed against b's.
    double MedianSpeedRatio() const {
        std::vector<double> ratios;
        for (size_t i = 0; i < a_.size(); ++i)
            ratios.push_back(a_[i] > 0 ? b_[i] / a_[i] : 0);
        return Median(ratios);
    }
    // The median over the pairs of a's time less b's time.
    double MedianDifference() const {
        std::vector<double> differences;
        for (size_t i = 0; i < a_.size(); ++i)
            differences.push_back(a_[i] - b_[i]);
        return Median(differences);
    }

private:
    std::vector<double> a_;
    std::vector<double> b_;
};

// Prints the two spreads of a comparison in milliseconds, one line each, and the
// median of the per-pair time ratios.
inline void PrintPairs(const std::string& name, const char* aName, const char* bName,
                       const Pairs& pairs) {
    std::printf("%s (%zu pairs, ms min / median / max)\n", name.c_str(), pairs.Count());
    std::printf("  %-28s %s\n", aName, pairs.A().Text(1e3).c_str());
    std::printf("  %-28s %s\n", bName, pairs.B().Text(1e3).c_str());
    std::printf("  %-28s %.3f\n", "median of per-pair a/b", pairs.MedianTimeRatio());
    std::fflush(stdout);
}

// One row of the summary table: the goal, the figure it is judged on, the verdict.
inline void ReportGoal(const std::string& goal, const std::string& figure, bool met) {
    const char* verdict = met ? "met" : "NOT MET";
    if (const char* path = std::getenv("LARKSPAN_BENCH_SUMMARY"); path && *path) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\t%s\t%s\n", goal.c_str(), figure.c_str(), verdict);
            std::fclose(f);
            return;
        }
    }
    std::printf("GOAL  %-60s  %-40s  %s\n", goal.c_str(), figure.c_str(), verdict);
    std::fflush(stdout);
}

// A row that is reported beside the goals without a verdict (e.g. memory).
inline void ReportFigure(const std::string& what, const std::string& figure) {
    if (const char* path = std::getenv("LARKSPAN_BENCH_SUMMARY"); path && *path) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\t%s\t-\n", what.c_str(), figure.c_str());
            std::fclose(f);
            return;
        }
    }
    std::printf("      %-60s  %s\n", what.c_str(), figure.c_str());
    std::fflush(stdout);
}

inline std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace bench
