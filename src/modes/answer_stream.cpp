/*
 * Carries the text of one streamed answer from a worker thread to the window's thread. Start
 * launches a thread that runs FollowStream, which turns received bytes into events and appends
 * output text to a Run that both threads share. A queued call then brings Arrived and Deliver onto
 * this object's thread, where the text is emitted at a limited rate. run_ marks the current
 * stream, so text queued for an older one is dropped. Run's mutex guards the text, two atomics
 * carry stop and finish, and Reap or Shut joins each thread before its entry goes.
 */
#include "modes/answer_stream.h"

#include "replicate/event_stream.h"
#include "replicate/text_tools.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace larkspan {

struct AnswerStream::Run {
    QString url;
    QString token;
    QString apiBase;
    QStringList domains;
    Limits limits;
    std::atomic<bool> abort{false};
    std::atomic<bool> finished{false};

    std::mutex mutex;
    QString pending;     // arrived, not yet handed to the window's thread
    bool posted = false; // the window's thread has been told of `pending`

    // Adds an output event's text; `post` tells the window's thread, once per batch.
    void Append(const QString& text, const std::function<void()>& post) {
        std::lock_guard lock(mutex);
        pending += text;
        if (!posted) {
            posted = true;
            // Runs with the mutex held, so it must only queue work: a direct call to Take from
            // here would lock the same mutex twice.
            post();
        }
    }

    QString Take() {
        std::lock_guard lock(mutex);
        // Cleared under the lock that also empties the text, so a piece appended right after this
        // posts again and is not left unannounced.
        posted = false;
        return std::exchange(pending, QString());
    }
};

namespace {

// Waits `ms` milliseconds unless the stream is stopped meanwhile; false when it was.
bool WaitUnlessStopped(const std::atomic<bool>& abort, qint64 ms) {
    constexpr qint64 kStepMs = 50;
    for (qint64 waited = 0; waited < ms; waited += kStepMs) {
        if (abort.load())
            return false;
        // The last nap is cut to what remains: 120 ms is slept as 50, 50 and 20, and a stop is
        // noticed within about 50 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStepMs, ms - waited)));
    }
    return !abort.load();
}

bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Runs the stream on the calling thread until it is over: one connection, and one more
// after a drop when the stream gave an id.
void FollowStream(AnswerStream::Run& run, HttpTransport& transport,
                  const std::function<void()>& post) {
    EventStreamReader reader;
    qint64 received = 0;
    QList<StreamEvent> events;
    for (int connection = 0; connection < 2; ++connection) {
        // The size limit covers both connections together: with 1000 bytes allowed and 600
        // received before a drop, the second may bring 400.
        const qint64 allowed = run.limits.maxBytes - received;
        if (allowed <= 0)
            return;
        HttpRequest request = NewStreamRequest(run.url, run.token, reader.LastEventId(),
                                               run.apiBase, run.domains, &run.abort);
        request.responseTimeoutMs = run.limits.silenceMs;
        request.maxBodyBytes = allowed;
        // Set by "error" and "done", so that an end the server announced is not mistaken for a
        // drop and opened again.
        bool over = false;
        request.bodyReceived = [&](const char* data, qsizetype size) {
            received += size;
            events.clear();
            reader.Feed(data, size, events);
            for (const StreamEvent& event : events) {
                if (event.type == QLatin1String("output")) {
                    run.Append(event.data, post);
                } else if (event.type == QLatin1String("error") ||
                           event.type == QLatin1String("done")) {
                    over = true;
                    return false;
                }
            }
            return true;
        };
        const HttpResponse response = transport.Send(request);
        // Only a successful response that broke off counts as a drop, and without an event id
        // there is no point to resume from.
        if (over || run.abort.load() || response.silent || response.bodyTooLarge ||
            !IsSuccess(response.status) || reader.LastEventId().isEmpty())
            return;
        // A drop: the stream is opened again where it broke off.
        reader.Reconnected();
        if (!WaitUnlessStopped(
                run.abort, std::min(reader.RetryMs().value_or(0), AnswerStream::kMaxRetryWaitMs)))
            return;
    }
}

} // namespace

