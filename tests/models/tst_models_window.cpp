// The Models page of the real main window, offscreen, against the stand-in's model
// catalogue over HTTPS: what a person finds, fills in, sends and sees.
#include "tst_models_window.h"

#include "accessible_controls.h"
#include "models_page_driver.h"

#include "app/history_recording.h"
#include "app/main_window.h"
#include "history/history_store.h"
#include "history_reader.h"
#include "modes/job_runner.h"
#include "modes/result_picture.h"
#include "pages/model_form_controls.h"
#include "pages/models_page.h"
#include "pages/whole_number_box.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

const QString kPainterVersion =
    QStringLiteral("8beff3369e81422112d93b89ca01426147de542cd4684c244b673b105188fe5f");

// The names a screen reader gives the entries of a list.
QStringList AccessibleEntryNames(QListWidget* list) {
    QStringList names;
    // A list without an accessible interface gives null here. The loop's condition then fails at
    // once and the result is an empty list, which the callers' compares report as a difference.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; view && i < view->childCount(); ++i)
        if (QAccessibleInterface* child = view->child(i))
            names << child->text(QAccessible::Name);
    return names;
}

// Gives an empty array when nothing was created, so a test that expected a request fails in its
// compare instead of calling last() on an empty list.
QByteArray LastCreateBody(const StandinServer& server) {
    const QList<RecordedRequest> creates = CreateRequests(server);
    return creates.isEmpty() ? QByteArray() : creates.last().body;
}

} // namespace

// One server serves the whole class. If it does not start, Qt Test runs none of the test
// functions.
void ModelsWindowTest::initTestCase() {
    QVERIFY(StartStandin(server_));
}

// Runs before each test and before each data row. Tests such as
// outOfRangeValueIsNamedAndNothingSent and languageModelAnswerStreams count requests from zero, so
// a test must not begin with records of the one before.
void ModelsWindowTest::init() {
    QVERIFY(StartUserFilesTest());
}

// Qt Test calls this after a failed test too. The window is a local variable of each test
// function, so it is already destroyed here.
void ModelsWindowTest::cleanup() {
    EndUserFilesTest();
}

// Searches twice, once with a hit and once without. The compares do not wait, so the page must
// have its results in place by the time the Enter key press returns.
void ModelsWindowTest::searchFindsThePictureModel() {
    auto form = MakeForm();
    QTest::mouseClick(form->modelsButton, Qt::LeftButton);
    ModelsPage* page = form->modelsPage;
    QVERIFY(page->isVisible());
    // Named returns the first line edit in the whole window with this accessible name, so another
    // one found earlier under the same name would fail the compare.
    QCOMPARE(Named<QLineEdit>(form.get(), QStringLiteral("Search models")), page->searchField);
    SearchFor(page, QStringLiteral("picture"));
    QCOMPARE(AccessibleEntryNames(page->resultsList), QStringList{"standin/pixel-painter"});
    QVERIFY(page->resultsList->item(0)->text().contains(QStringLiteral("4113902 runs")));
    QCOMPARE(server_.Requests().last().path, QByteArray("/v1/search?query=picture"));
    SearchFor(page, QStringLiteral("nothing-like-it"));
    // The first search left one entry, so a count of 0 also shows that the old results are taken
    // away when nothing is found.
    QCOMPARE(page->resultsList->count(), 0);
    QCOMPARE(page->messageLabel->text(), QStringLiteral("No model was found."));
}

// Follows the way from the collections button to a collection's models, checking the request
// behind the last step.
void ModelsWindowTest::collectionsListTheirModels() {
    auto form = MakeForm();
    QTest::mouseClick(form->modelsButton, Qt::LeftButton);
    ModelsPage* page = form->modelsPage;
    // Showing the page must not ask for collections by itself. The empty case is tested first
    // because last() needs at least one request.
    QVERIFY(server_.Requests().isEmpty() || !server_.Requests().last().path.startsWith("/v1/coll"));
    QTest::mouseClick(page->collectionsButton, Qt::LeftButton);
    QCOMPARE(AccessibleEntryNames(page->collectionsList),
             QStringList({"Text to image", "Language models", "Speech"}));
    // Index 2 is "Speech", as the compare just above has established.
    QListWidgetItem* speech = page->collectionsList->item(2);
    // visualItemRect is in the viewport's coordinates, so the click goes to the viewport and not
    // to the list widget.
    QTest::mouseClick(page->collectionsList->viewport(), Qt::LeftButton, {},
                      page->collectionsList->visualItemRect(speech).center());
    QCOMPARE(server_.Requests().last().path, QByteArray("/v1/collections/speech"));
    QCOMPARE(AccessibleEntryNames(page->resultsList), QStringList{"standin/speaker"});
}

