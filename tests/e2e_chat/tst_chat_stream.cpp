// Answers shown as they are written: the real main window, offscreen, against the
// stand-in's answer stream over HTTPS, with the window's own 3-second polls. The box
// grows between the polls, ends with exactly the final output, survives a dropped
// stream, opens none with the option off, and a failing model fails the job once.

#include "app/main_window.h"
#include "chat_window_fixture.h"
#include "log/log_view.h"
#include "modes/box_text.h"
#include "modes/job_runner.h"
#include "pages/chat_page.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSet>
#include <QSignalSpy>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

constexpr int kTokenMs = 100;

QStringList Tokens(int count) {
    QStringList tokens;
    for (int i = 0; i < count; ++i)
        tokens << QStringLiteral(" t%1").arg(i + 1);
    return tokens;
}

} // namespace

class ChatStreamTest : public ChatWindowFixture {
    Q_OBJECT

    // The stream writes a token every kTokenMs; the polls read the same progress. Every
    // test here sets these itself.
    void Streamed(int dropAfter = -1) {
        StreamPlan plan;
        plan.offered = true;
        plan.tokenMs = kTokenMs;
        plan.dropAfter = dropAfter;
        plan.keepAlive = true;
        server_.SetStreamPlan(plan);
        server_.SetStepMs(kTokenMs);
        server_.SetChatTokens(Tokens(40));
    }

    void Send(TAppForm& form, const QString& prompt = QStringLiteral("Hello")) {
        form.chatPage->promptBox->setPlainText(prompt);
        QTest::mouseClick(form.chatPage->sendButton, Qt::LeftButton);
    }

private slots:
    // 40 tokens, one every 100 ms: the box shows the answer growing long before the
    // first poll, and at the end holds exactly the answer, logged once.
    void answerGrowsBetweenPolls() {
        Streamed();
        auto form = MakeForm(false);
        QSet<QString> texts;
        QElapsedTimer clock;
        connect(form->chatPage->answerBox, &QPlainTextEdit::textChanged, this, [&] {
            if (clock.isValid() && clock.elapsed() < 3000)
                texts.insert(BoxText(form->chatPage->answerBox));
        });
        // The answer's first 3 seconds count from its creation, which the window holds
        // once SEND has returned: the HTTP library's loading at the window's first request
        // and the create request's own round trip are no part of them.
        Send(*form);
        QVERIFY(form->Runner().PollTimer()->isActive());
        clock.start();
        QTest::qWait(3000);
        QVERIFY2(texts.size() >= 20, qPrintable(QStringLiteral("%1 texts").arg(texts.size())));

        WaitUntilPollingEnds(*form);
        const QString answer = Tokens(40).join(QString());
        QCOMPARE(BoxText(form->chatPage->answerBox), answer);
        QCOMPARE(form->chatPage->AnswerText(), answer);
        QCOMPARE(form->StatusText(), QStringLiteral("Succeeded"));
        QCOMPARE(form->chatPage->logView->text().count(answer), 1);
        QCOMPARE(desktop_->sound.count, 1);
        const QList<RecordedRequest> streams = server_.StreamRequests();
        QCOMPARE(streams.size(), 1);
        QCOMPARE(streams[0].header("Accept"), QByteArray("text/event-stream"));
        QVERIFY(desktop_->messages.Messages().isEmpty());
    }

    // The stream drops after 10 tokens, is reopened once where it broke off, drops
    // again: the polls bring the rest, and the box ends with the whole answer.
    void droppedStreamEndsWithThePolls() {
        Streamed(10);
        auto form = MakeForm(false);
        Send(*form);
        QTRY_VERIFY_WITH_TIMEOUT(server_.StreamRequests().size() == 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(BoxText(form->chatPage->answerBox), Tokens(20).join(QString()),
                                  2500);
        WaitUntilPollingEnds(*form);
        QCOMPARE(BoxText(form->chatPage->answerBox), Tokens(40).join(QString()));
        QCOMPARE(form->chatPage->logView->text().count(Tokens(40).join(QString())), 1);
        QCOMPARE(server_.StreamRequests()[1].header("Last-Event-ID"), QByteArray("10"));
        QCOMPARE(server_.StreamRequests().size(), 2);
        QVERIFY(desktop_->messages.Messages().isEmpty());
    }

    // Switched off in the Options menu (and so in the settings), no stream is opened:
    // the polls alone bring the answer.
    void optionOffOpensNoStream() {
        Streamed();
        auto form = MakeForm();
        QVERIFY(form->streamAnswersItem->isChecked()); // a missing key means on
        form->streamAnswersItem->trigger();
        QVERIFY(SettingsLines(dataDir_->path()).contains(QStringLiteral("StreamAnswers=OFF")));
        Send(*form);
        WaitUntilPollingEnds(*form);
        QCOMPARE(BoxText(form->chatPage->answerBox), Tokens(40).join(QString()));
        QVERIFY(server_.StreamRequests().isEmpty());
    }

    // The stream's error event ends the stream without a word; the poll that reads the
    // failed prediction fails the job, once.
    void errorEventFailsTheJobOnce() {
        Streamed();
        auto form = MakeForm();
        QSignalSpy failed(&form->Runner(), &JobRunner::failed);
        Send(*form, QStringLiteral("please FAIL"));
        WaitUntilPollingEnds(*form);
        QTest::qWait(500);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(form->StatusText(), QStringLiteral("Failed!"));
        QVERIFY(BoxText(form->chatPage->answerBox).contains(QStringLiteral("The model stopped")));
        QVERIFY(!BoxText(form->chatPage->answerBox).startsWith(QStringLiteral(" t1")));
        QCOMPARE(server_.StreamRequests().size(), 1);
        QVERIFY(desktop_->messages.Messages().isEmpty());
    }
};

QTEST_MAIN(ChatStreamTest)
#include "tst_chat_stream.moc"
