// The chat of the real main window, offscreen, against the stand-in prediction service
// over HTTPS: what is sent, how the answer grows and is logged, the failures a user can
// meet, and the window that keeps running while the service holds a request.

#include "app/main_window.h"
#include "chat_window_fixture.h"
#include "modes/box_text.h"
#include "modes/shown_text.h"
#include "modes/window_transport.h"
#include "pages/whole_number_box.h"
#include "platform/build_settings.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

// What each tick that fetched the prediction left in the answer box and the status bar.
struct TickRecord {
    // One entry for each tick that fetched, kept in step with the statuses, so index i of both
    // lists describes the same tick.
    QStringList answers;
    QStringList statuses;
};

} // namespace

// Each test builds a window, acts on it as a user would and checks the widgets, the recorded
// desktop calls and the requests the service received. A click on SEND returns after the create
// request has been answered or refused, so its results are checked directly. The answer comes
// later through the poll timer, so tests wait for polling to end or for a fetch count. The server
// is one object shared by all tests of the class.
class ChatWindowTest : public ChatWindowFixture {
    Q_OBJECT

private:
    // Records the answer box and the status bar after every tick that fetched.
    void RecordTicks(TAppForm& form, TickRecord& record) {
        // The count lives on the heap because the lambda outlives this call. It starts at the
        // present number of fetches, so earlier ones are not taken for a new tick.
        auto fetched = std::make_shared<int>(FetchCount(server_));
        // Direct connections run in the order they were made, so this slot sees the widgets after
        // the window's own tick handler connected earlier. The record is held by reference and
        // must stay alive while ticks can fire.
        connect(form.Runner().PollTimer(), &QTimer::timeout, &form,
                [this, &form, &record, fetched] {
                    // The timer's signal alone does not prove a fetch; a tick counts when the
                    // service has seen a further one.
                    const int now = FetchCount(server_);
                    if (now == *fetched)
                        return; // a skipped tick
                    *fetched = now;
                    record.answers << BoxText(form.chatPage->answerBox);
                    record.statuses << form.StatusText();
                });
    }

private slots:
    // --- Sending -------------------------------------------------------------------

