// The window's transport against the stand-in service over HTTPS: while a request is
// held by the service, the event thread keeps running timers and painting, the
// in-flight flag is up, and the prediction client's messages still appear on the event
// thread. Aborting ends the wait at once; a closed transport sends nothing more. The
// requests run on a worker that is kept for the next one; a request sent during the
// wait of another runs beside it.

#include "modes/window_transport.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"
#include "standin_https.h"
#include "standin_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <stdexcept>

using namespace larkspan;
using namespace larkspan::standin;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::StartOverHttps;

namespace {

const QString kToken = QStringLiteral("r8_test_token");
constexpr int kHoldMs = 2500;

// A widget that counts the times it was painted.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), paints % 2 ? Qt::white : Qt::gray);
    }
};

// An inner transport that answers each request with the number of requests its thread
// has run so far (this one included), and the thread.
class ThreadCountingTransport : public HttpTransport {
public:
    HttpResponse Send(const HttpRequest&) override {
        thread_local int sentOnThisThread = 0;
        HttpResponse response;
        response.completed = true;
        response.status = 200;
        response.body = QByteArray::number(++sentOnThisThread);
        threads.append(QThread::currentThread());
        return response;
    }
    QList<QThread*> threads; // written by one request at a time
};

// An inner transport whose first request ends only once a second one has run (or after
// 10 s): the two must run at the same time.
class WaitsForSecondTransport : public HttpTransport {
public:
    HttpResponse Send(const HttpRequest&) override {
        HttpResponse response;
        response.completed = true;
        if (first_.exchange(false)) {
            QElapsedTimer waited;
            waited.start();
            while (!secondRan.load() && waited.elapsed() < 10000)
                QThread::msleep(5);
            response.status = secondRan.load() ? 200 : 504;
        } else {
            secondRan.store(true);
            response.status = 201;
        }
        return response;
    }
    std::atomic<bool> secondRan{false};

private:
    std::atomic<bool> first_{true};
};

// An inner transport that fails the way a broken implementation would.
class ThrowingTransport : public HttpTransport {
public:
    HttpResponse Send(const HttpRequest&) override { throw std::runtime_error("broken"); }
};

} // namespace

class WindowTransportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eventThreadRunsWhileTheServiceHoldsTheRequest();
    void failureMessageAppearsOnTheEventThread();
    void errorOfTheInnerTransportReachesTheCaller();
    void otherThreadsCallTheInnerTransportDirectly();
    void abortingEndsTheWait_data();
    void abortingEndsTheWait();
    void closedTransportSendsNothing();
    void requestsRunOnOneKeptWorker();
    void requestSentDuringAWaitRunsBesideIt();

private:
    StandinServer server_;
};

void WindowTransportTest::initTestCase() {
    qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
    qputenv("no_proxy", "127.0.0.1,localhost,::1");
    server_.SetToken(kToken);
    QVERIFY2(StartOverHttps(server_), qPrintable(server_.LastError()));
    qputenv("LARKSPAN_API_BASE", server_.BaseUrl().toUtf8());
}

void WindowTransportTest::eventThreadRunsWhileTheServiceHoldsTheRequest() {
    CurlTransport curl;
    WindowTransport transport(curl);
    RecordingMessageDisplay messages;
    PredictionClient client(transport, messages);

    const TReplicateResponse created =
        client.CreatePrediction(server_.BaseUrl() + QStringLiteral("/v1/predictions"), kToken,
                                QStringLiteral("{\"version\": \"") + StandinServer::ChatVersion() +
                                    QStringLiteral("\", \"input\": {\"prompt\": \"Hi\"}}"));
    QCOMPARE(created.FStatus, QStringLiteral("starting"));
    QVERIFY(!transport.InFlight());

    PaintCounter painted;
    painted.resize(100, 100);
    painted.show();
    QVERIFY(QTest::qWaitForWindowExposed(&painted));

    Fault hold;
    hold.kind = FaultKind::Delay;
    hold.delayMs = kHoldMs;
    hold.count = 1;
    server_.SetFault(Route::Fetch, hold);

    // A timer of the window's thread, asking for a repaint at each tick.
    int ticks = 0, ticksInFlight = 0;
    const int paintsBefore = painted.paints;
    QTimer timer;
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (transport.InFlight())
            ++ticksInFlight;
        painted.update();
    });
    timer.start();

    QElapsedTimer clock;
    clock.start();
    const QString raw = client.FetchPrediction(kToken, created.FID);
    const qint64 waited = clock.elapsed();
    timer.stop();

    QVERIFY2(waited >= kHoldMs - 100, qPrintable(QString::number(waited)));
    QVERIFY(raw.contains(QStringLiteral("\"id\"")));
    QVERIFY(raw.contains(created.FID));
    QVERIFY(!transport.InFlight());
    QCOMPARE(messages.Count(), 0);
    // The wait lasted several timer intervals: ticks and paints were not held back.
    QVERIFY2(ticksInFlight >= 5, qPrintable(QString::number(ticksInFlight)));
    QCOMPARE(ticksInFlight, ticks);
    QVERIFY2(painted.paints - paintsBefore >= 3,
             qPrintable(QString::number(painted.paints - paintsBefore)));
}

