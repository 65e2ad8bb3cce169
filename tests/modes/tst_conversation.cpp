// The prompt that carries a chat session to the model: the earlier turns as a plain
// transcript before the new prompt, cut from the oldest turn to stay within its bound,
// and the turns of a session as the chat page keeps them.

#include "modes/chat_request.h"
#include "modes/conversation.h"

#include <QtTest>

using namespace larkspan;

// Test columns carry their values by meta type. The macro has to stand outside any namespace,
// hence the qualified name.
Q_DECLARE_METATYPE(QList<larkspan::ChatTurn>)

namespace {

const QString kTurn1 = QStringLiteral("User: Hi\r\nAssistant: Hello\r\n");
// Ends right after the colon, without a line break, so that the model's answer continues the line.
const QString kLast = QStringLiteral("User: And in French?\r\nAssistant:");

} // namespace

// ConversationPrompt and ChatRequest are tested as plain functions, ChatConversation through its
// Prompt. Both compare with kTurn1 and kLast, so a session has to produce the same layout as the
// function.
class ConversationTest : public QObject {
    Q_OBJECT

private slots:
    void conversationPrompt_data() {
        QTest::addColumn<QList<ChatTurn>>("earlier");
        QTest::addColumn<QString>("prompt");
        // Counted in QString characters, line breaks and speaker names included.
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QString>("expected");

        const QString prompt = QStringLiteral("And in French?");
        const QList<ChatTurn> two{{QStringLiteral("Hi"), QStringLiteral("Hello")},
                                  {QStringLiteral("Bye"), QStringLiteral("Goodbye")}};
        const QString turn2 = QStringLiteral("User: Bye\r\nAssistant: Goodbye\r\n");
        QTest::newRow("no earlier turns") << QList<ChatTurn>{} << prompt
                                          << kConversationPromptLimit << kLast;
        QTest::newRow("empty prompt, nothing before")
            << QList<ChatTurn>{} << QString() << kConversationPromptLimit
            << QStringLiteral("User: \r\nAssistant:");
        QTest::newRow("two turns, oldest first")
            << two << prompt << kConversationPromptLimit << kTurn1 + turn2 + kLast;
        // An empty answer marks a turn that failed or was canceled; its prompt is dropped with it,
        // so the transcript holds only complete pairs.
        QTest::newRow("turns without an answer are left out")
            << QList<ChatTurn>{{QStringLiteral("Hi"), QStringLiteral("Hello")},
                               {QStringLiteral("Please FAIL"), QString()},
                               {QStringLiteral("Bye"), QStringLiteral("Goodbye")},
                               {QStringLiteral("canceled"), QString()}}
            << prompt << kConversationPromptLimit << kTurn1 + turn2 + kLast;
        // A lone LF, a lone CR and a CR LF each count as one break: the pair in the answer is not
        // doubled, while two LF or two CR in a row give two breaks.
        QTest::newRow("every line break becomes CR LF")
            << QList<ChatTurn>{{QStringLiteral("a\nb\rc"), QStringLiteral("d\r\ne\n\nf")}}
            << QStringLiteral("g\r\rh") << kConversationPromptLimit
            << QStringLiteral("User: a\r\nb\r\nc\r\nAssistant: d\r\ne\r\n\r\nf\r\n"
                              "User: g\r\n\r\nh\r\nAssistant:");
        // The parts are 28, 31 and 32 characters, 91 together, and a limit of 91 still keeps them
        // all: the bound is inclusive.
        QTest::newRow("exactly at the bound: everything")
            << two << prompt << qsizetype(kTurn1.size() + turn2.size() + kLast.size())
            << kTurn1 + turn2 + kLast;
        // At 90 the first turn goes as a whole, not just one character of it, which leaves 31 + 32
        // = 63.
        QTest::newRow("one under it: the oldest turn is cut")
            << two << prompt << qsizetype(kTurn1.size() + turn2.size() + kLast.size() - 1)
            << turn2 + kLast;
        // The limit is 28 + 32 + 50 = 110. The newest turn alone takes 125, so it is out; the
        // older one would fit with 28 + 32 = 60, but keeping it would leave a gap in the
        // conversation.
        QTest::newRow("a long newest turn ends the transcript, shorter older ones too")
            << QList<ChatTurn>{{QStringLiteral("Hi"), QStringLiteral("Hello")},
                               {QStringLiteral("Long"), QStringLiteral("x").repeated(100)}}
            << prompt << qsizetype(kTurn1.size() + kLast.size() + 50) << kLast;
        // The new prompt is never shortened: its 32 characters go out although the limit is 5.
        QTest::newRow("a prompt longer than the bound goes alone")
            << two << prompt << qsizetype(5) << kLast;
        // Escaping is left to ChatRequest; doing it here as well would escape the text twice.
        QTest::newRow("quotes and backslashes stay raw")
            << QList<ChatTurn>{{QStringLiteral("say \"hi\""), QStringLiteral("C:\\temp")}}
            << QStringLiteral("\\n") << kConversationPromptLimit
            << QStringLiteral("User: say \"hi\"\r\nAssistant: C:\\temp\r\nUser: \\n\r\nAssistant:");
    }

