#pragma once

// What the benchmarks of the History page share: a history of many predictions made
// quickly (the store makes the file, one transaction of the benchmark's own fills it),
// and waiting until the gallery has shown a page and painted it.

#include "paired_runs.h"

#include "history/history_list_model.h"
#include "history/history_store.h"
#include "pages/history_page.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <random>

namespace bench {

// Pseudo-words of 3 to 9 letters, always the same.
inline QStringList Vocabulary() {
    std::mt19937 random(7);
    QStringList words;
    for (int i = 0; i < 5000; ++i) {
        QString word;
        const int length = 3 + int(random() % 7);
        for (int c = 0; c < length; ++c)
            word += QChar(u'a' + char16_t(random() % 26));
        words << word;
    }
    return words;
}

// A history of `count` predictions in `folder` (ends with a separator), prompts of 20 to
// 200 words. Without `picture`: chats, speech, clips and others (icons, no files). With
// it: pictures, each kept as a file of these bytes of its own.
inline void MakeHistory(const QString& folder, int count, const QByteArray& picture = {}) {
    {
        larkspan::HistoryStore store;
        store.Open(folder);
        store.Flush();
    }
    const QStringList vocabulary = Vocabulary();
    std::mt19937 random(11);
    const QString month = QStringLiteral("results/2026-01/");
    if (!picture.isEmpty())
        QDir(folder).mkpath(month);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
        db.setDatabaseName(folder + larkspan::HistoryStore::kFileName);
        db.open();
        QSqlQuery query(db);
        QSqlQuery file(db);
        query.exec(QStringLiteral("BEGIN"));
        query.prepare(QStringLiteral(
            "INSERT INTO predictions (id, kind, model, input, prompt, status, created_at,"
            " recorded_at) VALUES (?, ?, 'owner/model', '{}', ?, ?, ?, ?)"));
        file.prepare(QStringLiteral(
            "INSERT INTO result_files (prediction_id, n, path, size) VALUES (?, 1, ?, ?)"));
        const QStringList kinds = picture.isEmpty() ? QStringList{"chat", "speech", "video", "other"}
                                                    : QStringList{"image"};
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < count; ++i) {
            QStringList prompt;
            const int words = 20 + int(random() % 181);
            for (int w = 0; w < words; ++w)
                prompt << vocabulary.at(int(random() % vocabulary.size()));
            const QString id = QStringLiteral("bench%1").arg(i);
            const QString time = start.addSecs(i * 60).toString(Qt::ISODateWithMs);
            query.addBindValue(id);
            query.addBindValue(kinds.at(i % kinds.size()));
            query.addBindValue(prompt.join(QLatin1Char(' ')));
            query.addBindValue(i % 7 ? QStringLiteral("succeeded") : QStringLiteral("failed"));
            query.addBindValue(time);
            query.addBindValue(time);
            query.exec();
            if (picture.isEmpty())
                continue;
            const QString relative = month + id + QStringLiteral("-1.png");
            QFile out(folder + relative);
            if (out.open(QIODevice::WriteOnly))
                out.write(picture);
            file.addBindValue(id);
            file.addBindValue(relative);
            file.addBindValue(picture.size());
            file.exec();
        }
        query.exec(QStringLiteral("COMMIT"));
        query.finish();
        file.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("fill");
}

// Runs the event loop until `done`, for two minutes at the most; false when it was not.
// Between events the thread sleeps, as the window's thread does: a loop that spun would
// take the processor from the page's own reading thread (on two cores, half of it).
inline bool WaitFor(const bool& done) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(50);
    while (!done && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done;
}

// Runs `start`, then the event loop until the model has shown a page; then the gallery
// is painted at once. False when no page was shown (`start` changed nothing).
inline bool PaintWhenShown(larkspan::HistoryPage& page, const std::function<void()>& start) {
    bool shown = false;
    const QMetaObject::Connection connection =
        QObject::connect(page.Model(), &larkspan::HistoryListModel::pageShown,
                         [&shown] { shown = true; });
    start();
    WaitFor(shown);
    QObject::disconnect(connection);
    page.gallery->viewport()->repaint();
    return shown;
}

// The number of pairs of the History page's goals: at least 9.
inline int HistoryPairCount() {
    return std::max(PairCount(), 9);
}

} // namespace bench
