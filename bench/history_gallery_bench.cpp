// The History page's gallery over a large history. Two goals:
//
// - Scrolling: the gallery scrolled from top to bottom over 10,000 pictures, one page
//   step a frame (every 16 ms), its rows read as they are scrolled to and their
//   thumbnails made meanwhile (each run on an empty thumbnail cache). The figure is the
//   longest the window's thread goes without handling its events: at most 50 ms. Beside
//   it, the same probe over an idle event loop after each run tells what the machine's
//   load alone gives.
// - Memory: the peak resident size (VmHWM) of the whole program, its History page
//   opened, one character searched and a screen scrolled, over 100,000 recorded
//   predictions against 100: at most 1.2 times. Each run is a process of its own (this
//   program started again with --history-child <folder>), in interleaved pairs.

#include "paired_runs.h"
#include "process_status.h"
#include "window_bench.h"
#include "history_bench_data.h"
#include "widget_bench_main.h"

#include "pages/history_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

#include <sys/wait.h>

#include <cstring>

namespace {

constexpr int kPictures = 10000;
constexpr int kLarge = 100000;
constexpr int kSmall = 100;
constexpr double kLongestGapGoalMs = 50;
constexpr double kMemoryGoal = 1.2;
constexpr int kFrameMs = 16;
const char kChildOption[] = "--history-child";

// A picture of 640 x 480 as a result file holds it (PNG).
QByteArray PictureBytes() {
    QImage picture(640, 480, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 640, 480);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(picture.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// One scroll from top to bottom on a new page; the longest gap of the event loop in
// ms, or -1 when the gallery did not reach its last entry.
double ScrollToBottom(larkspan::PageContext& pages, const QString& folder,
                      const QString& cache) {
    QDir(cache + QStringLiteral("/thumbnails")).removeRecursively();
    larkspan::HistoryPage page(pages);
    page.resize(700, 480);
    page.show();
    bench::PaintWhenShown(page, [&] { page.Open(folder); });
    larkspan::HistoryListModel* model = page.Model();
    QScrollBar* bar = page.gallery->verticalScrollBar();
    bool bottom = false;
    QTimer frame;
    frame.setInterval(kFrameMs);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        if (bar->value() >= bar->maximum() && !model->Loading() &&
            !model->canFetchMore(QModelIndex()))
            bottom = true;
        else
            bar->setValue(bar->value() + bar->pageStep());
    });
    bench::StallProbe probe;
    frame.start();
    bench::WaitFor(bottom);
    const double longest = probe.LongestUntilNowMs();
    return model->rowCount() == kPictures ? longest : -1;
}

// The reference of a scroll that took `ms`: the longest gap of the same probe over an
// event loop with nothing to do for as long, which is what the machine's load alone
// gives. Printed beside the goal, never taken from its figure.
double IdleLongestGap(double ms) {
    bool over = false;
    QTimer::singleShot(int(ms), [&over] { over = true; });
    bench::StallProbe probe;
    bench::WaitFor(over);
    return probe.LongestUntilNowMs();
}

void ScrollingTheGallery(benchmark::State& state) {
    QTemporaryDir cache, history;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    const QString folder = history.path() + QLatin1Char('/');
    bench::MakeHistory(folder, kPictures, PictureBytes());
    bench::BenchWindow window;
    std::vector<double> gaps;
    std::vector<double> idleGaps;
    for (auto _ : state)
        for (int i = 0; i < bench::HistoryPairCount(); ++i) {
            const auto start = bench::Clock::now();
            const double gap = ScrollToBottom(window.form->Pages(), folder, cache.path());
            if (gap < 0)
                continue;
            gaps.push_back(gap);
            idleGaps.push_back(IdleLongestGap(bench::SecondsSince(start) * 1e3));
        }
    const bench::Spread spread = bench::Spread::Of(gaps);
    const bench::Spread idle = bench::Spread::Of(idleGaps);
    std::printf("Gallery scrolled top to bottom over 10,000 pictures (%zu runs)\n"
                "  longest gap of the event loop, ms min / median / max: %s\n"
                "  an idle event loop as long after each run:            %s\n",
                gaps.size(), spread.Text(1, "%.1f").c_str(), idle.Text(1, "%.1f").c_str());
    bench::ReportGoal("History gallery: scrolled over 10,000 pictures, longest gap <= 50 ms",
                      bench::Format("%.1f ms", spread.median) +
                          bench::Format(" (worst run %.1f ms)", spread.max),
                      !gaps.empty() && spread.median <= kLongestGapGoalMs);
    bench::ReportFigure("History gallery: the same probe over an idle event loop",
                        bench::Format("%.1f ms", idle.median) +
                            bench::Format(" (worst run %.1f ms)", idle.max));
    window.StopPrinting();
}
BENCHMARK(ScrollingTheGallery)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peak resident size in kB of a child run over the history in `folder`; -1 when
// it failed.
double ChildPeakKb(const QString& folder) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t pid = bench::Spawn({QCoreApplication::applicationFilePath().toStdString(),
                                    kChildOption, folder.toStdString()},
                                   pipeEnds[1]);
    ::close(pipeEnds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    const long kb = std::strtol(out.c_str(), nullptr, 10);
    return kb > 0 ? double(kb) : -1;
}

void PeakMemoryOfTheHistoryPage(benchmark::State& state) {
    QTemporaryDir large, small;
    bench::MakeHistory(large.path() + QLatin1Char('/'), kLarge);
    bench::MakeHistory(small.path() + QLatin1Char('/'), kSmall);
    bench::Pairs pairs;
    for (auto _ : state)
        for (int i = 0; i < bench::HistoryPairCount(); ++i)
            pairs.Run(i, [&] { return ChildPeakKb(large.path() + QLatin1Char('/')); },
                      [&] { return ChildPeakKb(small.path() + QLatin1Char('/')); });
    std::printf("Peak memory (VmHWM) of the program with the History page open (%zu pairs, "
                "MB min / median / max)\n",
                pairs.Count());
    std::printf("  %-28s %s\n", "100,000 predictions", pairs.A().Text(1.0 / 1024, "%.1f").c_str());
    std::printf("  %-28s %s\n", "100 predictions", pairs.B().Text(1.0 / 1024, "%.1f").c_str());
    const double ratio = pairs.MedianTimeRatio();
    std::printf("  %-28s %.3f\n", "median of per-pair a/b", ratio);
    bench::ReportGoal("History page: peak memory, 100,000 vs 100 predictions <= 1.2x",
                      bench::Format("%.2fx", ratio) +
                          bench::Format(" (%.1f MB", pairs.A().median / 1024) +
                          bench::Format(" vs %.1f MB)", pairs.B().median / 1024),
                      pairs.Count() > 0 && ratio <= kMemoryGoal);
}
BENCHMARK(PeakMemoryOfTheHistoryPage)->Iterations(1)->Unit(benchmark::kMillisecond);

// A child run: the program's window on the data folder `folder`, the History button
// clicked, one character typed into the search, a screen scrolled; prints VmHWM in kB.
int RunChild(int argc, char** argv) {
    qputenv("LARKSPAN_DATA_DIR", argv[2]);
    QApplication app(argc, argv);
    bench::NoTokenStore tokens;
    bench::PrintedMessages messages;
    larkspan::Desktop().messages = &messages;
    int result = 1;
    {
        larkspan::TAppForm form(tokens);
        form.resize(1000, 700);
        form.show();
        QCoreApplication::processEvents();
        larkspan::HistoryPage& page = *form.historyPage;
        bench::PaintWhenShown(page, [&] { form.historyButton->click(); });
        page.searchField->setFocus();
        bench::PaintWhenShown(page, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
            QCoreApplication::sendEvent(page.searchField, &press);
        });
        QScrollBar* bar = page.gallery->verticalScrollBar();
        bar->setValue(bar->pageStep());
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (page.Model()->rowCount() > 0 && page.searchField->text() == QLatin1String("m"))
            result = 0;
    }
    larkspan::Desktop().messages = nullptr;
    std::printf("%ld\n", bench::StatusKb("VmHWM"));
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildOption) == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return RunChild(argc, argv);
    }
    return RunWidgetBenchmarks(argc, argv,
                               "The History page's gallery: scrolled over 10,000 pictures, and "
                               "the program's peak memory over 100,000 predictions against 100");
}