    void requestBodies_data() {
        // The values of each row must follow the order of these columns. The test itself fetches
        // them by name.
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("model"); // "preset": the first preset entry
        QTest::addColumn<QStringList>("promptLines");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("maxTokens");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message"); // a WARNING shown, or empty

        // The same id is typed as the model and spliced into the expected body, so the row does
        // not depend on its value.
        const QString version = StandinServer::ChatVersion();
        // The blanks must be gone from the Authorization header, from the token field and from the
        // store. The preset entry puts the model in the path, so the body carries no version.
        QTest::newRow("preset endpoint, token with blanks around it")
            << QStringLiteral("  r8_test_token \t") << QStringLiteral("preset")
            << QStringList{QStringLiteral("Hello")} << QStringLiteral("0.75")
            << QStringLiteral("1000")
            << QStringLiteral("/v1/models/meta/meta-llama-3-8b/predictions")
            << QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"Hello\", "
                              "\"temperature\": 0.75, \"length_penalty\": 1, \"max_new_tokens\": "
                              "1000, \"prompt_template\": \"{prompt}\", "
                              "\"presence_penalty\": 1.15}}")
            << QStringLiteral("Requested. Please Wait...") << QString();
        // The typed Enter becomes an escaped carriage return and line feed inside the JSON string,
        // each quote gains a backslash, and the single backslash of C:\temp is doubled. With a
        // version id, the token limit travels as max_length and not as max_new_tokens.
        QTest::newRow("version id, two lines with quotes and a backslash")
            << kTestToken << version
            << QStringList{QStringLiteral("say \"hi\""), QStringLiteral("C:\\temp")}
            << QStringLiteral("0.1") << QStringLiteral("3") << QStringLiteral("/v1/predictions")
            << QStringLiteral("{\"version\": \"") + version +
                   QStringLiteral("\", \"input\": {\"prompt\": \"say \\\"hi\\\"\\r\\nC:\\\\temp\", "
                                  "\"temperature\": 0.1, \"max_length\": 3}}")
            << QStringLiteral("Requested. Please Wait...") << QString();
        // The scheme is matched with regard to case, so this text is no endpoint: it goes into
        // "version" and the request to the general path. The service answers 422, which shows as a
        // WARNING.
        QTest::newRow("endpoint with the scheme in capitals goes as a version id")
            << kTestToken << QStringLiteral("HTTPS://CAPS") << QStringList{QStringLiteral("Hi")}
            << QStringLiteral("1") << QStringLiteral("16384") << QStringLiteral("/v1/predictions")
            << QStringLiteral("{\"version\": \"HTTPS://CAPS\", \"input\": {\"prompt\": \"Hi\", "
                              "\"temperature\": 1, \"max_length\": 16384}}")
            << QStringLiteral("ERROR") << QStringLiteral("HTTP response code: 422");
        // The temperature is put into the body as text and is not parsed as a number first: 0,5
        // appears unquoted after "temperature". The service's 422 is then what the user sees.
        QTest::newRow("temperature sent as typed, even with a decimal comma")
            << kTestToken << QStringLiteral("preset") << QStringList{QStringLiteral("Hi")}
            << QStringLiteral("0,5") << QStringLiteral("20")
            << QStringLiteral("/v1/models/meta/meta-llama-3-8b/predictions")
            << QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"Hi\", "
                              "\"temperature\": 0,5, \"length_penalty\": 1, \"max_new_tokens\": "
                              "20, \"prompt_template\": \"{prompt}\", "
                              "\"presence_penalty\": 1.15}}")
            << QStringLiteral("ERROR") << QStringLiteral("HTTP response code: 422");
    }

    void requestBodies() {
        QFETCH(QString, token);
        QFETCH(QString, model);
        QFETCH(QStringList, promptLines);
        QFETCH(QString, temperature);
        QFETCH(QString, maxTokens);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, status);
        QFETCH(QString, message);
        // Set before the window is made, so the row's token is there whenever the window reads the
        // store.
        store_.token_ = token;
        auto form = MakeForm();

        // The prompt is typed with Enter between its lines, so Enter must not send.
        form->enterSendsItem->trigger();
        // The trigger toggles the item, so this check makes sure it was on before. Had it been
        // off, Enter would now send, and the two-line row would start a request too early.
        QVERIFY(!form->enterSendsItem->isChecked());
        // The word is a marker of the table and is never typed; the model field then keeps the
        // entry it started with.
        if (model != QLatin1String("preset"))
            TypeInto(form->apiPanel->chatModelField->lineEdit(), model);
        TypeInto(form->apiPanel->temperatureField, temperature);
        TypeInto(form->apiPanel->maxTokensBox->lineEdit(), maxTokens);
        form->chatPage->promptBox->setFocus();
        // Selects what the box already holds, so the first typed character replaces it and does
        // not extend it.
        QTest::keyClick(form->chatPage->promptBox, Qt::Key_A, Qt::ControlModifier);
        for (qsizetype i = 0; i < promptLines.size(); ++i) {
            // Enter goes between lines and not after the last: two lines give one break, one line
            // gives none.
            if (i > 0)
                QTest::keyClick(form->chatPage->promptBox, Qt::Key_Return);
            QTest::keyClicks(form->chatPage->promptBox, promptLines[i]);
        }

        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);

        const QList<RecordedRequest> sent = CreateRequests(server_);
        // Exactly one request also proves that the Enter keys typed above sent nothing.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromUtf8(sent[0].path), path);
        QCOMPARE(QString::fromUtf8(sent[0].body), body);
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Token r8_test_token"));
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        // The trimmed token is written back to both the field and the store, not just used for the
        // header.
        QCOMPARE(form->apiPanel->tokenField->text(), kTestToken);
        QCOMPARE(store_.token_, std::optional<QString>(kTestToken));

        QCOMPARE(form->StatusText(), status);
        // An empty message marks an accepted request. Polling runs in that case alone; after a
        // refusal there is no prediction to follow.
        QCOMPARE(form->Runner().PollTimer()->isActive(), message.isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(desktop_->messages.Count(), 0);
            // The sent prompt stays selected, so the next typing replaces it.
            QVERIFY(form->chatPage->promptBox->textCursor().hasSelection());
        } else {
            QCOMPARE(desktop_->messages.Messages(),
                     QList<RecordedMessage>(
                         {{message, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning}}));
        }
        // The prompt is logged as one entry, whatever the service answered.
        QStringList logged = promptLines;
        // Only the first line carries the mark: the two-line prompt is logged as "> say "hi""
        // followed by "C:\temp" without one.
        logged.first().prepend(QStringLiteral("> "));
        QCOMPARE(form->chatPage->logView->Lines(), logged);
        // An override pointer left behind would keep the whole application looking busy, so the
        // one set for the request must be gone.
        QVERIFY(!QApplication::overrideCursor());
    }

    void missingTokenOrPrompt_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        // The icon travels through the table as an int and is cast back where the message is
        // compared.
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("focus");

        const QString credentials =
            QStringLiteral("Please enter your credentials for ") + ServiceDomainName();
        QTest::newRow("no token") << QString() << QStringLiteral("Hello") << credentials
                                  << QStringLiteral("CREDENTIALS")
                                  << int(MessageDisplay::Icon::Information)
                                  << QStringLiteral("tokenField");
        // The token is trimmed before it is tested for being empty, so blanks count as no token.
        QTest::newRow("token of blanks")
            << QStringLiteral(" \t ") << QStringLiteral("Hello") << credentials
            << QStringLiteral("CREDENTIALS") << int(MessageDisplay::Icon::Information)
            << QStringLiteral("tokenField");
        QTest::newRow("empty prompt")
            << kTestToken << QString() << QStringLiteral("Please enter any text.")
            << QStringLiteral("WARNING") << int(MessageDisplay::Icon::Warning)
            << QStringLiteral("promptBox");
    }

    void missingTokenOrPrompt() {
        QFETCH(QString, token);
        QFETCH(QString, prompt);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, focus);
        store_.token_ = token;
        auto form = MakeForm();
        form->chatPage->promptBox->setPlainText(prompt);
        // Focus is parked on an unrelated button, so the focus check below proves that the window
        // moved it.
        form->imageModeButton->setFocus();

        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);

        QCOMPARE(
            desktop_->messages.Messages(),
            QList<RecordedMessage>({{message, caption, static_cast<MessageDisplay::Icon>(icon)}}));
        // The checks come before both sending and logging: a rejected click leaves no request and
        // no line in the log.
        QCOMPARE(CreateRequests(server_).size(), 0);
        QCOMPARE(form->chatPage->logView->Lines(), QStringList());
        // A missing token opens the settings panel and checks its menu item, because the field to
        // fill in is there. An empty prompt leaves the panel closed.
        QCOMPARE(form->apiPanel->isVisible(), focus == QLatin1String("tokenField"));
        QCOMPARE(form->apiSettingsItem->isChecked(), focus == QLatin1String("tokenField"));
        // The casts give both branches the common type the conditional operator needs.
        QCOMPARE(QApplication::focusWidget(),
                 focus == QLatin1String("tokenField")
                     ? static_cast<QWidget*>(form->apiPanel->tokenField)
                     : static_cast<QWidget*>(form->chatPage->promptBox));
        QVERIFY(!QApplication::overrideCursor());
    }

    // The prompt is tested for being empty without trimming, unlike the token. Three blanks are
    // therefore a valid prompt, logged as the mark "> " plus those three blanks.
    void promptOfBlanksIsSent() {
        auto form = MakeForm();
        form->chatPage->promptBox->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QCOMPARE(CreateRequests(server_).size(), 1);
        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(form->chatPage->logView->Lines(), QStringList{QStringLiteral(">    ")});
    }

    // --- Following the prediction -------------------------------------------------

    void answerGrowsTickByTickAndIsLogged() {
        UseLogFolder();
        // Made with false, the window keeps its 3000 ms poll interval, which is checked below. The
        // test shortens it later to save time.
        auto form = MakeForm(false);
        QVERIFY(form->saveLogsItem->isChecked());
        QCOMPARE(form->chatPage->logView->Lines(), QStringList());
        QCOMPARE(form->Runner().PollTimer()->interval(), 3000);
        QVERIFY(!form->Runner().PollTimer()->isActive());
        TickRecord ticks;
        // Connected before SEND, so that no tick can be missed.
        RecordTicks(*form, ticks);

        QCOMPARE(BoxText(form->chatPage->promptBox), QStringLiteral("Hello"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QCOMPARE(form->StatusText(), QStringLiteral("Requested. Please Wait..."));
        QVERIFY(form->Runner().PollTimer()->isActive());
        // The bound lies a second under the full interval, to allow for the time that passes
        // between the start of the timer and this line.
        QVERIFY(form->Runner().PollTimer()->remainingTime() > 2000); // the first tick 3 s later
        QCOMPARE(form->Runner().Job().kind, JobKind::Chat);
        QVERIFY(!form->Runner().Job().id.isEmpty());
        form->Runner().PollTimer()->setInterval(kTestTickMs); // restarts the running timer

        WaitUntilPollingEnds(*form);

        // Four fetches: "starting" brings no text and leaves the status as it was, two steps of
        // processing bring "Hel" and then "Hello", and the last finds the prediction succeeded
        // with the text unchanged.
        QCOMPARE(ticks.answers, QStringList({QString(), QStringLiteral("Hel"),
                                             QStringLiteral("Hello"), QStringLiteral("Hello")}));
        QCOMPARE(ticks.statuses,
                 QStringList({QStringLiteral("Requested. Please Wait..."),
                              QStringLiteral("Processing..."), QStringLiteral("Processing..."),
                              QStringLiteral("Succeeded")}));
        // The entries are prompt, blank, answer, blank. Joined with CR LF they give exactly the
        // file content below; the empty last entry is what makes the file end with a line break.
        const QStringList logged{QStringLiteral("> Hello"), QString(), QStringLiteral("Hello"),
                                 QString()};
        QCOMPARE(form->chatPage->logView->Lines(), logged);
        QCOMPARE(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())),
                 QByteArray("> Hello\r\n\r\nHello\r\n"));
        QCOMPARE(desktop_->sound.count, 1);
        QCOMPARE(desktop_->messages.Count(), 0);

        // A second chat appends to the log, and the file follows the log.
        form->chatPage->promptBox->setPlainText(QStringLiteral("Again"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);
        // The trailing blank entry of the first chat becomes the empty line before "> Again". The
        // file equals the whole log joined anew, with the first chat present once.
        QCOMPARE(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())),
                 QByteArray("> Hello\r\n\r\nHello\r\n\r\n> Again\r\n\r\nHello\r\n"));
        QCOMPARE(desktop_->sound.count, 2);
    }

    void failedPredictionShowsItsJsonEvenInImageMode() {
        server_.SetFailureText(QStringLiteral("first line\nsecond line"));
        auto form = MakeForm();
        form->chatPage->promptBox->setPlainText(QStringLiteral("Please FAIL"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QVERIFY(form->Runner().PollTimer()->isActive());
        // The mode is switched while the job runs. The result must still land in the chat page's
        // answer box, because it belongs to the job and not to the visible mode.
        QTest::mouseClick(form->imageModeButton, Qt::LeftButton); // image mode

        WaitUntilPollingEnds(*form);

        QCOMPARE(form->StatusText(), QStringLiteral("Failed!"));
        const QString shown = BoxText(form->chatPage->answerBox);
        QVERIFY2(shown.startsWith(QStringLiteral("{\r\n\t\"id\": \"") + form->Runner().Job().id +
                                  QStringLiteral("\",\r\n")),
                 qPrintable(shown));
        // The line break inside the error text is shown as a real CR LF and not as an escape, so
        // the message reads as two lines.
        QVERIFY2(
            shown.contains(QStringLiteral(
                "\r\n\t\"error\": \"first line\r\nsecond line\",\r\n\t\"status\": \"failed\",")),
            qPrintable(shown));
        QVERIFY(shown.endsWith(QStringLiteral("\r\n\t}\r\n}")));
        // A failure is shown but not logged as an answer: the log keeps just the prompt, and no
        // sound is played.
        QCOMPARE(form->chatPage->logView->Lines(), QStringList{QStringLiteral("> Please FAIL")});
        QCOMPARE(desktop_->sound.count, 0);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // One line of hundreds of thousands of characters, as a growing answer or as the
    // failure's "error": the box shows it in pieces it can lay out at once; the program
    // reads it whole for the log, the day's log file and Save.
    void veryLongLineIsShownInPiecesAndReadWhole_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }

    void veryLongLineIsShownInPiecesAndReadWhole() {
        QFETCH(bool, fails);
        // 18 characters repeated 20000 times make one line of 360,000 characters without a break.
        const QString line = QStringLiteral("lorem ipsum dolor ").repeated(20000);
        // The server is shared by the tests, and a failing check returns from the function early.
        // The guard puts the usual tokens and failure text back on every way out.
        const auto restore = qScopeGuard([this] {
            server_.SetChatTokens({QStringLiteral("Hel"), QStringLiteral("lo")});
            server_.SetFailureText(QStringLiteral("The model stopped with an error."));
        });
        // The answer grows in two steps, first to 100,001 characters and then to the full 360,000,
        // so a long line is also extended and not just set once.
        server_.SetChatTokens({line.left(100001), line.mid(100001)});
        server_.SetFailureText(line);
        UseLogFolder();
        auto form = MakeForm();
        if (fails)
            form->chatPage->promptBox->setPlainText(QStringLiteral("Please FAIL"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);

        const QString read = form->chatPage->AnswerText();
        // AnswerText gives the text as read, while the box holds the version cut into pieces, so
        // the expected side is cut the same way. The comparison is retried, as the box may fill up
        // after polling has ended.
        QTRY_COMPARE(BoxText(form->chatPage->answerBox), BoxTextOf(ShownText(read)));
        int longest = 0;
        QString joined;
        for (QTextBlock block = form->chatPage->answerBox->document()->begin(); block.isValid();
             block = block.next()) {
            // The length of a text block includes its separator, hence the one less. The blocks
            // are joined without separators, which undoes the cuts.
            longest = std::max(longest, block.length() - 1);
            joined += block.text();
        }
        QVERIFY2(longest <= kShownPieceSize, qPrintable(QString::number(longest)));
        const QString logFile =
            QString::fromUtf8(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())));
        if (fails) {
            // The whole line must be found unbroken in the text that is read, inside the JSON.
            QVERIFY(read.contains(QStringLiteral("\t\"error\": \"") + line + QStringLiteral("\",")));
            // The joined text holds the JSON around the error as well, so this looks for the first
            // piece of the line and does not compare the whole.
            QVERIFY(joined.contains(line.left(kShownPieceSize)));
            QCOMPARE(form->chatPage->logView->Lines(), QStringList{QStringLiteral("> Please FAIL")});
            // A failure adds no answer to the log, so the checks that follow apply to the success
            // row alone.
            return;
        }
        QCOMPARE(read, line);
        QCOMPARE(joined, line);
        QCOMPARE(form->chatPage->logView->Lines(),
                 QStringList({QStringLiteral("> Hello"), QString(), line, QString()}));
        QCOMPARE(logFile, QStringLiteral("> Hello\r\n\r\n") + line + QStringLiteral("\r\n"));
    }

    void succeededInCapitalsDoesNotEndTheJob() {
        // The end of a job is recognised by the exact lower-case word. With a capital the status
        // matches nothing, and the window goes on polling.
        server_.SetFinalStatusText(QStringLiteral("Succeeded"));
        auto form = MakeForm();
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        // starting, two steps of processing, then "Succeeded" again and again.
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 6, kWaitMs);
        // Puts the shared server back for later tests. No event loop runs from here to the stop of
        // the timer, so no tick can fetch the restored status and end the job before the checks.
        server_.SetFinalStatusText(QStringLiteral("succeeded"));

        QVERIFY(form->Runner().PollTimer()->isActive());
        QCOMPARE(form->StatusText(), QStringLiteral("Processing..."));
        QCOMPARE(BoxText(form->chatPage->answerBox), QStringLiteral("Hello"));
        QCOMPARE(form->chatPage->logView->Lines(), QStringList{QStringLiteral("> Hello")});
        QCOMPARE(desktop_->sound.count, 0);
        form->Runner().PollTimer()->stop();
    }

    void unreachableServiceShowsErrorAndStopsPolling() {
        auto form = MakeForm();
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QVERIFY(form->Runner().PollTimer()->isActive());
        // Refusing starts after SEND has succeeded, so it is the poll that fails and not the start
        // of the prediction.
        QVERIFY(server_.SetRefusing(true));

        WaitUntilPollingEnds(*form);

        QCOMPARE(BoxText(form->chatPage->answerBox), QStringLiteral("ERROR"));
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().caption, QStringLiteral("ERROR"));
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        // The wording of a connection error is left open; it just must not be empty.
        QVERIFY(!desktop_->messages.Last().text.isEmpty());
        // Polling has stopped: no further fetch, no further message.
        QTest::qWait(4 * kTestTickMs);
        QCOMPARE(desktop_->messages.Count(), 1);
        QVERIFY(!form->Runner().PollTimer()->isActive());
    }

    void refusedTokenStartsNothing() {
        store_.token_ = QStringLiteral("r8_refused_token");
        auto form = MakeForm();
        // A known earlier text makes sure that ERROR was set by this click.
        form->SetStatusText(QStringLiteral("earlier"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);

        QCOMPARE(
            desktop_->messages.Messages(),
            QList<RecordedMessage>({{QStringLiteral("HTTP response code: 401"),
                                     QStringLiteral("WARNING"), MessageDisplay::Icon::Warning}}));
        QCOMPARE(form->StatusText(), QStringLiteral("ERROR"));
        QVERIFY(!form->Runner().PollTimer()->isActive());
        // The prompt is logged even though the service refused the token.
        QCOMPARE(form->chatPage->logView->Lines(), QStringList{QStringLiteral("> Hello")});
        // Two tick lengths give a wrongly started timer the chance to fetch before the count is
        // checked.
        QTest::qWait(2 * kTestTickMs);
        QCOMPARE(FetchCount(server_), 0);
    }

    void newSendReplacesTheJobAndKeepsTheRhythm() {
        server_.SetStepPolls(1000); // the predictions stay "starting"
        // The real 3 s interval is kept, because the timing of the first tick is what is measured.
        auto form = MakeForm(false);
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QElapsedTimer sinceSwitchedOn;
        sinceSwitchedOn.start();
        const QString first = form->Runner().Job().id;
        QVERIFY(form->Runner().PollTimer()->isActive());
        // Negative means no tick so far; the slot stores the time of the first tick and ignores
        // later ones.
        qint64 firstTickAt = -1;
        connect(form->Runner().PollTimer(), &QTimer::timeout, form.get(), [&] {
            if (firstTickAt < 0)
                firstTickAt = sinceSwitchedOn.elapsed();
        });
        // The second SEND comes about 2 s into the 3 s interval. A timer that kept running fires
        // at about 3 s, one that was restarted at about 5 s; the limit of 4500 ms below tells the
        // two apart.
        QTest::qWait(2000);

        form->chatPage->promptBox->setPlainText(QStringLiteral("Second"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QVERIFY(form->Runner().Job().id != first);
        // Switching on the running timer kept its rhythm: the first tick comes 3 s after
        // the first SEND, not 3 s after the second.
        QTRY_VERIFY_WITH_TIMEOUT(firstTickAt >= 0, kWaitMs);
        QVERIFY2(firstTickAt < 4500, qPrintable(QString::number(firstTickAt)));

        form->Runner().PollTimer()->setInterval(kTestTickMs);
        // Fetches made so far are dropped, so the loop below judges just those made after the
        // second SEND. Each must ask for the new job.
        server_.ClearRecords();
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 2, kWaitMs);
        for (const RecordedRequest& request : server_.Requests())
            if (request.method == "GET")
                QCOMPARE(QString::fromUtf8(request.path),
                         QStringLiteral("/v1/predictions/") + form->Runner().Job().id);
    }

    // --- The window stays alive during a request -----------------------------------

    void windowKeepsRunningWhileTheServiceHoldsARequest() {
        auto form = MakeForm();
        // A first prediction is being followed; it stays "starting".
        server_.SetStepPolls(1000);
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QVERIFY(form->Runner().PollTimer()->isActive());
        // At least one poll has gone out, so the second SEND interrupts a job that is really being
        // followed.
        QTRY_VERIFY_WITH_TIMEOUT(FetchCount(server_) >= 1, kWaitMs);

        int paints = 0;
        // It overrides a virtual function and has no signals or slots, so it needs no Q_OBJECT.
        struct PaintCounter : QObject {
            int* paints;
            explicit PaintCounter(int* p) : paints(p) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    ++*paints;
                // The event is counted but passed on; true would swallow it and the box would
                // never be painted.
                return false;
            }
        } counter(&paints);
        // The text box is a scroll area, whose content is painted on its viewport, so the filter
        // must sit there.
        form->chatPage->answerBox->viewport()->installEventFilter(&counter);

        // What the window does while a request is held: a timer of its own keeps firing
        // and asks for a repaint, the status bar and the busy pointer show.
        struct Observed {
            // The -1 marks that no tick has been seen during a request; the first one stores the
            // paint count to measure from.
            int ticks = 0, paintsAtFirst = -1, paintsAtLast = -1;
            QStringList statuses;
            bool busyPointer = false;
        };
        Observed observed;
        QTimer watcher;
        watcher.setInterval(100);
        connect(&watcher, &QTimer::timeout, [&] {
            // Ticks outside a request prove nothing and are left out. Those inside can fire only
            // if the window keeps processing events while the click handler waits.
            if (!form->Transport().InFlight())
                return;
            ++observed.ticks;
            observed.statuses << form->StatusText();
            const QCursor* pointer = QApplication::overrideCursor();
            // Once seen, the busy pointer stays noted, even if a later tick finds none. The
            // override pointer is null when none is set, so it is tested first.
            observed.busyPointer =
                observed.busyPointer || (pointer && pointer->shape() == Qt::BusyCursor);
            if (observed.paintsAtFirst < 0)
                observed.paintsAtFirst = paints;
            observed.paintsAtLast = paints;
            // Repaint requests may be merged, so there can be fewer paints than ticks; the check
            // below asks for just three.
            form->chatPage->answerBox->viewport()->update();
        });
        // Poll ticks that fall due meanwhile are skipped: no fetch goes out.
        int dueWhileHeld = 0;
        // The number of fetches seen at each poll tick that falls due during a request. If such a
        // tick sent a fetch, a number would rise above the count taken before SEND.
        QList<int> fetchesWhileHeld;
        connect(form->Runner().PollTimer(), &QTimer::timeout, form.get(), [&] {
            if (form->Transport().InFlight()) {
                ++dueWhileHeld;
                fetchesWhileHeld << FetchCount(server_);
            }
        });
        watcher.start();

        // The next SEND is held by the service for a while.
        Fault hold;
        hold.kind = FaultKind::Delay;
        hold.delayMs = 3000;
        // The fault applies to one request and is then used up, so later ones are answered at
        // once.
        hold.count = 1;
        server_.SetFault(Route::Create, hold);
        const int fetchesBefore = FetchCount(server_);
        form->chatPage->promptBox->setPlainText(QStringLiteral("Second"));
        // This returns after the hold is over. All that was observed happened inside the call.
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);

        // A 100 ms timer could fire about 30 times in the 3000 ms hold; ten leaves room for a slow
        // machine.
        QVERIFY2(observed.ticks >= 10, qPrintable(QString::number(observed.ticks)));
        QVERIFY(observed.statuses.contains(QStringLiteral("Requesting...")));
        QVERIFY(observed.busyPointer);
        QVERIFY2(
            observed.paintsAtLast - observed.paintsAtFirst >= 3,
            qPrintable(
                QStringLiteral("%1 -> %2").arg(observed.paintsAtFirst).arg(observed.paintsAtLast)));
        QVERIFY2(dueWhileHeld >= 4, qPrintable(QString::number(dueWhileHeld)));
        for (int fetches : fetchesWhileHeld)
            QCOMPARE(fetches, fetchesBefore);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(form->StatusText(), QStringLiteral("Requested. Please Wait..."));

        // A held poll of the new prediction: the window keeps running as well, and the
        // prediction is followed to its end afterwards.
        server_.SetStepPolls(1);
        server_.SetFault(Route::Fetch, hold);
        // Starts the counts afresh for the held poll. The paint counter itself runs on, which does
        // no harm because differences are compared.
        observed = Observed();
        WaitUntilPollingEnds(*form);
        watcher.stop();

        QVERIFY2(observed.ticks >= 10, qPrintable(QString::number(observed.ticks)));
        QVERIFY(observed.paintsAtLast - observed.paintsAtFirst >= 3);
        // The delayed poll cost nothing: the answer is complete and no message was shown.
        QCOMPARE(BoxText(form->chatPage->answerBox), QStringLiteral("Hello"));
        QCOMPARE(desktop_->messages.Count(), 0);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source and
// not in a header.
QTEST_MAIN(ChatWindowTest)
#include "tst_chat_window.moc"
