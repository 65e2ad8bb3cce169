// The Models page of the real main window, offscreen, against the stand-in over HTTPS:
// the results' covers, the lists of recent and starred models, and a long form built a
// batch at a time.
#include "tst_models_lists.h"

#include "models_page_driver.h"

#include "app/main_window.h"
#include "catalog/cover_cache.h"
#include "pages/model_covers.h"
#include "pages/models_page.h"

#include <QDir>
#include <QCheckBox>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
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

// Whether the entry `row` of `list`, as its window shows it now, has the colour of the
// disc in the middle of the stand-in's cover picture.
bool EntryShowsCover(QListWidget* list, int row) {
    QWidget* window = list->window();
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    const QRect entry = list->visualItemRect(list->item(row))
                            .translated(list->viewport()->mapTo(window, QPoint()))
                            .intersected(shown.rect());
    const QColor disc = QColor::fromHsv(37, 200, 240);
    for (int y = entry.top(); y <= entry.bottom(); ++y)
        for (int x = entry.left(); x <= entry.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (qAbs(c.red() - disc.red()) + qAbs(c.green() - disc.green()) +
                    qAbs(c.blue() - disc.blue()) < 12)
                return true;
        }
    return false;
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

// A result's cover is fetched once, without the token, shown in its entry as it arrives,
// and kept on disk: a later search, even in a new window, shows it without asking again.
void ModelsListsTest::coversArriveAndAreKept() {
    const QString cover = CoverOf(server_, QStringLiteral("pixel-painter"));
    {
        auto form = MakeForm();
        QTest::mouseClick(form->modelsButton, Qt::LeftButton);
        ModelsPage* page = form->modelsPage;
        SearchFor(page, QStringLiteral("picture"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->Covers()->Cover(cover).isNull(), kWaitMs);
        QVERIFY(page->Covers()->Cover(cover).width() <= kCoverKeptPixels);
        QTRY_VERIFY_WITH_TIMEOUT(EntryShowsCover(page->resultsList, 0), kWaitMs);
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
    QCOMPARE(results, 7);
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

// A form longer than the page builds in one turn shows its first fields at once and the
// rest in later turns. Meanwhile SEND checks the whole form, the JSON switch and Reset
// reach the fields still to come, and the values sent come back with the model, every
// field named by its property.
void ModelsListsTest::longFormWorksWhileItIsBuilt() {
    const auto openModel = [](TAppForm* form) {
        ModelsPage* page = OpenModel(form, "thirty", "standin/thirty-settings");
        return page ? page->Form() : nullptr;
    };
    const auto field = [](ModelFormControls* controls, const char* name) {
        QLineEdit* line = Named<QLineEdit>(controls, QLatin1String(name));
        return line ? line->text() : QStringLiteral("(none)");
    };
    auto form = MakeForm();
    ModelFormControls* controls = openModel(form.get());
    QVERIFY(controls && !controls->Complete());
    ModelsPage* page = form->modelsPage;
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QCOMPARE(page->messageLabel->text(), QStringLiteral("\"Last Word\" is required."));
    QVERIFY(CreateRequests(server_).isEmpty());
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    page->jsonBox->setPlainText(QStringLiteral(R"({"p25":99,"last_word":"end"})"));
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    QVERIFY(!controls->Complete());
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QCOMPARE(CreateRequests(server_).size(), 1);
    QCOMPARE(CreateRequests(server_).last().body,
             QByteArray(R"({"version":"2b4d6f8a0c1e3a5c7e9b1d3f5a7c9e0b2d4f6a8c1e3b5d7f9a0c2e4b6d8f1a3c",)"
                        R"("input":{"p25":99,"last_word":"end"}})"));
    QTRY_VERIFY_WITH_TIMEOUT(controls->Complete(), kWaitMs);
    QCOMPARE(field(controls, "p25"), QStringLiteral("99"));
    QCOMPARE(field(controls, "last_word"), QStringLiteral("end"));
    for (int i = 0; i < 29; ++i)
        QCOMPARE(field(controls, qPrintable(QStringLiteral("p%1").arg(i))),
                 QString::number(i == 25 ? 99 : i));

    controls = openModel(form.get());
    QVERIFY(controls && !controls->Complete());
    QTRY_VERIFY_WITH_TIMEOUT(controls->Complete(), kWaitMs);
    QCOMPARE(field(controls, "p25"), QStringLiteral("99"));
    QCOMPARE(field(controls, "last_word"), QStringLiteral("end"));
    controls = openModel(form.get());
    QVERIFY(controls && !controls->Complete());
    QTest::mouseClick(page->resetButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(controls->Complete(), kWaitMs);
    QCOMPARE(field(controls, "p25"), QStringLiteral("25"));
    QCOMPARE(field(controls, "last_word"), QString());
}

QTEST_MAIN(ModelsListsTest)