// Checks the built form against the schema of standin/pixel-painter: the order of the fields, the
// kind of control for several properties, their limits and defaults, and the labels.
void ModelsWindowTest::formFollowsTheSchema() {
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "picture", "standin/pixel-painter");
    QVERIFY(page && page->Form());
    ModelFormControls* controls = page->Form();
    const QStringList order{"prompt", "aspect_ratio", "num_outputs", "guidance", "seed",
                            "image", "output_format", "disable_safety_checker"};
    // Starts below zero so that a first control at the very top, y = 0, still counts as lower than
    // the one before.
    int lastTop = -1;
    for (int i = 0; i < order.size(); ++i) {
        QWidget* control = Named<QWidget>(controls, order[i]);
        QVERIFY2(control, qPrintable(order[i]));
        // Controls may sit inside nested widgets, so their own y values are not comparable;
        // mapping to the form gives them one origin. Tops must strictly increase, so two fields
        // side by side would fail.
        const int top = control->mapTo(controls, QPoint(0, 0)).y();
        QVERIFY2(top > lastTop, qPrintable(order[i] + " comes in x-order"));
        lastTop = top;
    }
    QVERIFY(qobject_cast<QPlainTextEdit*>(Named<QWidget>(controls, "prompt")));
    // The cast gives null if the property got another kind of control, and the check that follows
    // stops the test before the pointer is used.
    auto* count = qobject_cast<WholeNumberBox*>(Named<QWidget>(controls, "num_outputs"));
    QVERIFY(count);
    QCOMPARE(count->Minimum(), 1);
    QCOMPARE(count->Maximum(), 4);
    QCOMPARE(count->text(), QStringLiteral("1"));
    auto* seed = qobject_cast<WholeNumberBox*>(Named<QWidget>(controls, "seed"));
    // The seed has no default, so its box stays empty instead of showing a number such as 0.
    QVERIFY(seed && seed->text().isEmpty());
    auto* ratio = Named<QComboBox>(controls, "aspect_ratio");
    QCOMPARE(ratio->count(), 11);
    QCOMPARE(ratio->currentText(), QStringLiteral("1:1"));
    QCOMPARE(Named<QLineEdit>(controls, "guidance")->text(), QStringLiteral("3.5"));
    QVERIFY(!Named<QCheckBox>(controls, "disable_safety_checker")->isChecked());
    QVERIFY(controls->findChild<QLabel*>() != nullptr);
    QStringList labels;
    for (QLabel* label : controls->findChildren<QLabel*>())
        labels << label->text();
    // The star marks a required property; sending without a prompt is refused in
    // outOfRangeValueIsNamedAndNothingSent.
    QVERIFY(labels.contains(QStringLiteral("Prompt *")));
    QVERIFY(labels.contains(QStringLiteral("Seed of the noise; empty for a new one each time")));
    // Reset puts the defaults back.
    count->setText(QStringLiteral("3"));
    QTest::mouseClick(page->resetButton, Qt::LeftButton);
    QCOMPARE(count->text(), QStringLiteral("1"));
}