void WindowTransportTest::failureMessageAppearsOnTheEventThread() {
    StandinServer refusing;
    refusing.SetToken(kToken);
    QVERIFY(refusing.Start(Scheme::Https, QStringLiteral(LARKSPAN_TEST_CERT_DIR)));
    QVERIFY(refusing.SetRefusing(true));

    CurlTransport curl;
    WindowTransport transport(curl);
    RecordingMessageDisplay messages;
    QThread* shownOn = nullptr;
    bool inFlightWhileShown = true;
    messages.SetOnMessage([&](const test::RecordedMessage&) {
        shownOn = QThread::currentThread();
        inFlightWhileShown = transport.InFlight();
    });
    PredictionClient client(transport, messages);

    const TReplicateResponse created = client.CreatePrediction(
        refusing.BaseUrl() + QStringLiteral("/v1/predictions"), kToken, QStringLiteral("{}"));
    QCOMPARE(created.FStatus, QString());
    QCOMPARE(messages.Count(), 1);
    QCOMPARE(messages.Last().caption, QStringLiteral("ERROR"));
    QVERIFY(!messages.Last().text.isEmpty());
    QCOMPARE(shownOn, qApp->thread());
    QVERIFY(!inFlightWhileShown); // the box comes after the request, not during it
}

void WindowTransportTest::errorOfTheInnerTransportReachesTheCaller() {
    ThrowingTransport broken;
    WindowTransport transport(broken);
    HttpRequest request;
    request.url = server_.BaseUrl();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, transport.Send(request));
    QVERIFY(!transport.InFlight());
}

void WindowTransportTest::otherThreadsCallTheInnerTransportDirectly() {
    CurlTransport curl;
    WindowTransport transport(curl);
    HttpResponse response;
    QThread* worker = QThread::create([&] {
        HttpRequest request;
        request.url = server_.BaseUrl() + QStringLiteral("/v1/predictions/unknown");
        request.headers = {{"Authorization", "Token " + kToken.toUtf8()}};
        response = transport.Send(request);
    });
    worker->start();
    QVERIFY(worker->wait(60000));
    delete worker;
    QVERIFY(response.completed);
    QCOMPARE(response.status, 404);
    QVERIFY(!transport.InFlight());
}

namespace {

// A request for the prediction "stalled", with the token.
HttpRequest FetchRequest(const StandinServer& server) {
    HttpRequest request;
    request.url = server.BaseUrl() + QStringLiteral("/v1/predictions/stalled");
    request.headers = {{"Authorization", "Token " + kToken.toUtf8()}};
    return request;
}

} // namespace

void WindowTransportTest::abortingEndsTheWait_data() {
    QTest::addColumn<bool>("byOwnFlag");
    QTest::newRow("Abort()") << false;
    QTest::newRow("the request's own flag") << true;
}

void WindowTransportTest::abortingEndsTheWait() {
    QFETCH(bool, byOwnFlag);
    CurlTransport curl;
    WindowTransport transport(curl);
    Fault silent;
    silent.kind = FaultKind::Delay;
    silent.delayMs = 20000;
    silent.count = 1;
    server_.SetFault(Route::Fetch, silent);
    HttpRequest request = FetchRequest(server_);
    std::atomic<bool> ownFlag{false};
    request.abort = &ownFlag;

    QElapsedTimer sinceAbort;
    bool waiting = false;
    QTimer::singleShot(300, [&] {
        sinceAbort.start();
        if (byOwnFlag)
            ownFlag.store(true);
        else
            waiting = transport.Abort();
    });
    const HttpResponse response = transport.Send(request);
    const qint64 leftMs = sinceAbort.elapsed();

    QVERIFY(sinceAbort.isValid());
    QCOMPARE(waiting, !byOwnFlag);
    QVERIFY(!response.completed);
    QVERIFY(response.aborted);
    QCOMPARE(response.errorMessage, kCanceledByUser);
    QVERIFY2(leftMs <= 1000, qPrintable(QString::number(leftMs)));
    QVERIFY(!transport.Abort()); // nothing waits any more
    server_.ClearFaults();
}

void WindowTransportTest::closedTransportSendsNothing() {
    CurlTransport curl;
    WindowTransport transport(curl);
    transport.Close();
    server_.ClearRecords();
    const HttpResponse response = transport.Send(FetchRequest(server_));
    QVERIFY(response.aborted);
    QCOMPARE(response.errorMessage, kCanceledByUser);
    QVERIFY(server_.Requests().isEmpty());
}

void WindowTransportTest::requestsRunOnOneKeptWorker() {
    ThreadCountingTransport counting;
    WindowTransport transport(counting);
    for (int n = 1; n <= 3; ++n) {
        const HttpResponse response = transport.Send(HttpRequest());
        QCOMPARE(response.status, 200);
        // The same worker ran every request: no thread is made per request.
        QCOMPARE(response.body, QByteArray::number(n));
    }
    QCOMPARE(counting.threads.size(), 3);
    QVERIFY(counting.threads.first() != QThread::currentThread());
}

void WindowTransportTest::requestSentDuringAWaitRunsBesideIt() {
    WaitsForSecondTransport inner;
    WindowTransport transport(inner);
    HttpResponse second;
    QTimer::singleShot(50, [&] { second = transport.Send(HttpRequest()); });
    const HttpResponse first = transport.Send(HttpRequest());
    QCOMPARE(second.status, 201);
    QCOMPARE(first.status, 200); // 504: the second request waited for the first to end
    QVERIFY(!transport.InFlight());
}

QTEST_MAIN(WindowTransportTest)
#include "tst_window_transport.moc"
