// Following an answer stream on its own thread against the stand-in service over HTTPS:
// the text as it arrives (coalesced), the end events, a drop reopened once with
// Last-Event-ID, and the quiet ends (refused, silent, too large, stopped). And the two
// rules around it: where the stream's address is, and what the answer box shows.

#include "modes/answer_stream.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"
#include "standin_https.h"
#include "standin_server.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace larkspan;
using namespace larkspan::standin;

namespace {

const QString kToken = QStringLiteral("r8_test_token");

// Every seventh token is a bare line feed, the others a space, w and the index: 12 tokens are w0
// to w5, a line feed at index 6, then w7 to w11. The line feed checks that a break inside the
// answer survives a format that is itself built on lines.
QStringList Tokens(int count) {
    QStringList tokens;
    for (int i = 0; i < count; ++i)
        tokens << (i % 7 == 6 ? QStringLiteral("\n") : QStringLiteral(" w%1").arg(i));
    return tokens;
}

} // namespace

class AnswerStreamTest : public QObject {
    Q_OBJECT

    StandinServer server_;
    CurlTransport curl_;
    test::RecordingMessageDisplay messages_;

    // Creates a chat prediction; its stream's address.
    QString CreateStreamed() {
        PredictionClient client(curl_, messages_);
        const TReplicateResponse created = client.CreatePrediction(
            server_.BaseUrl() + QStringLiteral("/v1/predictions"), kToken,
            QStringLiteral("{\"version\": \"%1\", \"input\": {\"prompt\": \"Hi\"}}")
                .arg(StandinServer::ChatVersion()));
        // Empty when the created prediction offers no stream; the streamAddress rows test this
        // function on its own.
        return StreamAddressOf(created.FResponse);
    }

    // Follows the stream of a new prediction until it ends (or `stopAfterMs`).
    struct Followed {
        QString text;
        // Counts signals, not tokens: one report may carry several tokens.
        int reports = 0;
        // Stays 0 when Start returns false or the wait runs out, so comparing it with 1 catches
        // both cases too.
        int ends = 0;
        // Includes the time to create the prediction, as the clock starts before that request.
        qint64 ms = 0;
    };
    // Connects both signals before it starts the stream, so that nothing told early is lost, then
    // runs the event loop until the end is told or waitMs has passed.
    Followed Follow(AnswerStream& stream, int waitMs = 15000) {
        Followed followed;
        connect(&stream, &AnswerStream::textArrived, this,
                [&](const QString& piece) { followed.text += piece, ++followed.reports; });
        connect(&stream, &AnswerStream::ended, this, [&] { ++followed.ends; });
        QElapsedTimer clock;
        clock.start();
        const QString address = CreateStreamed();
        if (!stream.Start(QStringLiteral("id"), address, kToken, server_.BaseUrl(),
                          StreamTokenDomains()))
            return followed;
        (void)QTest::qWaitFor([&] { return followed.ends > 0; }, waitMs);
        followed.ms = clock.elapsed();
        // Both lambdas write to the local record by reference, so a signal that came after this
        // return must no longer reach them.
        stream.disconnect(this);
        return followed;
    }

    static QStringList StreamTokenDomains() { return {QStringLiteral("replicate.net")}; }

private slots:
    void initTestCase() {
        // Keeps curl from sending the loopback requests through a proxy named in the environment,
        // so it is set before the first request.
        qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
        server_.SetToken(kToken);
        QVERIFY2(test::StartOverHttps(server_), qPrintable(server_.LastError()));
    }

    // Runs before every data row too, so the request counts checked below start from zero each
    // time.
    void init() {
        server_.ClearRecords();
        server_.SetChatTokens(Tokens(12));
    }

