// One poll tick of a chat prediction whose output has grown to 16,384 tokens: the
// fetched JSON is parsed, the answer is put together from its tokens, and the answer
// box (a read-only multi-line box, as in the window) takes the whole text. The network
// fetch itself is not part of the figure.
//
// Printed: the time of one tick, and the tokens and bytes of the fetched JSON per second.

#include "modes/poll_state.h"

#include "widget_bench_main.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QPlainTextEdit>


namespace {

constexpr int kTokens = 16384;

// A prediction as the service reports it while a language model writes: an array of
// short text pieces, some with line breaks and escapes.
QString PredictionJson(int tokens) {
    QString json = QStringLiteral(
        "{\"id\":\"jp9nrd1g2hrj20cjb2vrb55mkr\",\"model\":\"meta/meta-llama-3-8b\","
        "\"version\":\"dp-a557b7387b4940df25b23f779dc534c4\",\"input\":{\"prompt\":\"Tell a "
        "long story\"},\"logs\":\"\",\"output\":[");
    const char* pieces[] = {"Once",   " upon",   " a",       " time",          ",",
                            " there", " was",    " a",       " \\\"llama\\\"", ".\\n",
                            "It",     " grazed", " quietly", "\\n\\n"};
    for (int i = 0; i < tokens; ++i) {
        if (i > 0)
            json += QLatin1Char(',');
        json += QLatin1Char('"') + QLatin1String(pieces[i % std::size(pieces)]) + QLatin1Char('"');
    }
    json +=
        QStringLiteral("],\"data_removed\":false,\"error\":null,\"status\":\"processing\","
                       "\"created_at\":\"2024-10-04T18:07:33.396Z\",\"urls\":{\"get\":"
                       "\"https://api.example.test/v1/predictions/jp9nrd1g2hrj20cjb2vrb55mkr\"}}");
    return json;
}

void BM_PollTick16kTokens(benchmark::State& state) {
    const QString raw = PredictionJson(kTokens);
    QPlainTextEdit answer;
    answer.setReadOnly(true);
    answer.setFont(QFont(QStringLiteral("Tahoma"), 10));
    answer.resize(600, 400);
    answer.show();
    QCoreApplication::processEvents();

    for (auto _ : state) {
        const larkspan::PollState poll = larkspan::ParsePoll(raw, larkspan::JobKind::Chat);
        answer.setPlainText(poll.output);
        // The window repaints the box before the next tick.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(poll.output.size());
    }
    if (larkspan::ParsePoll(raw, larkspan::JobKind::Chat).output.isEmpty())
        state.SkipWithError("the answer was empty");
    state.counters["tokens/s"] =
        benchmark::Counter(double(kTokens), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * raw.toUtf8().size());
    state.counters["json_KiB"] = raw.toUtf8().size() / 1024.0;
}
BENCHMARK(BM_PollTick16kTokens)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(
        argc, argv,
        QByteArray("One poll tick of a chat prediction with ") + QByteArray::number(kTokens) +
            " output tokens (parse, join the tokens, fill the answer box and repaint it):");
}