// Fills in fields of several kinds, then follows one job through the upload, the create request,
// the picture shown and the history row.
void ModelsWindowTest::sendSendsTypedValuesUploadsAndShowsPictures() {
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "picture", "standin/pixel-painter");
    QVERIFY(page && page->Form());
    // The picture has to exist on disk before SEND, because the path typed into "image" is
    // replaced in the request by the address of the uploaded file.
    const QString picturePath = userDir_->filePath(QStringLiteral("start.png"));
    QImage start(8, 8, QImage::Format_RGB32);
    start.fill(Qt::red);
    QVERIFY(start.save(picturePath));
    ModelFormControls* controls = page->Form();
    QTest::keyClicks(Named<QPlainTextEdit>(controls, "prompt"), QStringLiteral("a red fox"));
    qobject_cast<WholeNumberBox*>(Named<QWidget>(controls, "num_outputs"))->setText("2");
    // The trailing zero is deliberate: the request must carry 7.250 as typed, not the shortened
    // 7.25.
    Named<QLineEdit>(controls, "guidance")->setText(QStringLiteral("7.250"));
    // This is 2^53 + 1, which a double cannot hold: passing through one would turn it into
    // 9007199254740992. The compare of the body therefore shows that whole numbers keep their
    // digits.
    qobject_cast<WholeNumberBox*>(Named<QWidget>(controls, "seed"))->setText("9007199254740993");
    Named<QLineEdit>(controls, "image")->setText(picturePath);
    Named<QCheckBox>(controls, "disable_safety_checker")->setChecked(true);
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QCOMPARE(desktop_->messages.Count(), 0);
    const QList<UploadedFile> uploads = server_.Uploads();
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(CreateRequests(server_).last().path, QByteArray("/v1/predictions"));
    // Members come in the form's order. aspect_ratio and output_format were not touched and are
    // absent, although the ratio's box shows "1:1": a default that is merely displayed is not
    // sent.
    QCOMPARE(LastCreateBody(server_),
             QByteArray(R"({"version":")") + kPainterVersion.toUtf8() +
                 R"(","input":{"prompt":"a red fox","num_outputs":2,"guidance":7.250,)"
                 R"("seed":9007199254740993,"image":")" +
                 uploads[0].address.toUtf8() + R"(","disable_safety_checker":true}})");
    // The create request is complete when the click returns, but the result arrives later, so this
    // is the first check that has to wait.
    QTRY_VERIFY_WITH_TIMEOUT(!page->outputPicture->Picture().IsNull(), kWaitMs);
    QVERIFY(page->outputPicture->isVisible());
    QCOMPARE(page->outputFiles->count(), 1);
    QCOMPARE(form->Runner().Job().kind, JobKind::Model);
    // The history keeps it as a job of another kind, with its file.
    form->History().Store().Flush();
    // The reader opens the database file itself, so the store is flushed first; a write still
    // pending would be missing from the row.
    HistoryReader reader(QDir(dataDir_->path()).filePath(HistoryStore::kFileName));
    QVERIFY(reader.IsOpen());
    const QVariantMap row = reader.Prediction(form->Runner().Job().id);
    QCOMPARE(row.value("kind").toString(), QStringLiteral("other"));
    QCOMPARE(row.value("model").toString(), QStringLiteral("standin/pixel-painter"));
    QCOMPARE(row.value("status").toString(), QStringLiteral("succeeded"));
    QCOMPARE(reader.Value(QStringLiteral("SELECT count(*) FROM result_files")).toInt(), 1);
}

// Two faults are tried in turn, and each must be named by its property's title. The same text has
// to reach both the desktop's message and the label on the page.
void ModelsWindowTest::outOfRangeValueIsNamedAndNothingSent() {
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "picture", "standin/pixel-painter");
    QVERIFY(page && page->Form());
    QTest::keyClicks(Named<QPlainTextEdit>(page->Form(), "prompt"), QStringLiteral("x"));
    // Just above the maximum of 10, while the prompt is filled in, so the range is the one thing
    // wrong.
    Named<QLineEdit>(page->Form(), "guidance")->setText(QStringLiteral("10.5"));
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QCOMPARE(desktop_->messages.Last().text, QStringLiteral("\"Guidance\" must be at most 10."));
    QCOMPARE(page->messageLabel->text(), QStringLiteral("\"Guidance\" must be at most 10."));
    // Now the other way round: guidance is brought back into range and the prompt emptied, so the
    // second message can come from the missing prompt alone.
    Named<QPlainTextEdit>(page->Form(), "prompt")->clear();
    Named<QLineEdit>(page->Form(), "guidance")->setText(QStringLiteral("1"));
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QCOMPARE(desktop_->messages.Last().text, QStringLiteral("\"Prompt\" is required."));
    // Covers both presses of SEND.
    QVERIFY(CreateRequests(server_).isEmpty());
}

// Checks that a language model's answer appears in steps, and that such a model is addressed by
// its name in the path, with no version in the body.
void ModelsWindowTest::languageModelAnswerGrows() {
    server_.SetChatTokens({QStringLiteral("Once"), QStringLiteral(" upon"), QStringLiteral(" a"),
                           QStringLiteral(" time")});
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "language", "standin/talkative-8b");
    QVERIFY(page && page->Form());
    QStringList seen;
    connect(page->outputText, &QPlainTextEdit::textChanged, this, [&] {
        // textChanged may fire while the text is still the same, so a repeat of the last entry is
        // skipped.
        if (seen.isEmpty() || seen.last() != page->outputText->toPlainText())
            seen << page->outputText->toPlainText();
    });
    QTest::keyClicks(Named<QPlainTextEdit>(page->Form(), "prompt"), QStringLiteral("Tell me"));
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QCOMPARE(CreateRequests(server_).last().path,
             QByteArray("/v1/models/standin/talkative-8b/predictions"));
    QCOMPARE(LastCreateBody(server_), QByteArray(R"({"input":{"prompt":"Tell me"}})"));
    QTRY_COMPARE_WITH_TIMEOUT(page->outputText->toPlainText(), QStringLiteral("Once upon a time"),
                              kWaitMs);
    // An unfinished answer must have been on show at some moment; a page that wrote just the final
    // text would pass the compare above and fail here.
    QVERIFY2(seen.contains(QStringLiteral("Once upon")), qPrintable(seen.join('|')));
    QCOMPARE(seen.last(), QStringLiteral("Once upon a time"));
}

