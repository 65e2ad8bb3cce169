#pragma once

// HTTP servers and a refusing port on loopback for the network tests: real sockets,
// real HTTP and TLS (the test CA's server certificate), faults on demand.

#include <httplib.h>

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace larkspan::test {

using namespace std::chrono_literals;

// Holds stalled handlers until the test is over (or a minute has passed).
class Gate {
public:
    void Wait() {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, 60s, [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

// A cpp-httplib server on 127.0.0.1 and an ephemeral port, plain or TLS, running on its
// own thread for the life of the object.
class TestServer {
public:
    explicit TestServer(bool tls = false) {
        if (tls) {
            server_ = std::make_unique<httplib::SSLServer>(
                (QStringLiteral(LARKSPAN_TEST_CERT_DIR) + "/server.pem").toLocal8Bit().constData(),
                (QStringLiteral(LARKSPAN_TEST_CERT_DIR) + "/server.key").toLocal8Bit().constData());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        scheme_ = tls ? QStringLiteral("https") : QStringLiteral("http");
    }
    ~TestServer() {
        gate.Open();
        server_->stop();
        if (thread_.joinable())
            thread_.join();
    }

    httplib::Server& routes() { return *server_; }

    // Listens from here on: connections queue even before the thread runs.
    bool Start() {
        if (!server_->is_valid())
            return false;
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            return false;
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() does nothing to a server that is not running yet.
        for (int i = 0; i < 1000 && !server_->is_running(); ++i)
            std::this_thread::sleep_for(10ms);
        return server_->is_running();
    }

    QString Url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(port_).arg(path);
    }

    Gate gate;
    std::atomic<int> hits{0};

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    QString scheme_;
    int port_ = 0;
};

// A loopback port that refuses connections: bound by us (so nobody else takes it) but
// not listening.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace larkspan::test