    void conversationPrompt() {
        QFETCH(QList<ChatTurn>, earlier);
        QFETCH(QString, prompt);
        QFETCH(qsizetype, limit);
        QFETCH(QString, expected);
        const QString text = ConversationPrompt(earlier, prompt, limit);
        QCOMPARE(text, expected);
        // The result may pass the limit only when the new prompt alone does, as with 32 against 5;
        // the larger of the two sizes allows for that.
        QVERIFY(text.size() <= std::max(limit, expected.size()));
    }

    // The request escapes the transcript once, as it does a typed prompt.
    void requestEscapesTheTranscriptOnce() {
        const QString transcript = ConversationPrompt(
            {{QStringLiteral("say \"hi\""), QStringLiteral("C:\\temp")}}, QStringLiteral("Next"));
        const PredictionRequest request =
            ChatRequest(QStringLiteral("0123abcd"), transcript, QStringLiteral("0.75"), 100,
                        QStringLiteral("https://api.example.test"));
        // Each quote, backslash, CR and LF of the transcript gets exactly one escape, while the
        // temperature, passed as text, stands in the body as a bare number.
        QCOMPARE(request.body,
                 QStringLiteral("{\"version\": \"0123abcd\", \"input\": {\"prompt\": \"User: say "
                                "\\\"hi\\\"\\r\\nAssistant: C:\\\\temp\\r\\nUser: Next\\r\\n"
                                "Assistant:\", \"temperature\": 0.75, \"max_length\": 100}}"));
    }

    void sessionKeepsAnsweredTurnsOfItsPredictions() {
        ChatConversation session;
        session.Ask(QStringLiteral("p1"), QStringLiteral("Hi"));
        // Still running: the turn is not sent yet.
        QCOMPARE(session.Prompt(QStringLiteral("And in French?")), kLast);
        session.Answer(QStringLiteral("p1"), QStringLiteral("Hello"));
        // An answer of a prediction that no turn waits for changes nothing.
        session.Answer(QStringLiteral("other"), QStringLiteral("Stray"));
        // An empty id must not match a turn either, or Stray would replace Hello.
        session.Answer(QString(), QStringLiteral("Stray"));
        QCOMPARE(session.Prompt(QStringLiteral("And in French?")), kTurn1 + kLast);

        // A new prompt gives up the turn still waiting: its answer never counts.
        session.Ask(QStringLiteral("p2"), QStringLiteral("Slow"));
        session.Ask(QStringLiteral("p3"), QStringLiteral("Bye"));
        // The answered p1 and the waiting p3 make 2: asking p3 removed the turn of p2 altogether.
        QCOMPARE(session.TurnCount(), 2);
        session.Answer(QStringLiteral("p2"), QStringLiteral("too late"));
        session.Answer(QStringLiteral("p3"), QStringLiteral("Goodbye"));
        QCOMPARE(session.Prompt(QStringLiteral("And in French?")),
                 kTurn1 + QStringLiteral("User: Bye\r\nAssistant: Goodbye\r\n") + kLast);

        session.Clear();
        // The id p1 was known before Clear; its late answer must not bring a turn back into the
        // emptied session.
        session.Answer(QStringLiteral("p1"), QStringLiteral("late answer"));
        QCOMPARE(session.TurnCount(), 0);
        QCOMPARE(session.Prompt(QStringLiteral("And in French?")), kLast);
    }

    // Turns beyond the bound are forgotten: a long session keeps no more than it sends.
    void longSessionForgetsWhatCanNoLongerBeSent() {
        ChatConversation session;
        const QString answer = QStringLiteral("y").repeated(1000);
        for (int i = 0; i < 100; ++i) {
            const QString id = QString::number(i);
            session.Ask(id, QStringLiteral("prompt ") + id);
            session.Answer(id, answer);
        }
        // Looser than the 15 turns counted below: it only shows that the 100 turns did not pile
        // up.
        QVERIFY2(session.TurnCount() < 20, qPrintable(QString::number(session.TurnCount())));
        const QString text = session.Prompt(QStringLiteral("next"));
        QVERIFY(text.size() <= kConversationPromptLimit);
        QVERIFY(text.contains(QStringLiteral("User: prompt 99\r\n")));
        QVERIFY(text.endsWith(QStringLiteral("User: next\r\nAssistant:")));
        // As many of the newest turns as fit: each is 1030 characters, the new prompt's
        // lines 22, so 15 turns.
        QCOMPARE(text.count(QStringLiteral("User: prompt ")), 15);
        // Turns 85 to 99 are the newest 15, and the text starts at a whole turn. They take 15 ×
        // 1030 + 22 = 15472 characters; a sixteenth would make 16502, which is over the bound.
        QVERIFY(text.startsWith(QStringLiteral("User: prompt 85\r\n")));
    }
};

QTEST_GUILESS_MAIN(ConversationTest)
#include "tst_conversation.moc"
