// Writing the day's log file when the conversation log holds 10 MB of text: the lines
// are taken from the log view and the file is replaced atomically, as after every chat
// answer while "Save Logs" is on.
//
// Printed: the time of one write and the throughput in MB/s.

#include "log/log_file.h"
#include "log/log_view.h"

#include "widget_bench_main.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>


namespace {

constexpr qint64 kLogBytes = 10 * 1000 * 1000;

// A log of prompt and answer entries, about `bytes` long, with some non-ASCII text.
QStringList LogLines(qint64 bytes) {
    QStringList lines;
    qint64 size = 0;
    int n = 0;
    while (size < bytes) {
        const QString prompt = QStringLiteral("> Question %1: what does a llama eat?").arg(n);
        const QString answer =
            QString::fromUtf8(
                "Llamas graze on grass and hay; caf\u00e9 owners in the Andes say they like "
                "\u00abfresh\u00bb leaves best. Answer number %1.")
                .arg(n);
        lines << prompt << QString() << answer << answer << QString();
        size += prompt.toUtf8().size() + 2 * answer.toUtf8().size() + 5 * 2;
        ++n;
    }
    return lines;
}

void BM_SaveDailyLog10MB(benchmark::State& state) {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    larkspan::TLogView view;
    view.SetLines(LogLines(kLogBytes));
    const QString path = larkspan::DailyLogPath(dir.path(), QDate::currentDate());

    for (auto _ : state) {
        larkspan::SaveDailyLogFile(path, view.Lines());
    }
    const qint64 written = QFileInfo(path).size();
    if (written < kLogBytes)
        state.SkipWithError("the file is shorter than the log");
    state.SetBytesProcessed(state.iterations() * written);
    state.counters["file_MB"] = written / 1e6;
}
BENCHMARK(BM_SaveDailyLog10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(
        argc, argv,
        QByteArray("Writing the day's log file from a conversation log of ") +
            QByteArray::number(kLogBytes / 1000000) + " MB:");
}
