// The job runner without any window (a QCoreApplication only) against the stand-in
// service over HTTPS: what it posts, and which events a sequence of polls makes it
// emit, tick by tick.

#include "job_runner_fixture.h"
#include "loopback_server.h"
#include "modes/job_runner.h"
#include "modes/job_texts.h"
#include "modes/media_requests.h"
#include "modes/window_transport.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "standin_https.h"
#include "standin_server.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace larkspan;
using namespace larkspan::standin;
using larkspan::test::RecordedMessage;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::StartOverHttps;
using larkspan::test::TestServer;

// Cells of a QtTest data table travel in a QVariant, so a type used as a column must be known to
// the meta-type system. The macro has to stand outside any namespace and before the first
// addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(larkspan::JobKind)
Q_DECLARE_METATYPE(larkspan::standin::Fault)

using namespace larkspan::job_runner_test;

// The fixture's runner_ works against server_; events_ logs what the runner emits as one string
// each, a word and its argument, and messages_ holds what would be message boxes. Most tests call
// Tick() themselves instead of waiting for the 3 s timer, so each poll happens at a known point.
class JobRunnerTest : public JobRunnerFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
        qputenv("no_proxy", "127.0.0.1,localhost,::1");
        server_.SetToken(kToken);
        QVERIFY2(StartOverHttps(server_), qPrintable(server_.LastError()));
        // The address exists only once the server has started, so this comes after StartOverHttps.
        // The data functions run after initTestCase and read the variable back with qgetenv to
        // build their requests.
        qputenv("LARKSPAN_API_BASE", server_.BaseUrl().toUtf8());
        // No widgets and no window system: the core application alone.
        QCOMPARE(QCoreApplication::instance()->metaObject()->className(), "QCoreApplication");
    }

    // QtTest calls init and cleanup around each row of a table, not just around each test
    // function. The tests rely on that: they compare events_ and the message count from zero, and
    // some leave the server refusing connections or holding a job, which must be undone before the
    // next row.
    void init() {
        SetUp();
    }

    void cleanup() {
        TearDown();
    }

    void pollSequences_data() {
        QTest::addColumn<PredictionRequest>("request");
        QTest::addColumn<JobKind>("kind");
        QTest::addColumn<QString>("finalStatus"); // what the stand-in ends a success with
        QTest::addColumn<bool>("refuseAfterSubmit");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("stillPolling");

        const PredictionRequest chat =
            ChatRequest(StandinServer::ChatVersion(), QStringLiteral("Hello"), QStringLiteral("1"),
                        10, QString::fromUtf8(qgetenv("LARKSPAN_API_BASE")));
        // These three events come from Submit alone, before any poll: the text set before the
        // request, the status read from the answer, and the text for an accepted create. Every row
        // starts with them because every create here is accepted.
        const QStringList submitted = {"status Requesting...", "status starting",
                                       "status Requested. Please Wait..."};
        // Within a poll the output comes before the status. Traced by tick: the first gives an
        // empty output, the second "Hel" and Processing, the third "Hello" and Processing, and the
        // fourth "Hello", Succeeded and the final signal. The timer then stops, so the remaining
        // two of the six ticks never run.
        QTest::newRow("chat answer grows, then succeeds")
            << chat << JobKind::Chat << "succeeded" << false
            << submitted +
                   QStringList{"output ",          "output Hel",           "status Processing...",
                               "output Hello",     "status Processing...", "output Hello",
                               "status Succeeded", "succeeded Hello"}
            << false;
        // The status is compared with its case. Ticks four to six each read "Succeeded", report
        // the output and nothing else, and leave the timer running; the end of the row comes from
        // the test's limit of six ticks.
        QTest::newRow("\"Succeeded\" in capitals keeps polling")
            << chat << JobKind::Chat << "Succeeded" << false
            << submitted +
                   QStringList{"output ",      "output Hel",           "status Processing...",
                               "output Hello", "status Processing...", "output Hello",
                               "output Hello", "output Hello"}
            << true;
        PredictionRequest failing = chat;
        failing.body.replace(QStringLiteral("Hello"), QStringLiteral("Please FAIL"));
        QTest::newRow("failed: the JSON laid out")
            << failing << JobKind::Chat << "succeeded" << false
            << submitted +
                   QStringList{"output ", "output ",        "status Processing...",
                               "output ", "status Failed!", "failed {\r\n\t\"id\": \"<id>\","}
            << false;
        // The first poll without any answer ends polling, in contrast to an answer with an error
        // status, which is retried. No output event appears, since there was no answer to read one
        // from.
        QTest::newRow("service gone after the start")
            << chat << JobKind::Chat << "succeeded" << true
            << submitted + QStringList{"trouble No answer \u2014 polling stopped", "status ERROR",
                                       "fetch failed"}
            << false;

        const QString base = QString::fromUtf8(qgetenv("LARKSPAN_API_BASE"));
        // The version is looked up by a part of its name. If none matched, value(0) would give an
        // empty string rather than fail, and the row would then show up as a refused create. The
        // output stays empty until the poll that reads the success.
        QTest::newRow("picture: the address of the array")
            << ImageRequest(
                   StandinServer::KnownVersions().filter(QStringLiteral("ac732d")).value(0),
                   QStringLiteral("a fox"), 64, 64, base)
            << JobKind::Image << "succeeded" << false
            << submitted + QStringList{"output ",
                                       "output ",
                                       "status Processing...",
                                       "output <base>/files/<id>/out-0.png",
                                       "status Succeeded",
                                       "succeeded <base>/files/<id>/out-0.png"}
            << false;
        SpeechChoice sample;
        sample.sampleVoice = true;
        sample.voice = QStringLiteral("announcer");
        QTest::newRow("sample speech: audio_out of the object")
            << SpeechRequest(sample, QStringLiteral("Hi"), base) << JobKind::Audio << "succeeded"
            << false
            << submitted + QStringList{"output ",
                                       "output ",
                                       "status Processing...",
                                       "output <base>/files/<id>/output.wav",
                                       "status Succeeded",
                                       "succeeded <base>/files/<id>/output.wav"}
            << false;
    }

    void pollSequences() {
        QFETCH(PredictionRequest, request);
        QFETCH(JobKind, kind);
        QFETCH(QString, finalStatus);
        QFETCH(bool, refuseAfterSubmit);
        QFETCH(QStringList, events);
        QFETCH(bool, stillPolling);
        server_.SetFinalStatusText(finalStatus);

        const TReplicateResponse response = runner_->Submit(request, kind);
        QCOMPARE(response.FStatus, QStringLiteral("starting"));
        QCOMPARE(runner_->Job().id, response.FID);
        QCOMPARE(runner_->Job().kind, kind);
        QVERIFY(runner_->PollTimer()->isActive());
        // Refusing starts after the create was answered; any earlier and the row would test a
        // failed create instead of a failed poll.
        if (refuseAfterSubmit)
            QVERIFY(server_.SetRefusing(true));

        // A job that ends stops the timer and with it this loop. The limit of six is needed for
        // the row that keeps polling, and it fixes how many events that row expects.
        for (int tick = 0; tick < 6 && runner_->PollTimer()->isActive(); ++tick)
            runner_->Tick();

        // The whole log is printed on a mismatch, because a list comparison would name just the
        // first differing entry, which seldom shows where a sequence went wrong.
        QVERIFY2(events_ == events, qPrintable(events_.join(QStringLiteral(" | "))));
        QCOMPARE(runner_->PollTimer()->isActive(), stillPolling);
        QCOMPARE(messages_.Count(), refuseAfterSubmit ? 1 : 0);
        if (refuseAfterSubmit)
            QCOMPARE(messages_.Last().caption, QStringLiteral("ERROR"));
    }

    // The listener hears of the create, of each status once however often a poll reads
    // it, of the end before the signals of the end, and of the completion's file.
    void listenerHearsEachStatusOnce() {
        struct Recorder : JobListener {
            QStringList heard;
            // Takes the first lower-case status out of the raw answer, with or without spaces
            // after the colon, and gives an empty string if there is none. The listener is handed
            // the answer as text, so this also shows that the right answer was passed on.
            static QString Status(const QString& answer) {
                static const QRegularExpression status(QStringLiteral("\"status\": *\"([a-z]+)\""));
                return status.match(answer).captured(1);
            }
            void JobCreated(const PredictionJob& job, const PredictionRequest& request,
                            const QString& answer) override {
                // The id differs from run to run, so the log notes just whether the job had one
                // already. Eleven characters of the body are exactly {"version": with its colon.
                // The three texts go into one arg call, so a percent sign in one cannot be taken
                // for a placeholder.
                heard << QStringLiteral("created %1 %2 %3")
                             .arg(job.id.isEmpty() ? "-" : "id", request.body.left(11),
                                  Status(answer));
            }
            void JobStatusChanged(const PredictionJob&, const QString& answer) override {
                heard << QStringLiteral("status ") + Status(answer);
            }
            void JobEnded(const PredictionJob&, const QString& answer,
                          const QString& output) override {
                heard << QStringLiteral("ended ") + Status(answer) + " " + output;
            }
            void ResultFileReady(const PredictionJob& job, int n, const QString& path) override {
                heard << QStringLiteral("file %1 %2 %3")
                             .arg(job.id.isEmpty() ? "-" : "id")
                             .arg(n)
                             .arg(path);
            }
        } recorder;
        // The recorder lives on the stack of this test while the runner outlives it, so it is
        // detached again below. That happens before the comparison because a failing QCOMPARE
        // returns from the function at once.
        runner_->SetListener(&recorder);
        connect(runner_.get(), &JobRunner::succeeded, this,
                [&recorder] { recorder.heard << QStringLiteral("signal succeeded"); });
        server_.SetStepPolls(2);
        runner_->Submit(ChatHello(), JobKind::Chat);
        for (int tick = 0; tick < 12 && runner_->PollTimer()->isActive(); ++tick)
            runner_->Tick();
        // Nothing is downloaded in this test, so the file is announced by hand; the runner passes
        // job, number and path on to the listener.
        runner_->ResultFileReady(runner_->Job(), 1, QStringLiteral("/data/temp.png"));
        runner_->SetListener(nullptr);
        // "starting" is not heard as a change, since the create already reported it, and the final
        // status is heard as the end instead of as one more change. "processing" appears once
        // although several polls read it.
        QCOMPARE(recorder.heard, QStringList({"created id {\"version\": starting",
                                              "status processing", "ended succeeded Hello",
                                              "signal succeeded", "file id 1 /data/temp.png"}));
    }

    void refusedCreateFollowsNothing_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("message");
        const QString known = QStringLiteral("{\"version\": \"%1\", \"input\": {}}")
                                  .arg(StandinServer::ChatVersion());
        // The second entry is the empty status of an answer that holds no prediction; the runner
        // emits it before it reports the error.
        const QStringList refused = {"status Requesting...", "status ", "status ERROR"};
        // Each row has one thing wrong: here a valid body with a bad token, in the next a good
        // token with an unknown version. The status code in the message therefore tells which of
        // the two the service objected to.
        QTest::newRow("token refused")
            << "r8_refused" << known << refused << "HTTP response code: 401";
        QTest::newRow("body refused") << kToken << "{\"version\": \"nope\", \"input\": {}}"
                                      << refused << "HTTP response code: 422";
    }

    void refusedCreateFollowsNothing() {
        QFETCH(QString, token);
        QFETCH(QString, body);
        QFETCH(QStringList, events);
        QFETCH(QString, message);
        // The runner already exists at this point, so the row works only because the token is
        // asked for when a request is sent and not kept from the start.
        token_ = token;
        const PredictionRequest request{server_.BaseUrl() + QStringLiteral("/v1/predictions"),
                                        body};

        runner_->Submit(request, JobKind::Chat);

        QCOMPARE(events_, events);
        QVERIFY(!runner_->PollTimer()->isActive());
        QCOMPARE(runner_->Job().id, QString());
        QCOMPARE(messages_.Messages(), QList<RecordedMessage>({{message, QStringLiteral("WARNING"),
                                                                MessageDisplay::Icon::Warning}}));
    }

    // A poll that gets no prediction says so, changes nothing of the job, waits as
    // long as a 429 or 503 asks, and the next good poll clears the trouble.
    void pollTroubleIsToldAndPollingRecovers_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("waits"); // the next tick is skipped

        // With a count of one the fault hits a single request, so the poll after it is a good one
        // and can show the recovery.
        auto fault = [](FaultKind kind, int status, const QByteArray& retryAfter) {
            return Fault{.kind = kind, .status = status, .retryAfter = retryAfter, .count = 1};
        };
        QTest::newRow("503 asking for a second")
            << fault(FaultKind::ErrorAnswer, 503, "1")
            << "The service answered 503 \u2014 still trying" << true;
        QTest::newRow("429 asking for a second")
            << fault(FaultKind::ErrorAnswer, 429, "1")
            << "The service answered 429 \u2014 still trying" << true;
        QTest::newRow("503 without Retry-After")
            << fault(FaultKind::ErrorAnswer, 503, QByteArray())
            << "The service answered 503 \u2014 still trying" << false;
        // Only the statuses 429 and 503 make the runner wait. If the 30 seconds were honoured
        // here, the next tick would be skipped and the fetch count would stay at 2.
        QTest::newRow("Retry-After of a 500 is no wait")
            << fault(FaultKind::ErrorAnswer, 500, "30")
            << "The service answered 500 \u2014 still trying" << false;
        // A redirect is reported by its own status like any other unusable answer, so the runner
        // does not go on to the address it names.
        QTest::newRow("redirect") << fault(FaultKind::Redirect, 302, QByteArray())
                                  << "The service answered 302 \u2014 still trying" << false;
        QTest::newRow("invalid JSON") << fault(FaultKind::InvalidJson, 200, QByteArray())
                                      << "Invalid answer \u2014 still trying" << false;
    }

    void pollTroubleIsToldAndPollingRecovers() {
        QFETCH(Fault, fault);
        QFETCH(QString, trouble);
        QFETCH(bool, waits);
        runner_->Submit(ChatHello(), JobKind::Chat);
        runner_->Tick(); // "starting"
        events_.clear();
        server_.SetFault(Route::Fetch, fault);

        runner_->Tick();
        // Nothing of the job is read from the answer: the growing answer stays as it is.
        QCOMPARE(events_, QStringList{QStringLiteral("trouble ") + trouble});
        // One good fetch from before the fault and the faulty one. The checks further down build
        // on this number: it stays 2 while a tick is skipped and becomes 3 with the next real
        // poll.
        QCOMPARE(FetchCount(server_), 2);
        QVERIFY(runner_->PollTimer()->isActive());
        QCOMPARE(messages_.Count(), 0);

        runner_->Tick();
        if (waits) {
            QCOMPARE(FetchCount(server_), 2); // skipped
            QVERIFY(runner_->PollPauseLeftMs() > 0);
            // Waiting here runs the event loop, in which the 3 s poll timer is live as well. The
            // pause asked for is one second, so it is over before a tick of the timer would add a
            // fetch of its own.
            QTRY_COMPARE_WITH_TIMEOUT(runner_->PollPauseLeftMs(), qint64(0), 3000);
            runner_->Tick();
        }
        QCOMPARE(FetchCount(server_), 3);
        // value(1) gives an empty string if the log is too short, where an index would stop the
        // program. Clearing the trouble comes first, before the output of the same poll.
        QCOMPARE(events_.value(1), QStringLiteral("trouble ")); // cleared by the good poll
        for (int tick = 0; tick < 6 && runner_->PollTimer()->isActive(); ++tick)
            runner_->Tick();
        QCOMPARE(events_.last(), QStringLiteral("succeeded Hello"));
        // One event told the trouble and one cleared it; the good polls after that do not clear it
        // again.
        QCOMPARE(events_.filter(QStringLiteral("trouble")).size(), 2);
        QCOMPARE(messages_.Count(), 0);
    }

    // A prediction the service answers 404 for is gone for good: the job ends as failed
    // at the first such poll, with the problem body laid out and no message.
    void unknownPredictionEndsTheJobAsFailed() {
        runner_->Submit(ChatHello(), JobKind::Chat);
        runner_->Tick(); // "starting"
        events_.clear();
        server_.SetFault(Route::Fetch, Fault{.kind = FaultKind::ErrorAnswer, .status = 404});

        runner_->Tick();

        // The size is checked first because a failing QCOMPARE leaves the test, which keeps
        // events_[2] below within the list.
        QCOMPARE(events_.size(), 3);
        QCOMPARE(events_.mid(0, 2),
                 QStringList({"trouble The service no longer knows this prediction.",
                              "status ERROR"}));
        QVERIFY2(events_[2].startsWith(QStringLiteral("failed {")), qPrintable(events_[2]));
        QVERIFY(!runner_->PollTimer()->isActive());
        QCOMPARE(FetchCount(server_), 2);
        QCOMPARE(messages_.Count(), 0);
    }

    // An absurd Retry-After holds polling back for a minute at most; a new SEND, which
    // the service took, polls at once again.
    void absurdRetryAfterIsBoundedAndEndsWithTheNextSend() {
        runner_->Submit(ChatHello(), JobKind::Chat);
        Fault busy;
        busy.kind = FaultKind::ErrorAnswer;
        busy.status = 429;
        // A day in seconds. It is cut to 60 s, and the trouble text then names the wait, unlike
        // the one-second pauses above, which read "still trying".
        busy.retryAfter = "86400";
        busy.count = 1;
        server_.SetFault(Route::Fetch, busy);
        runner_->Tick();
        QCOMPARE(events_.last(),
                 QStringLiteral("trouble The service answered 429 \u2014 trying again in 60 s"));
        const qint64 left = runner_->PollPauseLeftMs();
        // The pause is already running down when it is read. Five seconds of slack allow for a
        // slow machine, so with the limit of a minute anything above 55000 ms and up to 60000 ms
        // passes.
        QVERIFY2(left > JobRunner::kMaxPollPauseMs - 5000 && left <= JobRunner::kMaxPollPauseMs,
                 qPrintable(QString::number(left)));
        runner_->Tick();
        QCOMPARE(FetchCount(server_), 1);

        // An accepted create clears the pause left by the job before it. Without that, the new job
        // would go unpolled for up to a minute.
        runner_->Submit(ChatHello(), JobKind::Chat);
        QCOMPARE(runner_->PollPauseLeftMs(), qint64(0));
        runner_->Tick();
        QCOMPARE(FetchCount(server_), 2);
        runner_->PollTimer()->stop();
    }

    void failedCreateSaysError_data() {
        QTest::addColumn<bool>("refusing");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no answer") << true << 0 << "ERROR";
        QTest::newRow("server error") << false << 500 << "WARNING";
        // An empty caption stands for no message at all: an answer of 201 without a readable
        // prediction is told by the status text alone.
        QTest::newRow("201 that is no prediction") << false << 201 << "";
    }

    void failedCreateSaysError() {
        QFETCH(bool, refusing);
        QFETCH(int, status);
        QFETCH(QString, caption);
        if (status == 500)
            server_.SetFault(Route::Create, Fault{FaultKind::WrongStatus, 0, 500});
        if (status == 201)
            server_.SetFault(Route::Create, Fault{FaultKind::InvalidJson});
        QVERIFY(server_.SetRefusing(refusing));

        const TReplicateResponse response = runner_->Submit(ChatHello(), JobKind::Chat);

        QCOMPARE(response.FStatus, QString());
        // All three failures look the same in the events; what sets them apart is the message, its
        // caption or its absence.
        QCOMPARE(events_, QStringList({"status Requesting...", "status ", "status ERROR"}));
        QVERIFY(!runner_->PollTimer()->isActive());
        QCOMPARE(messages_.Count(), caption.isEmpty() ? 0 : 1);
        if (!caption.isEmpty())
            QCOMPARE(messages_.Last().caption, caption);
    }

    // A 201 whose prediction cannot be followed: the first panel ends with what
    // happened; one that the service finished at once keeps the text of a request.
    void createdButNotFollowed_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("events");
        // The first three events are those of any accepted create, so the rows differ in the
        // fourth: Failed!, ERROR where there is no id to poll by, and none at all for a success.
        QTest::newRow("failed at once")
            << QByteArray(R"({"id":"p1","status":"failed"})")
            << QStringList{"status Requesting...", "status failed",
                           "status Requested. Please Wait...", "status Failed!"};
        QTest::newRow("starting without an id")
            << QByteArray(R"({"status":"starting"})")
            << QStringList{"status Requesting...", "status starting",
                           "status Requested. Please Wait...", "status ERROR"};
        QTest::newRow("succeeded at once")
            << QByteArray(R"({"id":"p1","status":"succeeded"})")
            << QStringList{"status Requesting...", "status succeeded",
                           "status Requested. Please Wait..."};
    }

    void createdButNotFollowed() {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, events);
        TestServer service;
        service.routes().Post("/v1/predictions",
                              [answer](const httplib::Request&, httplib::Response& res) {
                                  res.status = 201;
                                  res.set_content(answer.toStdString(), "application/json");
                              });
        QVERIFY(service.Start());

        runner_->Submit({service.Url(QStringLiteral("/v1/predictions")), QStringLiteral("{}")},
                        JobKind::Chat);

        QCOMPARE(events_, events);
        QVERIFY(!runner_->PollTimer()->isActive());
        QCOMPARE(messages_.Count(), 0);
    }

    void completionFailureSaysErrorForTheFollowedJobOnly() {
        // Follow starts polling a job without a create. The service knows no job "first", so the
        // timer is stopped before it can fetch one and add events.
        runner_->Follow(QStringLiteral("first"), JobKind::Video);
        runner_->PollTimer()->stop();
        const PredictionJob first = runner_->Job();
        QVERIFY(!runner_->HasCompletionFailed(first));
        runner_->CompletionFailed(first);
        QCOMPARE(events_, QStringList{QStringLiteral("status ERROR")});
        QVERIFY(runner_->HasCompletionFailed(first));

        // A SEND made another job the followed one while the first completed.
        runner_->Follow(QStringLiteral("second"), JobKind::Image);
        runner_->PollTimer()->stop();
        events_.clear();
        // The failure concerns a job that is no longer followed, so it must not write ERROR over
        // the status of the second one, nor mark that one as failed.
        runner_->CompletionFailed(first);
        QCOMPARE(events_, QStringList());
        QVERIFY(!runner_->HasCompletionFailed(runner_->Job()));
    }

    void timerKeepsItsRhythmAndRunsTicksThroughTheGuard() {
        int guarded = 0;
        // A runner of its own is needed because the guard is given at construction. The guard
        // receives the tick as a function and has to call it, or nothing is polled.
        JobRunner runner(
            transport_, messages_, [this] { return token_; },
            [&](const std::function<void()>& tick) {
                ++guarded;
                tick();
            });
        QCOMPARE(runner.PollTimer()->interval(), 3000);
        // Without an id there is nothing to fetch, so the timer stays off.
        runner.Follow(QString(), JobKind::Chat);
        QVERIFY(!runner.PollTimer()->isActive());

        // The second job is one the service knows and keeps running: a poll answered
        // 404 would end it.
        server_.SetHoldProcessing(true);
        const QString second = runner_->Submit(ChatHello(), JobKind::Chat).FID;
        runner_->PollTimer()->stop();
        QVERIFY(!second.isEmpty());

        runner.Follow(QStringLiteral("first"), JobKind::Chat);
        QVERIFY(runner.PollTimer()->isActive());
        QTest::qWait(600);
        // A second start keeps the running timer: its first tick stays 3 s after the first.
        runner.Follow(second, JobKind::Video);
        QCOMPARE(runner.Job().id, second);
        QCOMPARE(runner.Job().kind, JobKind::Video);
        // About 600 ms of the 3000 have passed, which leaves some 2400. A restarted timer would
        // show nearly 3000, so the limit of 2700 tells the two cases apart with 300 ms to spare.
        QVERIFY2(runner.PollTimer()->remainingTime() < 2700,
                 qPrintable(QString::number(runner.PollTimer()->remainingTime())));

        // Every tick of the timer goes through the guard and fetches the job.
        runner.PollTimer()->setInterval(20);
        QTRY_VERIFY(guarded >= 2);
        runner.PollTimer()->stop();
        // Two guarded ticks need not mean two fetches, since a tick that falls into a running
        // request is skipped.
        QVERIFY(FetchCount(server_) >= 1);
        QCOMPARE(server_.Requests().last().path, "/v1/predictions/" + second.toUtf8());
    }

    void cancelAsksOnceAndTheCanceledPollEndsTheJob() {
        // Held in processing, the job cannot finish by itself before the cancel reaches it.
        server_.SetHoldProcessing(true);
        const TReplicateResponse response = runner_->Submit(ChatHello(), JobKind::Chat);
        runner_->Tick();
        events_.clear();

        QVERIFY(runner_->Cancel());
        const RecordedRequest cancel = server_.Requests().last();
        QCOMPARE(cancel.method, QByteArray("POST"));
        QCOMPARE(cancel.path, "/v1/predictions/" + response.FID.toUtf8() + "/cancel");
        QCOMPARE(cancel.header("Authorization"), "Token " + kToken.toUtf8());
        QCOMPARE(cancel.body, QByteArray());
        QVERIFY(runner_->PollTimer()->isActive()); // the poll tells when it has ended

        runner_->Tick();
        QCOMPARE(events_, QStringList({"output ", "status Canceled", "canceled"}));
        QVERIFY(!runner_->PollTimer()->isActive());
        QCOMPARE(messages_.Count(), 0);
    }

    void cancelFailuresAreShown_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("refusing");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        // Slash and dot of the id are both percent-encoded: a/b.c becomes a%2Fb%2Ec. A bare slash
        // would split the id into two path segments and address something else.
        QTest::newRow("unknown id, sent as one segment")
            << "a/b.c" << false << "/v1/predictions/a%2Fb%2Ec/cancel"
            << "HTTP response code: 404"
            << "WARNING";
        QTest::newRow("service gone") << "some-id" << true << QString() << QString() << "ERROR";
    }

    void cancelFailuresAreShown() {
        QFETCH(QString, id);
        QFETCH(bool, refusing);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        runner_->Follow(id, JobKind::Video);
        runner_->PollTimer()->stop();
        QVERIFY(server_.SetRefusing(refusing));

        QVERIFY(!runner_->Cancel());

        QCOMPARE(messages_.Count(), 1);
        QCOMPARE(messages_.Last().caption, caption);
        // With the service gone no request is recorded and the wording of the message is left
        // open, so that row checks the caption alone.
        if (!refusing) {
            QCOMPARE(messages_.Last().text, message);
            QCOMPARE(QString::fromUtf8(server_.Requests().last().path), path);
        }
    }

    void resumePollsTheSameJobAgainAfterAFailedFetch() {
        const TReplicateResponse response = runner_->Submit(ChatHello(), JobKind::Chat);
        QVERIFY(!runner_->Resume()); // polling is on
        QVERIFY(server_.SetRefusing(true));
        runner_->Tick();
        QVERIFY(!runner_->PollTimer()->isActive());
        QVERIFY(server_.SetRefusing(false));
        // Emptying the records leaves just the requests made after Resume for the loop at the end,
        // which shows that they all fetch the old id and that no new create was sent.
        server_.ClearRecords();

        QVERIFY(runner_->Resume());
        QVERIFY(runner_->PollTimer()->isActive());
        for (int tick = 0; tick < 6 && runner_->PollTimer()->isActive(); ++tick)
            runner_->Tick();

        QCOMPARE(events_.last(), QStringLiteral("succeeded Hello"));
        for (const RecordedRequest& request : server_.Requests())
            QCOMPARE(request.path, "/v1/predictions/" + response.FID.toUtf8());
    }

    void jobTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no time") << ElapsedText(0) << "0:00";
        // Milliseconds are cut off, not rounded: 999 gives 0:00, and 3599999 further down is still
        // 59:59. Negative times count as zero.
        QTest::newRow("below a second") << ElapsedText(999) << "0:00";
        QTest::newRow("negative") << ElapsedText(-5000) << "0:00";
        QTest::newRow("minutes") << ElapsedText(161000) << "2:41";
        QTest::newRow("just below an hour") << ElapsedText(3599999) << "59:59";
        QTest::newRow("an hour") << ElapsedText(3600000) << "1:00:00";
        // Hours run on past a day instead of wrapping: 90429 seconds are 25 hours, 7 minutes and 9
        // seconds. From one hour on the minutes have two digits.
        QTest::newRow("hours") << ElapsedText((25 * 3600 + 7 * 60 + 9) * 1000ll) << "25:07:09";
        QTest::newRow("line") << JobLine(JobKind::Video, 161000) << "Video \u2014 2:41";
        QTest::newRow("length known")
            << DownloadText(512, 2048, false) << "Downloading 512 bytes of 2.0 kB (25 %)";
        // The percentage is rounded down and the size to one decimal: 2047 of 2048 bytes are 99.95
        // %, shown as 99 %, while the size already reads 2.0 kB.
        QTest::newRow("never 100 % before the end")
            << DownloadText(2047, 2048, false) << "Downloading 2.0 kB of 2.0 kB (99 %)";
        QTest::newRow("complete") << DownloadText(3 * 1024 * 1024, 3 * 1024 * 1024, true)
                                  << "Downloaded 3.0 MB of 3.0 MB (100 %)";
        // A total of 0 means that the length is unknown, which drops both the total and the
        // percentage.
        QTest::newRow("length unknown") << DownloadText(1536, 0, false) << "Downloading 1.5 kB";
        QTest::newRow("picture ready")
            << FinishedSummary(JobKind::ImageEdit, JobOutcome::Succeeded) << "Picture ready";
        QTest::newRow("video failed")
            << FinishedSummary(JobKind::Video, JobOutcome::Failed) << "Video failed";
        QTest::newRow("answer canceled")
            << FinishedSummary(JobKind::Chat, JobOutcome::Canceled) << "Answer canceled";
    }

    void jobTexts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void ticksAreSkippedWhileHeldOrDuringARequest() {
        bool held = true;
        // The hold is asked at the tick itself, so changing the variable later takes effect
        // without setting it again.
        runner_->SetHold([&] { return held; });
        runner_->Follow(QStringLiteral("some-id"), JobKind::Chat);
        runner_->Tick();
        QCOMPARE(FetchCount(server_), 0);

        // A tick that falls due while a SEND waits for the service fetches nothing.
        held = false;
        Fault hold;
        hold.kind = FaultKind::Delay;
        hold.delayMs = 1000;
        hold.count = 1;
        server_.SetFault(Route::Create, hold);
        int ticksDuringSend = 0;
        // Submit keeps the event loop running while it waits, so this fires 300 ms into the
        // answer's delay of 1000 ms. Counting only while a request is in flight proves that the
        // tick really fell into the send.
        QTimer::singleShot(300, this, [&] {
            ticksDuringSend += transport_.InFlight() ? 1 : 0;
            runner_->Tick();
        });
        runner_->Submit({server_.BaseUrl() + QStringLiteral("/v1/predictions"),
                         QStringLiteral("{\"version\": \"%1\", \"input\": {\"prompt\": \"Hi\"}}")
                             .arg(StandinServer::ChatVersion())},
                        JobKind::Chat);
        QCOMPARE(ticksDuringSend, 1);
        QCOMPARE(FetchCount(server_), 0);
        // Once the send is over the same call fetches, so the tick before was skipped because of
        // the request and not for lack of a job.
        runner_->Tick();
        QCOMPARE(FetchCount(server_), 1);
        runner_->PollTimer()->stop();
    }
};

// This main creates a QCoreApplication, which initTestCase checks for; QTEST_MAIN could create a
// GUI or widgets application, depending on the modules in use.
QTEST_GUILESS_MAIN(JobRunnerTest)
#include "tst_job_runner.moc"
