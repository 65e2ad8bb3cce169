// A copy of the program that only records into the history, for the test that kills it
// at random moments: it writes predictions from create to end, keeps a result file now
// and then, and imports pages of the account's predictions, without end. Each end
// (and each imported page) is said on stdout once the store has written it.
//
// history-crash-child <data folder> <run number>

#include "history/history_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace larkspan;

namespace {

QString Answer(const QString& id, const QString& status) {
    return QStringLiteral("{\"id\": \"%1\", \"status\": \"%2\", \"output\": "
                          "[\"https://example.invalid/%1.png\"], \"metrics\": "
                          "{\"predict_time\": 1.5}, \"created_at\": \"2026-01-01T00:00:00Z\"}")
        .arg(id, status);
}

void Say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QList<ImportedPrediction> Page(const QString& run, int page) {
    QList<ImportedPrediction> predictions;
    for (int i = 0; i < 20; ++i) {
        const QString id = QStringLiteral("imp%1x%2x%3").arg(run).arg(page).arg(i);
        predictions.append({id, QStringLiteral("image"), QStringLiteral("web"),
                            Answer(id, QStringLiteral("succeeded")), QString()});
    }
    return predictions;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString folder = args[1] + QLatin1Char('/');
    const QString run = args[2];
    const QString source = folder + QStringLiteral("source-") + run + QStringLiteral(".png");
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'p')) != 4096)
        return 3;
    file.close();

    HistoryStore store;
    store.Open(folder);
    for (int n = 0;; ++n) {
        const QString id = QStringLiteral("run%1x%2").arg(run).arg(n);
        store.RecordCreated({id, QStringLiteral("image"), QString(),
                             QStringLiteral("{\"input\": {\"prompt\": \"picture %1\"}}").arg(n),
                             Answer(id, QStringLiteral("starting"))});
        store.RecordStatus(id, Answer(id, QStringLiteral("processing")));
        store.RecordEnd(id, Answer(id, QStringLiteral("succeeded")), QString());
        if (n % 4 == 0)
            store.KeepFile(id, 1, source);
        store.Flush();
        Say(QStringLiteral("ended ") + id);
        if (n % 3 == 0) {
            const QList<ImportedPrediction> page = Page(run, n);
            ImportState state;
            state.next = QStringLiteral("https://example.invalid/v1/predictions?cursor=%1").arg(n);
            state.seen = QStringLiteral("2026-01-01T00:00:00Z ") + page.first().id;
            if (store.SaveImportedPage(page, state))
                Say(QStringLiteral("imported ") + page.last().id);
        }
    }
}
