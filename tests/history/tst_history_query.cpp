// The read side of the history on a QCoreApplication: the search text as an FTS5 query,
// pages read newest first by keyset with the three filters, the list model that reads
// them as they are scrolled to and follows the store's changes, deleting through the
// store, and the texts of the details panel.

#include "file_bytes.h"
#include "history/history_details.h"
#include "history/history_list_model.h"
#include "history/history_query.h"
#include "history/history_store.h"
#include "platform/web_address.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// A prediction created at minute `minute` of a fixed day (none: the service gave no time).
CreatedPrediction Made(const QString& id, const QString& kind, const QString& prompt,
                       int minute) {
    // Minutes count from 10:00: minute 0 gives 10:00, 119 gives 11:59 and 599 gives 19:59. The
    // hour stays valid up to minute 839, which is 23:59. A negative minute leaves created_at out
    // of the answer altogether.
    const QString time =
        minute < 0 ? QString()
                   : QStringLiteral(", \"created_at\": \"2026-12-17T%1:%2:00.000Z\"")
                         .arg(10 + minute / 60, 2, 10, QLatin1Char('0'))
                         .arg(minute % 60, 2, 10, QLatin1Char('0'));
    // The prompt goes into the JSON text as it is, so a caller must pass it already escaped:
    // "first line\\nsecond" in C++ puts \n into the JSON, which reads back as a line break.
    return {id, kind, QStringLiteral("https://api.example/v1/predictions"),
            QStringLiteral("{\"version\": \"v1\", \"input\": {\"prompt\": \"%1\", \"width\": 64}}")
                .arg(prompt),
            QStringLiteral("{\"id\": \"%1\", \"status\": \"starting\"%2}").arg(id, time)};
}

// Keeps the order and any duplicates, which the paging test relies on to notice an entry read
// twice.
QStringList Ids(const QList<HistoryEntry>& entries) {
    QStringList ids;
    for (const HistoryEntry& entry : entries)
        ids << entry.id;
    return ids;
}

} // namespace

