// A second running copy of the program as far as the history goes: records `count`
// predictions "<prefix>-<i>" into the history of `dataFolder`, each created, moved on
// and ended, as fast as it can. Exits 0 when recording stayed on to the end.
//
// history-copy <dataFolder> <prefix> <count>

#include "history/history_store.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    larkspan::HistoryStore store;
    store.Open(QString::fromLocal8Bit(argv[1]));
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QByteArray(argv[3]).toInt();
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i);
        store.RecordCreated({id, QStringLiteral("chat"), QString(),
                             QStringLiteral("{\"input\": {\"prompt\": \"copy %1\"}}").arg(id),
                             QStringLiteral("{\"id\": \"%1\", \"status\": \"starting\"}").arg(id)});
        store.RecordStatus(id, QStringLiteral("{\"status\": \"processing\"}"));
        store.RecordEnd(id, QStringLiteral("{\"status\": \"succeeded\", \"output\": [\"ok\"]}"),
                        QStringLiteral("ok"));
    }
    store.Flush();
    return store.IsRecording() ? 0 : 1;
}
