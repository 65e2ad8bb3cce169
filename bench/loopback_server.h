#pragma once

// A server on loopback for the benchmarks that fetch predictions: it serves one route
// pattern and stands as the service's API base for the program (LARKSPAN_API_BASE).

#include <httplib.h>

#include <QByteArray>

#include <chrono>
#include <thread>

namespace bench {

class LoopbackServer {
public:
    // Serves `pattern` with `handler` on a free port of 127.0.0.1 and makes it the API
    // base; false when it did not start.
    bool StartAsApiBase(const char* pattern, httplib::Server::Handler handler) {
        server_.Get(pattern, std::move(handler));
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            return false;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 1000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!server_.is_running())
            return false;
        qputenv("LARKSPAN_API_BASE", "http://127.0.0.1:" + QByteArray::number(port_));
        return true;
    }
    ~LoopbackServer() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace bench