    // The rule behind the rows: while one text begins the other, the longer one is shown; once
    // they differ, the polled one is. An empty text begins any other, so a missing poll or stream
    // needs no rule of its own.
    void answerToShow_data() {
        QTest::addColumn<QString>("streamed");
        QTest::addColumn<QString>("polled");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the stream is ahead") << "Hello wor"
                                             << "Hel"
                                             << "Hello wor";
        QTest::newRow("the poll is ahead") << "Hel"
                                           << "Hello"
                                           << "Hello";
        QTest::newRow("the same") << "Hello"
                                  << "Hello"
                                  << "Hello";
        QTest::newRow("no poll yet") << "He"
                                     << ""
                                     << "He";
        QTest::newRow("no stream yet") << ""
                                       << "He"
                                       << "He";
        // Both texts have five characters and differ at the second, so length cannot decide here.
        QTest::newRow("they disagree: the poll is the truth") << "Hallo"
                                                              << "Hello"
                                                              << "Hello";
    }

    void answerToShow() {
        QFETCH(QString, streamed);
        QFETCH(QString, polled);
        QFETCH(QString, shown);
        QCOMPARE(AnswerToShow(streamed, polled), shown);
    }

    // Whatever lacks a usable urls.stream gives an empty address, not an error.
    void streamAddress_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("address");
        QTest::newRow("urls.stream")
            << R"({"id":"a","urls":{"get":"g","stream":"https://s.replicate.net/v1/streams/x"}})"
            << "https://s.replicate.net/v1/streams/x";
        QTest::newRow("no stream") << R"({"id":"a","urls":{"get":"g"}})"
                                   << "";
        // Here urls is a string, so looking for a member in it has to come out empty.
        QTest::newRow("urls no object") << R"({"urls":"https://x"})"
                                        << "";
        QTest::newRow("not JSON") << "<html>"
                                  << "";
    }

    void streamAddress() {
        QFETCH(QString, json);
        QFETCH(QString, address);
        QCOMPARE(StreamAddressOf(json), address);
    }

    // The whole answer arrives, whatever the line ends; a burst of tokens is coalesced
    // into at most about one report per refresh interval.
    void followsTheStream_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<int>("tokenMs");
        QTest::newRow("LF, one token every 30 ms") << QByteArray("\n") << false << 30;
        // A keep-alive comment is a line that starts with a colon; it carries no data and must
        // leave no trace in the text.
        QTest::newRow("CR LF with keep-alive comments") << QByteArray("\r\n") << true << 20;
        // Tokens 1 ms apart are the hardest case for the bound on reports.
        QTest::newRow("CR, a burst") << QByteArray("\r") << false << 1;
    }

    void followsTheStream() {
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, keepAlive);
        QFETCH(int, tokenMs);
        StreamPlan plan;
        plan.offered = true;
        plan.tokenMs = tokenMs;
        plan.lineEnd = lineEnd;
        plan.keepAlive = keepAlive;
        server_.SetStreamPlan(plan);
        AnswerStream stream(curl_);
        const Followed followed = Follow(stream);
        // Joined without a separator, because each token brings its own space or line feed.
        QCOMPARE(followed.text, Tokens(12).join(QString()));
        QCOMPARE(followed.ends, 1);
        QVERIFY(!stream.IsOpen());
        // The division drops the last partial interval; the 2 makes room for it and for one report
        // more. The time spent creating the prediction is in ms as well, which only loosens the
        // bound.
        QVERIFY2(followed.reports <= followed.ms / AnswerStream::kRefreshMs + 2,
                 qPrintable(
                     QStringLiteral("%1 reports in %2 ms").arg(followed.reports).arg(followed.ms)));
        const QList<RecordedRequest> requests = server_.StreamRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Token ") + kToken.toUtf8());
        // A first connection has nothing to resume; the header belongs to a reopened one.
        QVERIFY(!requests[0].hasHeader("Last-Event-ID"));
    }

    // A drop is reopened once, where it broke off; a second drop ends the stream. A
    // stream without ids is not reopened.
    void dropIsReopenedOnce_data() {
        QTest::addColumn<bool>("ids");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("tokens");
        // Each connection drops after 4 tokens, so 2 requests bring 4 + 4 = 8 of the 12, and the
        // second drop is final.
        QTest::newRow("with ids") << true << 2 << 8;
        // Without an id there is no place to resume from, so the first 4 tokens are all that
        // arrive.
        QTest::newRow("without ids") << false << 1 << 4;
    }

    void dropIsReopenedOnce() {
        QFETCH(bool, ids);
        QFETCH(int, requests);
        QFETCH(int, tokens);
        StreamPlan plan;
        plan.offered = true;
        plan.tokenMs = 10;
        plan.ids = ids;
        plan.dropAfter = 4;
        server_.SetStreamPlan(plan);
        AnswerStream stream(curl_);
        const Followed followed = Follow(stream);
        // With ids this is w0 to w5, the line feed and w7: a token repeated or skipped at the
        // reopening would break the comparison.
        QCOMPARE(followed.text, Tokens(12).mid(0, tokens).join(QString()));
        QCOMPARE(followed.ends, 1);
        const QList<RecordedRequest> sent = server_.StreamRequests();
        QCOMPARE(sent.size(), requests);
        // Four tokens were read before the drop, so the last id seen is 4 and the stream goes on
        // with the fifth token.
        if (requests == 2)
            QCOMPARE(sent[1].header("Last-Event-ID"), QByteArray("4"));
    }

    // Refused, silent or too large: the stream ends quietly, never reopened.
    void endsQuietly_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tokenMs");
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("maxTokens"); // at most this many arrive
        QTest::newRow("refused") << 401 << 10 << 30000 << kMaxStreamBytes << 0;
        // The silence limit of 1500 ms runs out before the first token, due after 4000 ms, so no
        // text arrives.
        QTest::newRow("silent") << 200 << 4000 << 1500 << kMaxStreamBytes << 0;
        // The 12 tokens are only 36 characters of text, so a limit of 150 bytes can cut them short
        // only because the event lines around them count too.
        QTest::newRow("too large") << 200 << 5 << 30000 << qint64(150) << 4;
    }

    void endsQuietly() {
        QFETCH(int, status);
        QFETCH(int, tokenMs);
        QFETCH(int, silenceMs);
        QFETCH(qint64, maxBytes);
        QFETCH(int, maxTokens);
        StreamPlan plan;
        plan.offered = true;
        plan.tokenMs = tokenMs;
        plan.status = status;
        server_.SetStreamPlan(plan);
        AnswerStream stream(curl_);
        stream.SetLimits({silenceMs, maxBytes});
        const Followed followed = Follow(stream);
        QCOMPARE(followed.ends, 1);
        // The exact number of tokens that get through may vary, so the text only has to be a
        // beginning of the answer, at most maxTokens long. An empty text passes both checks.
        QVERIFY(Tokens(12).join(QString()).startsWith(followed.text));
        QVERIFY(followed.text.size() <= Tokens(12).mid(0, maxTokens).join(QString()).size());
        QCOMPARE(server_.StreamRequests().size(), 1);
    }

    // Stop ends the stream at once: nothing more arrives and `ended` is not told.
    void stopEndsIt() {
        StreamPlan plan;
        plan.offered = true;
        // Twelve tokens 100 ms apart last over a second, which leaves the stream still running
        // when Stop is called after the first text.
        plan.tokenMs = 100;
        server_.SetStreamPlan(plan);
        AnswerStream stream(curl_);
        QString text;
        int ends = 0;
        connect(&stream, &AnswerStream::textArrived, this, [&](const QString& p) { text += p; });
        connect(&stream, &AnswerStream::ended, this, [&] { ++ends; });
        QVERIFY(
            stream.Start(QStringLiteral("id"), CreateStreamed(), kToken, server_.BaseUrl(), {}));
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 10000);
        stream.Stop();
        const QString stopped = text;
        // Keeps the event loop running for about five more tokens' time, so that a late signal
        // would be delivered and noticed.
        QTest::qWait(500);
        QCOMPARE(text, stopped);
        QCOMPARE(ends, 0);
        QVERIFY(!stream.IsOpen());
    }
};

// A QCoreApplication is enough: the waits need an event loop but no display.
QTEST_GUILESS_MAIN(AnswerStreamTest)
#include "tst_answer_stream.moc"