void ModelsWindowTest::languageModelAnswerStreams_data() {
    QTest::addColumn<bool>("streamed"); // "Show Answers as They Are Written" ticked
    QTest::newRow("option on") << true;
    QTest::newRow("option off") << false;
}

// The language model's output is text it writes piece by piece: with the option on, the
// page follows its answer stream and the text grows between the window's own 3-second
// polls; with it off, no stream is opened. Either way it ends as the joined tokens.
void ModelsWindowTest::languageModelAnswerStreams() {
    QFETCH(bool, streamed);
    constexpr int kTokenMs = 100;
    QStringList tokens;
    // Forty tokens at 100 ms take about 4 seconds, so the answer is still being written when the 3
    // seconds measured below are over.
    for (int i = 1; i <= 40; ++i)
        tokens << QStringLiteral(" w%1").arg(i);
    StreamPlan plan;
    plan.offered = true;
    plan.tokenMs = kTokenMs;
    plan.keepAlive = true;
    server_.SetStreamPlan(plan);
    // The server is shared with the other tests. The guard restores the default plan even when a
    // failed check returns early from this function.
    const auto noStream = qScopeGuard([this] { server_.SetStreamPlan(StreamPlan()); });
    server_.SetStepMs(kTokenMs);
    server_.SetChatTokens(tokens);
    auto form = MakeForm(false);
    // A new window has the option ticked, so triggering it once turns it off. The compare that
    // follows makes sure each row runs with the setting it names.
    if (!streamed)
        form->streamAnswersItem->trigger();
    QCOMPARE(form->streamAnswersItem->isChecked(), streamed);
    ModelsPage* page = OpenModel(form.get(), "language", "standin/talkative-8b");
    QVERIFY(page && page->Form());
    QTest::keyClicks(Named<QPlainTextEdit>(page->Form(), "prompt"), QStringLiteral("Tell me"));
    // A set, so a text that is reported twice counts once.
    QSet<QString> texts;
    QElapsedTimer clock;
    // The clock is not valid until it is started, which keeps changes made while the model is
    // being opened out of the count.
    connect(page->outputText, &QPlainTextEdit::textChanged, this, [&] {
        if (clock.isValid() && clock.elapsed() < 3000)
            texts.insert(page->outputText->toPlainText());
    });
    // Started before the click because the click itself takes time. The wait after it covers the
    // remainder: after 200 ms in the click, it lasts 2800 ms.
    clock.start();
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QTest::qWait(3000 - int(clock.elapsed()));
    // At one token per 100 ms, about 30 texts fit into the 3 seconds; asking for 20 leaves room
    // for a slow machine. Without the stream no poll falls within that time, so at most one text
    // is allowed.
    if (streamed)
        QVERIFY2(texts.size() >= 20, qPrintable(QStringLiteral("%1 texts").arg(texts.size())));
    else
        QVERIFY2(texts.size() <= 1, qPrintable(QStringLiteral("%1 texts").arg(texts.size())));
    // An idle poll timer marks the end of the job with the option on or off, so the final text can
    // be compared without a wait.
    QTRY_VERIFY_WITH_TIMEOUT(!form->Runner().PollTimer()->isActive(), kWaitMs);
    QCOMPARE(page->outputText->toPlainText(), tokens.join(QString()));
    // Exactly one with the option on: opening the stream a second time for the same answer would
    // fail as well.
    const QList<RecordedRequest> streams = server_.StreamRequests();
    QCOMPARE(streams.size(), streamed ? 1 : 0);
    if (streamed)
        QCOMPARE(streams[0].header("Accept"), QByteArray("text/event-stream"));
    QVERIFY(desktop_->messages.Messages().isEmpty());
}

// A schema that refers to itself yields no form, but the model can still be run from typed JSON.
void ModelsWindowTest::brokenSchemaOffersJsonAlone() {
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "circles", "standin/broken-schema");
    // Only the page is checked here, since OpenModel returns it whether or not a form was built.
    QVERIFY(page);
    QCOMPARE(page->messageLabel->text(),
             QStringLiteral("This model's form could not be read: property \"x\": a $ref loop"));
    QVERIFY(!page->Form());
    QVERIFY(page->jsonBox->isVisible() && !page->formArea->isVisible());
    // 1.50 has to arrive as written; reading it as a number and writing it out again would give
    // 1.5.
    page->jsonBox->setPlainText(QStringLiteral("{\"x\": 1.50}"));
    QTest::mouseClick(page->sendButton, Qt::LeftButton);
    QCOMPARE(LastCreateBody(server_),
             QByteArray(R"({"version":"4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c6e8b0d2f4a6c8e0b2d4f6a8c0e2b4d6f",)"
                        R"("input":{"x":1.50}})"));
}

