// The History page over a large history. Two goals, each as interleaved pairs:
//
// - Opening: the page made, shown and its first page of entries painted, with 100,000
//   recorded predictions against 100 (at most 1.3 times as long): its cost follows what
//   is visible, not what is stored.
// - Searching: one character typed into "Search history" with 100,000 predictions
//   (prompts of 20 to 200 words) until the filtered page is painted, against the same
//   FTS5 statement run through the SQLite C API on the same file (at most 1.5 times).
//
// The entries are chats, speech, clips and others (icons, no picture files), so the
// figures measure the reading and the painting, not the making of thumbnails.

#include "paired_runs.h"
#include "window_bench.h"
#include "history_bench_data.h"
#include "widget_bench_main.h"

#include "history/history_list_model.h"
#include "history/history_query.h"
#include "history/history_store.h"
#include "pages/history_page.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>

namespace {

constexpr int kLarge = 100000;
constexpr int kSmall = 100;
constexpr double kOpenGoal = 1.3;
constexpr double kSearchGoal = 1.5;
const QString kTyped = QStringLiteral("m");

using bench::MakeHistory;
using bench::PaintWhenShown;

// The key of kTyped pressed and let go in the search field, as a person types it.
void TypeCharacter(QLineEdit* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, kTyped);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, kTyped);
    QCoreApplication::sendEvent(field, &release);
}

// One character typed into the field of a page showing every entry, until the
// filtered page is painted; the longest hold of the event loop meanwhile goes into
// `longestHold`. -1 when the page did not change.
double TypeAndPaint(larkspan::HistoryPage& page, double& longestHold) {
    // Empty first (an empty field cleared changes nothing, and shows no page).
    if (!page.searchField->text().isEmpty() &&
        !PaintWhenShown(page, [&] { page.searchField->clear(); }))
        return -1;
    // Marks every 2 ms, so the window's thread sleeps while the page's reader works.
    bench::StallProbe probe(2);
    const auto start = bench::Clock::now();
    const bool shown = PaintWhenShown(page, [&] { TypeCharacter(page.searchField); });
    const double seconds = bench::SecondsSince(start);
    longestHold = std::max(longestHold, probe.LongestUntilNowMs());
    const bool typed = page.searchField->text() == kTyped;
    return shown && typed && page.Model()->rowCount() > 0 ? seconds : -1;
}

double OpenPage(larkspan::PageContext& pages, const QString& folder) {
    const auto start = bench::Clock::now();
    larkspan::HistoryPage page(pages);
    page.resize(700, 480);
    page.show();
    const bool shown = PaintWhenShown(page, [&] { page.Open(folder); });
    const double seconds = bench::SecondsSince(start);
    return shown && page.Model()->rowCount() > 0 ? seconds : -1;
}

// The page's own statement for the typed character, through the C API: prepared,
// bound, every row read, finalized.
double SearchThroughCApi(sqlite3* db) {
    const auto start = bench::Clock::now();
    const larkspan::HistoryFilter filter{kTyped, QString(), QString()};
    const QByteArray sql = larkspan::PageStatement(filter, larkspan::HistoryCursor()).toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        return -1;
    const QByteArray match = larkspan::FtsPhraseQuery(kTyped).toUtf8();
    sqlite3_bind_text(statement, sqlite3_bind_parameter_index(statement, ":match"),
                      match.constData(), int(match.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, sqlite3_bind_parameter_index(statement, ":limit"),
                     larkspan::HistoryListModel::kPageSize + 1);
    int rows = 0;
    qint64 bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            bytes += sqlite3_column_bytes(statement, column) +
                     (sqlite3_column_text(statement, column) ? 1 : 0);
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(bytes);
    return rows > 0 ? bench::SecondsSince(start) : -1;
}

void OpeningTheHistoryPage(benchmark::State& state) {
    bench::BenchWindow window;
    QTemporaryDir large, small;
    MakeHistory(large.path() + QLatin1Char('/'), kLarge);
    MakeHistory(small.path() + QLatin1Char('/'), kSmall);
    bench::Pairs pairs;
    for (auto _ : state)
        for (int i = 0; i < bench::HistoryPairCount(); ++i)
            pairs.Run(
                i, [&] { return OpenPage(window.form->Pages(), large.path() + QLatin1Char('/')); },
                [&] { return OpenPage(window.form->Pages(), small.path() + QLatin1Char('/')); });
    bench::PrintPairs("History page opened, first page painted", "100,000 predictions",
                      "100 predictions", pairs);
    const double ratio = pairs.MedianTimeRatio();
    bench::ReportGoal("History page: first frame, 100,000 vs 100 predictions <= 1.3x",
                      bench::Format("%.2fx", ratio) +
                          bench::Format(" (%.1f ms", pairs.A().median * 1e3) +
                          bench::Format(" vs %.1f ms)", pairs.B().median * 1e3),
                      ratio <= kOpenGoal);
    window.StopPrinting();
}
BENCHMARK(OpeningTheHistoryPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void SearchingTheHistoryPage(benchmark::State& state) {
    bench::BenchWindow window;
    QTemporaryDir large;
    MakeHistory(large.path() + QLatin1Char('/'), kLarge);
    larkspan::HistoryPage page(window.form->Pages());
    page.resize(700, 480);
    page.show();
    PaintWhenShown(page, [&] { page.Open(large.path() + QLatin1Char('/')); });
    sqlite3* db = nullptr;
    const QByteArray file = (large.path() + QLatin1Char('/') + larkspan::HistoryStore::kFileName)
                                .toUtf8();
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    bench::Pairs search;
    double longestHold = 0;
    for (auto _ : state)
        for (int i = 0; i < bench::HistoryPairCount(); ++i)
            search.Run(i, [&] { return TypeAndPaint(page, longestHold); },
                       [&] { return SearchThroughCApi(db); });
    sqlite3_close(db);
    bench::PrintPairs("One character typed into Search history (100,000 predictions)",
                      "the page, painted", "the same FTS5 query, C API", search);
    const double searchRatio = search.MedianTimeRatio();
    bench::ReportGoal("History page: one character searched, vs the C API <= 1.5x",
                      bench::Format("%.2fx", searchRatio) +
                          bench::Format(" (%.1f ms", search.A().median * 1e3) +
                          bench::Format(" vs %.1f ms)", search.B().median * 1e3),
                      searchRatio <= kSearchGoal);
    bench::ReportFigure("History page: longest hold of the window while searching",
                        bench::Format("%.1f ms", longestHold));
    window.StopPrinting();
}
BENCHMARK(SearchingTheHistoryPage)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(
        argc, argv, "The History page over a large history: opening it, and one character searched");
}
