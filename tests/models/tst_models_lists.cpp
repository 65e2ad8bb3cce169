// The Models page of the real main window, offscreen, against the stand-in over HTTPS:
// the results' covers, and the lists of recent and starred models.
#include "tst_models_lists.h"

#include "models_page_driver.h"

#include "app/main_window.h"
#include "catalog/cover_cache.h"
#include "pages/model_covers.h"
#include "pages/models_page.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

QList<RecordedRequest> CoverRequests(const StandinServer& server) {
    QList<RecordedRequest> covers;
    for (const RecordedRequest& request : server.Requests())
        if (request.path.startsWith("/covers/"))
            covers << request;
    return covers;
}

QString CoverOf(const StandinServer& server, const QString& name) {
    return server.BaseUrl() + QStringLiteral("/covers/") + name + QStringLiteral(".png");
}

QStringList EntryNames(QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->data(Qt::AccessibleTextRole).toString();
    return names;
}

} // namespace

void ModelsListsTest::initTestCase() {
    QVERIFY(StartStandin(server_));
}

void ModelsListsTest::init() {
    QVERIFY(StartUserFilesTest());
    QVERIFY(QDir(CoverCacheFolder()).removeRecursively());
    server_.ClearRecords();
}

void ModelsListsTest::cleanup() {
    EndUserFilesTest();
}

// A result's cover is fetched once, without the token, shown, and kept on disk: a later
// search, even in a new window, shows it without asking again.
void ModelsListsTest::coversArriveAndAreKept() {
    const QString cover = CoverOf(server_, QStringLiteral("pixel-painter"));
    {
        auto form = MakeForm();
        QTest::mouseClick(form->modelsButton, Qt::LeftButton);
        ModelsPage* page = form->modelsPage;
        SearchFor(page, QStringLiteral("picture"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->Covers()->Cover(cover).isNull(), kWaitMs);
        QVERIFY(page->Covers()->Cover(cover).width() <= kCoverKeptPixels);
        QVERIFY(QFile::exists(CoverCachePath(cover)));
        QCOMPARE(CoverRequests(server_).size(), 1);
        QVERIFY(!CoverRequests(server_).first().hasHeader("Authorization"));
        SearchFor(page, QStringLiteral("picture"));
        QTest::qWait(200);
        QCOMPARE(CoverRequests(server_).size(), 1);
    }
    auto form = MakeForm();
    QTest::mouseClick(form->modelsButton, Qt::LeftButton);
    ModelsPage* page = form->modelsPage;
    SearchFor(page, QStringLiteral("picture"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->Covers()->Cover(cover).isNull(), kWaitMs);
    QCOMPARE(CoverRequests(server_).size(), 1);
}

// Covers are fetched for the results the list shows, and for the others as they are
// scrolled into view.
void ModelsListsTest::onlyShownResultsFetchCovers() {
    auto form = MakeForm();
    QTest::mouseClick(form->modelsButton, Qt::LeftButton);
    ModelsPage* page = form->modelsPage;
    page->resultsList->setFixedHeight(2 * kCoverShownPixels);
    SearchFor(page, QStringLiteral("standin"));
    // Every model of the stand-in's catalogue.
    const int results = page->resultsList->count();
    QCOMPARE(results, 6);
    QTRY_VERIFY_WITH_TIMEOUT(!CoverRequests(server_).isEmpty(), kWaitMs);
    QTest::qWait(300);
    QVERIFY2(CoverRequests(server_).size() < results,
             QByteArray::number(CoverRequests(server_).size()));
    const QString last = EntryNames(page->resultsList).last().section(QLatin1Char('/'), 1);
    page->resultsList->scrollToBottom();
    QTRY_VERIFY_WITH_TIMEOUT(!page->Covers()->Cover(CoverOf(server_, last)).isNull(), kWaitMs);
}

// Running a model puts it first in the Recent list; the Star button puts the chosen model
// in the Starred list and takes it out again; both lists come back with the window, and
// choosing an entry opens its model's form.
void ModelsListsTest::recentAndStarredModelsOpenTheirForms() {
    {
        auto form = MakeForm();
        ModelsPage* page = OpenModel(form.get(), "picture", "standin/pixel-painter");
        QVERIFY(page && page->Form());
        QCOMPARE(Named<QListWidget>(form.get(), "Recent models"), page->recentList);
        QCOMPARE(Named<QListWidget>(form.get(), "Starred models"), page->starredList);
        QCOMPARE(Named<QPushButton>(form.get(), "Star"), page->starButton);
        QVERIFY(page->starButton->isEnabled() && !page->starButton->isChecked());
        QCOMPARE(page->recentList->count(), 0);
        QTest::keyClicks(Named<QPlainTextEdit>(page->Form(), "prompt"), QStringLiteral("a cat"));
        QTest::mouseClick(page->sendButton, Qt::LeftButton);
        QCOMPARE(EntryNames(page->recentList), QStringList{"standin/pixel-painter"});
        SearchFor(page, QStringLiteral("aloud"));
        QVERIFY(ChooseResult(page, QStringLiteral("standin/speaker")));
        QTest::mouseClick(page->starButton, Qt::LeftButton);
        QVERIFY(page->starButton->isChecked());
        QCOMPARE(EntryNames(page->starredList), QStringList{"standin/speaker"});
    }
    auto form = MakeForm();
    QTest::mouseClick(form->modelsButton, Qt::LeftButton);
    ModelsPage* page = form->modelsPage;
    QCOMPARE(EntryNames(page->recentList), QStringList{"standin/pixel-painter"});
    QCOMPARE(EntryNames(page->starredList), QStringList{"standin/speaker"});
    QVERIFY(ChooseEntry(page->recentList, QStringLiteral("standin/pixel-painter")));
    QVERIFY(page->modelTitle->text().startsWith(QStringLiteral("standin/pixel-painter")));
    QVERIFY(page->Form() && !page->starButton->isChecked());
    QVERIFY(ChooseEntry(page->starredList, QStringLiteral("standin/speaker")));
    QVERIFY(page->modelTitle->text().startsWith(QStringLiteral("standin/speaker")));
    QVERIFY(page->starButton->isChecked());
    QTest::mouseClick(page->starButton, Qt::LeftButton);
    QCOMPARE(page->starredList->count(), 0);
}

QTEST_MAIN(ModelsListsTest)
