/*
 * Plays a prediction service over local HTTP. A POST reads the plan from its prompt, stores a
 * record under a new id and answers with the URLs for polling and streaming it. Reading the stream
 * is what moves the answer on: each provider call waits until the next token is due, stores its
 * time in the StreamClock, raises the written count and sends one event, while polls only read
 * that count. Both processes derive the tokens from StreamPlan, so the client knows in advance
 * what text to expect.
 */
#pragma once

// The server of the streaming benchmark, in a process of its own so that its work never
// counts as the client's: it creates chat predictions whose prompt says how their answer
// is written ("tokens=N ms=M lines=L": N tokens, one every M ms, every L-th a line
// break), serves their polls (the tokens written so far) and their answer streams, and
// notes in memory shared with the client when it wrote each output event (steady clock).

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

constexpr int kMaxStreamTokens = 40000;

struct StreamClock {
    // Indexed by token number from 1, so slot 0 stays unused. FromBody caps the count at the same
    // constant, which keeps the server's stores inside the array.
    std::atomic<long long> writtenNs[kMaxStreamTokens + 1];
};

inline long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct StreamPlan {
    int tokens = 20;
    int ms = 50;
    int lines = 0; // every lines-th token is a line break; 0: none

    std::string Prompt() const {
        return "tokens=" + std::to_string(tokens) + " ms=" + std::to_string(ms) +
               " lines=" + std::to_string(lines);
    }
    static StreamPlan FromBody(const std::string& body) {
        StreamPlan plan;
        // The text is looked for anywhere in the body, so the JSON around it needs no parsing.
        // Numbers that are absent keep their defaults: "tokens=8" alone means 8 tokens, 50 ms
        // apart, without line breaks.
        const size_t at = body.find("tokens=");
        if (at != std::string::npos)
            std::sscanf(body.c_str() + at, "tokens=%d ms=%d lines=%d", &plan.tokens, &plan.ms,
                        &plan.lines);
        if (plan.tokens > kMaxStreamTokens)
            plan.tokens = kMaxStreamTokens;
        return plan;
    }
    // Token n, from 1.
    std::string Token(int n) const {
        return lines > 0 && n % lines == 0 ? std::string("\n") : " w" + std::to_string(n);
    }
};

// Serves on 127.0.0.1 and tells its port through `portPipe`; never returns.
[[noreturn]] inline void ServeStreams(int portPipe, StreamClock* clock) {
    struct Served {
        StreamPlan plan;
        // Atomic because a poll may read it on one server thread while the stream raises it on
        // another.
        std::atomic<int> written{0};
        long long startNs = 0;
    };
    httplib::Server server;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Served>> predictions;
    int next = 0;
    int port = 0;
    auto find = [&](const std::string& id) {
        std::lock_guard lock(mutex);
        auto it = predictions.find(id);
        return it == predictions.end() ? nullptr : it->second;
    };
    server.Post(R"(/v1/.*predictions)", [&](const httplib::Request& req, httplib::Response& res) {
        auto served = std::make_shared<Served>();
        served->plan = StreamPlan::FromBody(req.body);
        std::string id;
        {
            std::lock_guard lock(mutex);
            id = "p" + std::to_string(++next);
            predictions[id] = served;
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        res.status = 201;
        res.set_content("{\"id\":\"" + id +
                            "\",\"status\":\"starting\",\"output\":null,\"urls\":{"
                            "\"get\":\"" +
                            base + "/v1/predictions/" + id + "\",\"stream\":\"" + base +
                            "/v1/streams/" + id + "\"}}",
                        "application/json");
    });
    server.Get(R"(/v1/predictions/(\w+))", [&](const httplib::Request& req,
                                               httplib::Response& res) {
        const auto served = find(req.matches[1].str());
        if (!served) {
            res.status = 404;
            return;
        }
        const int written = served->written.load();
        std::string output = "[";
        for (int n = 1; n <= written; ++n) {
            const std::string token = served->plan.Token(n);
            output += (n > 1 ? ",\"" : "\"") + (token == "\n" ? std::string("\\n") : token) + "\"";
        }
        output += "]";
        const bool done = written >= served->plan.tokens;
        res.set_content("{\"id\":\"" + req.matches[1].str() + "\",\"status\":\"" +
                            (done ? "succeeded" : "processing") + "\",\"output\":" + output +
                            ",\"error\":null}",
                        "application/json");
    });
    server.Get(R"(/v1/streams/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
        const auto served = find(req.matches[1].str());
        if (!served) {
            res.status = 404;
            return;
        }
        res.set_chunked_content_provider("text/event-stream", [served, clock](
                                                                  size_t, httplib::DataSink& sink) {
            const StreamPlan& plan = served->plan;
            // The schedule starts with the first call for the stream, not with the creation of the
            // prediction, so time spent before the stream is opened causes no burst of overdue
            // tokens.
            if (served->startNs == 0)
                served->startNs = NowNs();
            const int n = served->written.load() + 1;
            if (n > plan.tokens) {
                const std::string done = "event: done\ndata: {}\n\n";
                sink.write(done.data(), done.size());
                sink.done();
                return true;
            }
            // Counted from the start, not from the previous event: at 50 ms, token 3 is due at 150
            // ms even if token 2 was late, so delays do not add up. `n` is widened first because
            // the nanoseconds exceed an int.
            const long long due = served->startNs + (long long)n * plan.ms * 1000000;
            const long long wait = due - NowNs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            const std::string token = plan.Token(n);
            // An event-stream reader drops one space after the colon and joins data lines with a
            // line break. So " w7" keeps its own space, and two empty data lines make "\n".
            const std::string data = token == "\n" ? "data: \ndata: \n" : "data: " + token + "\n";
            const std::string event =
                "event: output\nid: " + std::to_string(n) + "\n" + data + "\n";
            // The time is stored before the count and before the write, so whoever sees token n,
            // by poll or by stream, finds its time in place.
            clock->writtenNs[n].store(NowNs());
            served->written.store(n);
            return sink.write(event.data(), event.size());
        });
    });
    // The handlers put `port` into their URLs, so it is set before listening begins. It is also
    // sent first, because listen_after_bind blocks.
    port = server.bind_to_any_port("127.0.0.1");
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        std::_Exit(1);
    server.listen_after_bind();
    std::_Exit(0);
}

} // namespace bench