QString StreamAddressOf(const QString& predictionJson) {
    rapidjson::Document document;
    const rapidjson::Value* urls = nullptr;
    QString address;
    // The order matters: urls stays null until JsonTryGetObject succeeds, and only then is it
    // dereferenced.
    if (ParseJsonDocument(predictionJson, document) &&
        JsonTryGetObject(document, QStringLiteral("urls"), urls))
        JsonTryGetText(*urls, QStringLiteral("stream"), address);
    return address;
}

// "Hello wor" streamed and "Hello" polled shows "Hello wor"; with "Hello world" polled, the poll
// wins. An empty poll is a prefix of anything, so the stream shows.
QString AnswerToShow(const QString& streamed, const QString& polled) {
    return streamed.startsWith(polled) ? streamed : polled;
}

AnswerStream::AnswerStream(HttpTransport& transport, QObject* parent)
    : QObject(parent), transport_(transport), refresh_(new QTimer(this)) {
    refresh_->setSingleShot(true);
    connect(refresh_, &QTimer::timeout, this, [this] { Deliver(); });
}

AnswerStream::~AnswerStream() {
    Shut();
}

bool AnswerStream::Start(const QString& jobId, const QString& url, const QString& token,
                         const QString& apiBase, const QStringList& tokenDomains) {
    // Stop only flags the old stream, whose thread may still be winding down. Reap joins just the
    // finished ones, so starting anew does not wait for a connection to close.
    Stop();
    Reap();
    jobId_ = jobId;
    if (!StreamAddressProblem(url, apiBase).isEmpty())
        return false;
    auto run = std::make_shared<Run>();
    run->url = url;
    run->token = token;
    run->apiBase = apiBase;
    run->domains = tokenDomains;
    run->limits = limits_;
    run_ = run;
    HttpTransport& transport = transport_;
    const auto post = [this, run] {
        QMetaObject::invokeMethod(
            this, [this, run] { Arrived(run); }, Qt::QueuedConnection);
    };
    std::thread thread([run, &transport, post, this] {
        FollowStream(*run, transport, post);
        // Set before the call is queued, so that Reap, called from Finished, finds this entry
        // ready; its join then waits only for the last lines of this lambda.
        run->finished.store(true);
        QMetaObject::invokeMethod(
            this, [this, run] { Finished(run); }, Qt::QueuedConnection);
    });
    threads_.emplace_back(std::move(thread), run);
    return true;
}

void AnswerStream::Stop() {
    refresh_->stop();
    if (!run_)
        return;
    run_->abort.store(true);
    run_.reset();
}

void AnswerStream::Shut() {
    Stop();
    // Streams stopped earlier may still have running threads, and these use both this object and
    // the transport, so every one is joined here.
    for (auto& [thread, run] : threads_) {
        run->abort.store(true);
        if (thread.joinable())
            thread.join();
    }
    threads_.clear();
}

void AnswerStream::Reap() {
    std::erase_if(threads_, [](auto& entry) {
        if (!entry.second->finished.load())
            return false;
        // Destroying a joinable std::thread terminates the program, so the join must come before
        // the entry is erased.
        entry.first.join();
        return true;
    });
}

void AnswerStream::Arrived(const std::shared_ptr<Run>& run) {
    if (run != run_)
        return; // a stream stopped since
    if (!lastRefresh_.isValid() || lastRefresh_.elapsed() >= kRefreshMs) {
        Deliver();
        return;
    }
    // With 10 ms gone since the last refresh the timer runs for the other 23; pieces arriving
    // meanwhile pile up in the Run and go out together.
    if (!refresh_->isActive())
        refresh_->start(int(kRefreshMs - lastRefresh_.elapsed()));
}

void AnswerStream::Deliver() {
    if (!run_)
        return;
    const QString piece = run_->Take();
    if (piece.isEmpty())
        return;
    lastRefresh_.start();
    emit textArrived(piece);
}

void AnswerStream::Finished(const std::shared_ptr<Run>& run) {
    if (run == run_) {
        refresh_->stop();
        // Hands on what was still waiting for the timer, so that the last text comes before ended.
        Deliver();
        run_.reset();
        emit ended();
    }
    Reap();
}

} // namespace larkspan