// Goes from the controls to the JSON, edits it there, and returns, checking that each side takes
// over what the other holds.
void ModelsWindowTest::jsonSwitchAndControlsAgree() {
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "picture", "standin/pixel-painter");
    QVERIFY(page && page->Form());
    QTest::keyClicks(Named<QPlainTextEdit>(page->Form(), "prompt"), QStringLiteral("cat"));
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    QVERIFY(page->jsonBox->isVisible() && !page->formArea->isVisible());
    // The prompt alone is listed: fields still at their defaults stay out of the JSON, as they
    // stay out of a request.
    QCOMPARE(page->jsonBox->toPlainText(), QStringLiteral(R"({"prompt":"cat"})"));
    // guidance is put before aspect_ratio on purpose. The last compare expects them in the form's
    // order again, with 2.50 keeping its zero.
    page->jsonBox->setPlainText(QStringLiteral(R"({"prompt":"dog","guidance":2.50,"aspect_ratio":"16:9"})"));
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    QVERIFY(page->formArea->isVisible());
    QCOMPARE(Named<QPlainTextEdit>(page->Form(), "prompt")->toPlainText(), QStringLiteral("dog"));
    QCOMPARE(Named<QLineEdit>(page->Form(), "guidance")->text(), QStringLiteral("2.50"));
    QCOMPARE(Named<QComboBox>(page->Form(), "aspect_ratio")->currentText(), QStringLiteral("16:9"));
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    QCOMPARE(page->jsonBox->toPlainText(),
             QStringLiteral(R"({"prompt":"dog","aspect_ratio":"16:9","guidance":2.50})"));
}

// A form with a control of every kind, and the page around it, read by a screen reader:
// each control has a name, and the form's fields have their property's.
void ModelsWindowTest::everyControlOfAFormHasAName() {
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "every kind", "standin/every-type");
    QVERIFY(page && page->Form());
    QStringList names;
    // Class names of the controls without a name, gathered first so that one failure reports them
    // together.
    QStringList unnamed;
    for (QWidget* control : Controls(page)) {
        const QString name = AccessibleName(control);
        names << name;
        if (name.isEmpty())
            unnamed << QLatin1String(control->metaObject()->className());
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("; "))));
    for (const char* property : {"caption", "long_text", "picture", "steps", "strength", "loud",
                                 "mood", "tags", "pictures", "settings", "draft"})
        QVERIFY2(names.contains(QLatin1String(property)), property);
}

// A boolean without a default starts neither true nor false, and stays out of the input
// until the user sets it.
void ModelsWindowTest::untouchedBooleanIsLeftOut() {
    auto form = MakeForm();
    ModelsPage* page = OpenModel(form.get(), "every kind", "standin/every-type");
    QVERIFY(page && page->Form());
    // The same pointer is used to the end of the test, so switching to JSON and resetting must
    // keep this check box and not build a new one.
    auto* draft = Named<QCheckBox>(page->Form(), QStringLiteral("draft"));
    QVERIFY(draft);
    // The partly checked state stands for "not set", which the JSON shows as an empty object.
    QCOMPARE(draft->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    QCOMPARE(page->jsonBox->toPlainText(), QStringLiteral("{}"));
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    // One press of Space leads from "not set" to true.
    QTest::keyClick(draft, Qt::Key_Space);
    QTest::mouseClick(page->jsonSwitch, Qt::LeftButton);
    QCOMPARE(page->jsonBox->toPlainText(), QStringLiteral(R"({"draft":true})"));
    // The switch is not clicked again: the check box must follow the text while the JSON is still
    // on show.
    page->jsonBox->setPlainText(QStringLiteral(R"({"draft":false})"));
    QCOMPARE(draft->checkState(), Qt::Unchecked);
    // Reset is pressed with the JSON on show, so it has to clear the text and return the hidden
    // check box to "not set".
    QTest::mouseClick(page->resetButton, Qt::LeftButton);
    QCOMPARE(page->jsonBox->toPlainText(), QStringLiteral("{}"));
    QCOMPARE(draft->checkState(), Qt::PartiallyChecked);
}

QTEST_MAIN(ModelsWindowTest)
