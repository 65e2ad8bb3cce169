/*
 * Accepts connections on a thread of its own, reads a request from each, records it and sends back
 * what the handler returns. The socket is already listening when the constructor returns, so a
 * client may connect straight away. Connections are served one after another, and the handler runs
 * on the server thread, so state it shares with the test needs its own protection. The request
 * list is shared under a mutex. Destruction raises a flag that the loop checks between polls, then
 * joins the thread before closing the socket.
 */
#pragma once

// A bare HTTP/1.1 server on loopback that takes any method, QUERY included (the test
// HTTP library refuses methods it does not know before they reach a route). One request
// per connection, answered and closed; what it was sent is kept for the test to read.

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace larkspan::test {

// The head stops before the blank line. Each header in it follows a CR LF, so a test can search
// for "\r\nAuthorization: ..." and match at the start of a line.
struct RawRequest {
    QByteArray method;
    QByteArray target;
    QByteArray head; // the request line and headers
    QByteArray body;
};

struct RawAnswer {
    int status = 200;
    QByteArray body;
};

class RawHttpServer {
public:
    using Handler = std::function<RawAnswer(const RawRequest&)>;

    // sin_port stays zero, so the system picks a free port, which getsockname() then reports. If a
    // step fails, port_ remains 0.
    explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener_, 8) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawHttpServer() {
        stopping_ = true;
        // Joining first means the thread no longer uses the listener when it is closed.
        thread_.join();
        ::close(listener_);
    }

    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    QString Base() const { return Url(QString()); }
    // Returns a copy taken under the lock, so the caller can walk it while the server goes on.
    QList<RawRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 50 ms limit lets the loop look at stopping_ even when nobody connects.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection >= 0) {
                Answer(connection);
                ::close(connection);
            }
        }
    }

    static bool ReadMore(int connection, QByteArray& bytes) {
        char buffer[4096];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        // Zero means the peer closed the connection and a negative value is an error; both end the
        // reading.
        if (got <= 0)
            return false;
        bytes.append(buffer, qsizetype(got));
        return true;
    }

    void Answer(int connection) {
        QByteArray bytes;
        // The head may arrive in several pieces. A client that closes too early is neither
        // recorded nor answered.
        while (!bytes.contains("\r\n\r\n"))
            if (!ReadMore(connection, bytes))
                return;
        RawRequest request;
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        request.head = bytes.left(headEnd);
        const QList<QByteArray> requestLine = request.head.split('\n').first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype length = 0;
        for (const QByteArray& line : request.head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The read that completed the head may have brought part of the body along; the loop
        // fetches the rest.
        request.body = bytes.mid(headEnd + 4);
        while (request.body.size() < length)
            if (!ReadMore(connection, request.body))
                return;
        {
            // Recorded before the answer is sent, so a client that has its answer finds the
            // request in Requests(). The lock is released before the handler runs.
            std::lock_guard lock(mutex_);
            requests_.append(request);
        }
        const RawAnswer answer = handler_(request);
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                                 " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                 QByteArray::number(answer.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + answer.body;
        ::send(connection, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    // Mutable so that the const Requests() can lock it.
    mutable std::mutex mutex_;
    QList<RawRequest> requests_;
};

} // namespace larkspan::test
