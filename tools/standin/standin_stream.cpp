/*
 * Turns a prediction into a timetable of server-sent events and writes them on the prediction's
 * own clock. HandleStream copies the plan and the prediction under the mutex, StreamEvents lays
 * out the remaining events at once, and a content provider then waits for and writes one event per
 * call. An open stream therefore keeps the plan it began with; only the cancellation is looked up
 * afresh. The mutex is not held during a wait, so other requests go on.
 */
#include "standin_impl.h"

#include <algorithm>

namespace larkspan::standin {
namespace {

// One event of a stream and when it is due, counted from the prediction's creation.
struct TimedEvent {
    qint64 atMs = 0;
    QByteArray text;
    // Only these events count towards `dropAfter`; "error" and "done" do not.
    bool output = false;
};

// "data: " lines of `text`, one per line of it: the reader joins them with LF again.
QByteArray DataLines(const QString& text, const QByteArray& lineEnd) {
    // An empty text still gives one empty "data: " line, as split returns a single empty piece.
    QByteArray out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += "data: " + line.toUtf8() + lineEnd;
    return out;
}

QByteArray Event(const QByteArray& type, const QByteArray& id, const QString& data,
                 const StreamPlan& plan) {
    const QByteArray& end = plan.lineEnd;
    QByteArray out;
    if (plan.keepAlive)
        out += ": keep-alive" + end + end;
    out += "event: " + type + end;
    if (!id.isEmpty())
        out += "id: " + id + end;
    // The extra line end makes the blank line that closes an event; without it the reader would go
    // on collecting.
    out += DataLines(data, end) + end;
    return out;
}

// The events of `p`'s stream after output event `after`.
std::vector<TimedEvent> StreamEvents(const Prediction& p, const StreamPlan& plan, int after) {
    std::vector<TimedEvent> events;
    // At least 1 ms, so that the due times still rise from event to event when `tokenMs` is 0.
    const qint64 step = std::max(plan.tokenMs, 1);
    const int tokens = p.fails ? std::min<int>(1, int(p.tokens.size())) : int(p.tokens.size());
    // With 5 tokens, a step of 100 ms and `after` 2, events 3, 4 and 5 fall due at 300, 400 and
    // 500 ms and "done" at 600. Numbers and times do not shift on a resume.
    for (int n = std::max(after, 0) + 1; n <= tokens; ++n) {
        const QByteArray id = plan.ids ? QByteArray::number(n) : QByteArray();
        events.push_back({n * step, Event("output", id, p.tokens[n - 1], plan), true});
    }
    if (p.fails)
        events.push_back({2 * step, Event("error", {}, p.failureText, plan), false});
    else
        events.push_back(
            {(tokens + 1) * step, Event("done", {}, QStringLiteral("{}"), plan), false});
    return events;
}

// What one connection of a stream has written so far.
struct StreamProgress {
    size_t next = 0;
    int outputs = 0;
    bool ended = false;
};

} // namespace

void StandinServer::SetStreamPlan(const StreamPlan& plan) {
    std::lock_guard lock(d->mutex);
    d->streamPlan = plan;
}

QList<RecordedRequest> StandinServer::StreamRequests() const {
    std::lock_guard lock(d->mutex);
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : d->requests)
        if (request.path.startsWith("/v1/streams/"))
            found << request;
    return found;
}

// Takes no lock itself: the caller must hold the mutex, since `streamPlan` is read here.
QString StandinServer::Impl::StreamUrlLocked(const Prediction& p) const {
    const QString base = streamPlan.base.isEmpty() ? BaseUrlLocked() : streamPlan.base;
    return base + QStringLiteral("/v1/streams/") + p.id;
}

void StandinServer::Impl::HandleStream(const httplib::Request& req, httplib::Response& res,
                                       const QString& id) {
    StreamPlan plan;
    std::optional<Prediction> prediction;
    {
        std::lock_guard lock(mutex);
        plan = streamPlan;
        // The prediction's own flag decides, not the present plan; an unknown id and a prediction
        // without a stream both get 404.
        if (auto it = predictions.find(id); it != predictions.end() && it->second.streamOffered)
            prediction = it->second;
    }
    if (!prediction) {
        DeliverProblem(res, 404, Fault{});
        return;
    }
    if (plan.status != 200) {
        DeliverProblem(res, plan.status, Fault{});
        return;
    }
    // A missing or non-numeric header gives 0, which means from the start.
    const int after = std::atoi(req.get_header_value("Last-Event-ID").c_str());
    auto events = std::make_shared<std::vector<TimedEvent>>(StreamEvents(*prediction, plan, after));
    // Shared, because the provider is called again and again after this function has returned.
    auto progress = std::make_shared<StreamProgress>();
    const Clock::time_point created = prediction->created;
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [this, plan, id, events, progress,
                                                           created](size_t,
                                                                    httplib::DataSink& sink) {
        if (progress->ended || progress->next >= events->size()) {
            sink.done();
            return true;
        }
        // Tested before the next event, so with 2 tokens and `dropAfter` 2 the connection drops
        // before "done". The count starts anew with each connection.
        if (plan.dropAfter >= 0 && progress->outputs >= plan.dropAfter)
            return false; // the connection drops
        const TimedEvent& event = (*events)[progress->next];
        const auto due = created + std::chrono::milliseconds(event.atMs);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        if (!Pause(int(std::max<qint64>(wait.count(), 0))))
            return false;
        bool canceled = false;
        {
            // Looked up after the wait, so a cancellation during it replaces the event that was
            // due. A prediction no longer in the map counts as not canceled, and its stream goes
            // on from the copy.
            std::lock_guard lock(mutex);
            if (auto it = predictions.find(id); it != predictions.end())
                canceled = it->second.canceled;
        }
        if (canceled) {
            // The next call then ends the body, after this last event has been written.
            progress->ended = true;
            const QByteArray done =
                Event("done", {}, QStringLiteral("{\"reason\": \"canceled\"}"), plan);
            return sink.write(done.constData(), size_t(done.size()));
        }
        ++progress->next;
        if (event.output)
            ++progress->outputs;
        return sink.write(event.text.constData(), size_t(event.text.size()));
    });
}

} // namespace larkspan::standin