// The store writes the database, and the query and the list model read the same file through
// objects of their own. Tests therefore flush the store before they read. Folder and store are
// made anew for each test function and data row, so no entries carry over.
class HistoryQueryTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<HistoryStore> store_;

    // Ends with a slash, so that a file name or the relative path of a kept file can be appended
    // directly.
    QString Folder() const { return dir_->path() + QLatin1Char('/'); }

    // 120 predictions, minute i for p<i>: every 10th a chat about otters that failed,
    // the rest pictures of herons; two without a time.
    void Fill() {
        // The multiples of 10 from 0 to 110 give 12 chats and leave 108 pictures. With t1 and t2
        // that makes 122 entries, and the expected counts of the filter tests follow from these
        // numbers.
        for (int i = 0; i < 120; ++i) {
            const bool chat = i % 10 == 0;
            const QString id = QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
            store_->RecordCreated(Made(id, chat ? "chat" : "image",
                                       chat ? QStringLiteral("otters %1").arg(i)
                                            : QStringLiteral("heron %1").arg(i),
                                       i));
            // The last argument is the answer's text, given only for chats. Its quotes are there
            // for the search tests, and "hands" occurs in no prompt.
            store_->RecordEnd(id,
                              chat ? QStringLiteral("{\"status\": \"failed\"}")
                                   : QStringLiteral("{\"status\": \"succeeded\"}"),
                              chat ? QStringLiteral("They \"hold\" hands") : QString());
        }
        // These two get no end, so they are the ones the "running" filter finds. Without a time
        // they are listed after the dated entries, t2 before t1.
        store_->RecordCreated(Made(QStringLiteral("t1"), "video", "no time one", -1));
        store_->RecordCreated(Made(QStringLiteral("t2"), "video", "no time two", -1));
        store_->Flush();
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        store_ = std::make_unique<HistoryStore>();
        store_->Open(Folder());
    }

    void cleanup() {
        // The store goes first, so that it no longer uses its files when the folder is deleted.
        store_.reset();
        dir_.reset();
    }

    // Each word becomes a quoted phrase, with quotes inside it doubled, and the phrases are joined
    // by blanks, which FTS5 takes as "and". The last word gets a star, making it a prefix, unless
    // a blank after it shows that it is finished.
    void searchTextBecomesPhrases_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("query");
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("blanks") << "  \t " << "";
        QTest::newRow("a word being typed") << "ott" << "\"ott\"*";
        QTest::newRow("a finished word") << "otter " << "\"otter\"";
        QTest::newRow("two words") << "red  fox" << "\"red\" \"fox\"*";
        // The typed word is "hi" with its quotes. Doubling each gives ""hi"", and the enclosing
        // quotes make it """hi""", followed by the star of the last word.
        QTest::newRow("quotes doubled") << "say \"hi\"" << "\"say\" \"\"\"hi\"\"\"*";
        QTest::newRow("syntax is only text") << "a OR b NEAR(c) -d *"
                                             << "\"a\" \"OR\" \"b\" \"NEAR(c)\" \"-d\" \"*\"*";
    }

    void searchTextBecomesPhrases() {
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QCOMPARE(FtsPhraseQuery(typed), query);
    }

    void pagesAreReadNewestFirstWithTheFilters_data() {
        QTest::addColumn<HistoryFilter>("filter");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");

        QTest::newRow("everything") << HistoryFilter() << 122 << "p119" << "t1";
        QTest::newRow("by kind") << HistoryFilter{QString(), "chat", QString()} << 12 << "p110"
                                 << "p000";
        QTest::newRow("by status") << HistoryFilter{QString(), QString(), "failed"} << 12
                                   << "p110" << "p000";
        QTest::newRow("running") << HistoryFilter{QString(), QString(), "running"} << 2 << "t2"
                                 << "t1";
        QTest::newRow("a word of the answer") << HistoryFilter{"hands", QString(), QString()}
                                              << 12 << "p110" << "p000";
        // The prefix fits "heron" in the 108 pictures. The last of them is p001, because p000 is a
        // chat.
        QTest::newRow("a word being typed") << HistoryFilter{"her", QString(), QString()} << 108
                                            << "p119" << "p001";
        // The tokenizer leaves the quote out, as it did when the answer was indexed.
        QTest::newRow("a quote in the words") << HistoryFilter{"\"hold", QString(), QString()}
                                              << 12 << "p110" << "p000";
        // Both conditions must hold at once: "heron" is in pictures only, so among the chats
        // nothing is left.
        QTest::newRow("search and kind") << HistoryFilter{"heron", "chat", QString()} << 0 << ""
                                         << "";
        // If OR worked as an operator, the otters would be found. As a plain word it must occur in
        // the entry too, and it does not.
        QTest::newRow("syntax typed") << HistoryFilter{"otters OR", QString(), QString()} << 0
                                      << "" << "";
    }

    void pagesAreReadNewestFirstWithTheFilters() {
        QFETCH(HistoryFilter, filter);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        Fill();
        HistoryQuery query;
        QVERIFY(query.Open(Folder() + HistoryStore::kFileName));
        HistoryCursor cursor;
        QList<HistoryEntry> all;
        // With 122 entries the reads give 40, 40, 40 and 2, and the short one ends the loop. The
        // limit of 10 pages keeps a cursor that does not move on from looping for ever.
        for (int page = 0; page < 10; ++page) {
            const QList<HistoryEntry> read = query.Page(filter, cursor, 40);
            QVERIFY(read.size() <= 40);
            all += read;
            if (read.size() < 40)
                break;
        }
        QCOMPARE(all.size(), count);
        const QStringList ids = Ids(all);
        // A set drops duplicates, so a size equal to the count shows that no entry came back on
        // two pages. Together with the total above, none was missed either.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), count); // none twice
        if (count == 0)
            return;
        QCOMPARE(ids.first(), first);
        QCOMPARE(ids.last(), last);
        // Times of one fixed format sort as text in order of time. The comparison is strict
        // because Fill gives each dated entry its own minute. An undated entry ahead of a dated
        // one fails too, since an empty text is never greater.
        for (int i = 1; i < all.size(); ++i)
            if (!all[i].createdAt.isEmpty())
                QVERIFY(all[i - 1].createdAt > all[i].createdAt);
    }

    void missingFileIsNotCreated() {
        HistoryQuery query;
        QVERIFY(!query.Open(Folder() + QStringLiteral("none.sqlite")));
        QVERIFY(!QFileInfo::exists(Folder() + QStringLiteral("none.sqlite")));
        HistoryCursor cursor;
        // A query whose Open failed can still be asked for a page and gives an empty one.
        QVERIFY(query.Page(HistoryFilter(), cursor, 10).isEmpty());
    }

    void modelReadsAsScrolledAndFollowsTheStore() {
        Fill();
        HistoryListModel model;
        // The model does not listen to the store by itself: whoever owns both connects changes to
        // Refresh and deletions to Forget.
        connect(store_.get(), &HistoryStore::predictionChanged, &model,
                &HistoryListModel::Refresh);
        connect(store_.get(), &HistoryStore::predictionsDeleted, &model,
                &HistoryListModel::Forget);
        QSignalSpy shown(&model, &HistoryListModel::pageShown);
        model.Open(Folder());
        QVERIFY(shown.wait());
        // Only the first page is read on opening. The rest waits until the view asks through
        // canFetchMore and fetchMore, and here the second page completes the 122.
        QCOMPARE(model.rowCount(), HistoryListModel::kPageSize);
        QVERIFY(model.canFetchMore(QModelIndex()));
        model.fetchMore(QModelIndex());
        QVERIFY(!model.canFetchMore(QModelIndex())); // one read at a time
        QVERIFY(shown.wait());
        QCOMPARE(model.rowCount(), 122);
        const QModelIndex top = model.index(0);
        QCOMPARE(top.data(Qt::AccessibleTextRole).toString(), QStringLiteral("heron 119"));
        QVERIFY(top.data(Qt::ToolTipRole).toString().contains(QStringLiteral("succeeded")));
        QCOMPARE(top.data(HistoryListModel::KindRole).toString(), QStringLiteral("image"));

        // A new prediction comes in at the top, a change is shown in place: no new read.
        store_->RecordCreated(Made(QStringLiteral("new"), "chat", "first line\\nsecond", 599));
        // By now "new", at 19:59, goes above p119, at 11:59, so p118 moves from row 1 to row 2,
        // where its new status is looked for below.
        store_->RecordStatus(QStringLiteral("p118"), QStringLiteral("{\"status\": \"canceled\"}"));
        store_->Flush();
        QTRY_COMPARE(model.index(0).data(HistoryListModel::IdRole).toString(),
                     QStringLiteral("new"));
        QCOMPARE(model.index(0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("first line"));
        QTRY_VERIFY(model.index(2).data(Qt::ToolTipRole).toString().contains("canceled"));
        // Still the two page reads from before: the insertion and the changed status reached the
        // rows without another page being read.
        QCOMPARE(shown.size(), 2);

        // Filtered: what no longer passes leaves.
        model.SetFilter({QString(), QString(), QStringLiteral("succeeded")});
        QVERIFY(shown.wait());
        QCOMPARE(model.index(0).data(HistoryListModel::IdRole).toString(),
                 QStringLiteral("p119"));
        // p118 was canceled above and is already filtered out, so once p119 fails too, the newest
        // that succeeded is p117.
        store_->RecordStatus(QStringLiteral("p119"), QStringLiteral("{\"status\": \"failed\"}"));
        store_->Flush();
        QTRY_COMPARE(model.index(0).data(HistoryListModel::IdRole).toString(),
                     QStringLiteral("p117"));
    }

    void aCellShowsTheStartOfALongFirstLine() {
        // 60 times 6 characters less the trailing blank make 359, longer than a cell shows.
        const QString line = QStringLiteral("heron ").repeated(60).trimmed();
        store_->RecordCreated(Made(QStringLiteral("long"), "image", line + "\\nsecond", 1));
        store_->Flush();
        HistoryListModel model;
        QSignalSpy shown(&model, &HistoryListModel::pageShown);
        model.Open(Folder());
        QVERIFY(shown.wait());
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex entry = model.index(0);
        // The full first line stays available to assistive software, while the displayed text is
        // cut to kShownTitleChars characters plus an ellipsis. The second line appears in neither.
        QCOMPARE(entry.data(Qt::AccessibleTextRole).toString(), line);
        QCOMPARE(entry.data(Qt::DisplayRole).toString(),
                 line.left(HistoryListModel::kShownTitleChars) + QChar(0x2026));
    }

    void aThumbnailMadeLaterReachesTheRowOfItsFile() {
        Fill();
        const QString temp = Folder() + QStringLiteral("temp.png");
        // The content need not be a picture, as nothing here decodes it. The entry only has to
        // have a kept file.
        WriteFile(temp, "picture bytes");
        store_->KeepFile(QStringLiteral("p118"), 1, temp);
        store_->Flush();
        HistoryListModel model;
        QSignalSpy shown(&model, &HistoryListModel::pageShown);
        model.Open(Folder());
        QVERIFY(shown.wait());
        const int row = 1; // p119 is newer
        QCOMPARE(model.index(row).data(HistoryListModel::IdRole).toString(),
                 QStringLiteral("p118"));
        // The entry holds the path relative to the data folder, and DecorationChanged is given
        // that same form.
        const QString relative = model.Entry(row).file;
        QVERIFY(!relative.isEmpty());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Where it was shown; a row another entry has taken since; none; past the end.
        for (const int likelyRow : {row, 0, -1, 5000}) {
            changed.clear();
            model.DecorationChanged(relative, likelyRow);
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), row);
            QCOMPARE(changed.first().at(1).value<QModelIndex>().row(), row);
            QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{Qt::DecorationRole});
        }
    }

    void deletingRemovesRowsAndKeptFiles() {
        Fill();
        const QString temp = Folder() + QStringLiteral("temp.png");
        WriteFile(temp, "picture bytes");
        // One source file is kept for three entries, so that deleting p001 can be shown to leave
        // the file of p002 alone.
        store_->KeepFile(QStringLiteral("p001"), 1, temp);
        store_->KeepFile(QStringLiteral("p002"), 1, temp);
        store_->KeepFile(QStringLiteral("p119"), 1, temp);
        store_->Flush();
        // Opened before the deletion and used again after it, so the later checks also show that
        // an open reader sees what the store has removed.
        HistoryQuery query;
        QVERIFY(query.Open(Folder() + HistoryStore::kFileName));
        const QString kept = query.Details(QStringLiteral("p001"))->files.value(0);
        QVERIFY(QFileInfo::exists(Folder() + kept));

        HistoryListModel model;
        model.Open(Folder());
        QTRY_VERIFY(model.rowCount() > 0);
        // Dragging an entry gives its kept file; one without a file gives nothing.
        std::unique_ptr<QMimeData> drag(model.mimeData({model.index(0)}));
        QVERIFY(drag);
        QCOMPARE(drag->urls(), QList<QUrl>{QUrl::fromLocalFile(Folder() + QStringLiteral("results/") +
                                                               QDate::currentDate().toString("yyyy-MM") +
                                                               QStringLiteral("/p119-1.png"))});
        QVERIFY(model.index(0).flags() & Qt::ItemIsDragEnabled);
        // Row 1 is p118, which has no kept file: it gives a null pointer and is not offered for
        // dragging at all.
        QVERIFY(!model.mimeData({model.index(1)}));
        QVERIFY(!(model.index(1).flags() & Qt::ItemIsDragEnabled));

        QSignalSpy deleted(store_.get(), &HistoryStore::predictionsDeleted);
        // Three cases in one call: p001 has a kept file, p010 has none and "none" does not exist.
        // The signal lists only the two that were there, and the unknown id does not stop the
        // others.
        store_->Delete({QStringLiteral("p001"), QStringLiteral("p010"), QStringLiteral("none")});
        QVERIFY(deleted.wait());
        QCOMPARE(deleted.first().first().toStringList(), QStringList({"p001", "p010"}));
        QVERIFY(!QFileInfo::exists(Folder() + kept));
        QVERIFY(!query.Details(QStringLiteral("p001")));
        QVERIFY(!query.Details(QStringLiteral("p010")));
        // Another prediction's file stays.
        QVERIFY(QFileInfo::exists(Folder() + query.Details(QStringLiteral("p002"))->files.value(0)));
    }

    void detailsTexts() {
        // Strings are shown without their JSON quoting, other values as compact JSON. The rows
        // follow the order in the text, not the alphabet: "width" comes before "go".
        QCOMPARE(InputRows(QStringLiteral("{\"prompt\":\"a \\\"fox\\\"\",\"width\":1024,"
                                          "\"go\":false,\"tags\":[1,\"x\"],\"p2\":null}")),
                 (QList<QPair<QString, QString>>{{"prompt", "a \"fox\""},
                                                 {"width", "1024"},
                                                 {"go", "false"},
                                                 {"tags", "[1,\"x\"]"},
                                                 {"p2", "null"}}));
        // Rows need names, so input that is not a JSON object gives none.
        QVERIFY(InputRows(QStringLiteral("[1]")).isEmpty());
        QCOMPARE(InputText(QStringLiteral("{\"temperature\":0.1}"), "temperature"),
                 QStringLiteral("0.1"));
        // Fields that are not filled in get no line of their own, so the text has exactly the four
        // lines expected below.
        HistoryDetails details;
        details.entry.model = QStringLiteral("meta/llama");
        details.entry.status = QStringLiteral("succeeded");
        details.predictTime = 1.25;
        details.inputTokenCount = 7;
        details.outputTokenCount = 2;
        QCOMPARE(DetailsFacts(details),
                 QStringLiteral("Model: meta/llama\nStatus: succeeded\nPredict time: 1.25 s\n"
                                "Tokens: 7 in, 2 out"));
        // Only http and https pass. Other schemes and an empty text are refused, so they do not
        // count as pages to open in a browser.
        QVERIFY(IsWebAddress(QStringLiteral("https://web.example/p/1")));
        QVERIFY(IsWebAddress(QStringLiteral("http://web.example/p/1")));
        QVERIFY(!IsWebAddress(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!IsWebAddress(QStringLiteral("javascript:alert(1)")));
        QVERIFY(!IsWebAddress(QString()));
    }
};

// No widgets are used, so this macro creates a plain QCoreApplication, whose event loop is enough
// for the signals that are waited for.
QTEST_GUILESS_MAIN(HistoryQueryTest)
#include "tst_history_query.moc"
