// Recording a status change in the history: how long the caller (the window's thread)
// is held by HistoryStore::RecordStatus with the answer of a chat that has written 16k
// tokens (about 100 KB of JSON), while the store's thread writes. The reference is the
// same change written straight into the same file on the caller's thread (what the
// window would wait for without the store's thread). Interleaved pairs; the goal is
// judged on the median time of the recording itself: at most 5 ms.

#include "paired_runs.h"

#include "history/history_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

constexpr double kGoalMs = 5;
constexpr int kTokens = 16384;

QString Answer(int tick) {
    QString json = QStringLiteral("{\"id\": \"bench\", \"status\": \"%1\", \"output\": [")
                       .arg(tick % 2 ? QStringLiteral("processing") : QStringLiteral("starting"));
    for (int i = 0; i < kTokens; ++i)
        json += (i ? QStringLiteral(", ") : QString()) + QStringLiteral("\" llama\"");
    return json + QStringLiteral("]}");
}

void RecordingAStatusChange(benchmark::State& state) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    larkspan::HistoryStore store;
    store.Open(folder);
    store.RecordCreated({QStringLiteral("bench"), QStringLiteral("chat"), QString(),
                         QStringLiteral("{\"input\": {\"prompt\": \"Tell a long story\"}}"),
                         QStringLiteral("{\"status\": \"starting\"}")});
    store.Flush();
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(folder + larkspan::HistoryStore::kFileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        db.open();
        const QString answers[] = {Answer(0), Answer(1)};
        bench::Pairs pairs;
        int tick = 0;
        for (auto _ : state) {
            for (int i = 0; i < bench::PairCount() + 2; ++i, ++tick) {
                const QString& answer = answers[tick % 2];
                pairs.Run(
                    i,
                    [&] {
                        const auto start = bench::Clock::now();
                        store.RecordStatus(QStringLiteral("bench"), answer);
                        const double held = bench::SecondsSince(start);
                        store.Flush(); // not the caller's wait: the next pair starts level
                        return held;
                    },
                    [&] {
                        const auto start = bench::Clock::now();
                        QSqlQuery update(db);
                        update.prepare(QStringLiteral("UPDATE predictions SET response = ?, "
                                                      "status = json_extract(?, '$.status') "
                                                      "WHERE id = 'bench'"));
                        update.addBindValue(answer);
                        update.addBindValue(answer);
                        update.exec();
                        return bench::SecondsSince(start);
                    });
            }
        }
        db.close();
        bench::PrintPairs("Recording a status change (16k-token chat answer)",
                          "RecordStatus (caller held)", "the same write, in place", pairs);
        const double median = pairs.A().median * 1e3;
        bench::ReportGoal("History: a status change holds the window <= 5 ms",
                          bench::Format("%.3f ms median", median) +
                              bench::Format(" (max %.3f ms, ", pairs.A().max * 1e3) +
                              bench::Format("in place %.2f ms)", pairs.B().median * 1e3),
                          median <= kGoalMs);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("direct"));
}
BENCHMARK(RecordingAStatusChange)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("The history: how long recording a status change holds its caller\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
