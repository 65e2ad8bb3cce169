#pragma once

// The prediction client's tests share this: cpp-httplib servers on loopback (plain or
// TLS, with a gate that holds stalled answers), a port that refuses connections, test
// data, and the client's transport with a message display and a folder of their own.

#include "platform/error.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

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

using namespace larkspan;
using larkspan::test::RecordedMessage;
using larkspan::test::RecordingMessageDisplay;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("r8_test_token");
const QString kCertDir = QStringLiteral(LARKSPAN_TEST_CERT_DIR);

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
                (kCertDir + "/server.pem").toLocal8Bit().constData(),
                (kCertDir + "/server.key").toLocal8Bit().constData());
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

inline QByteArray Pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return data;
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

inline void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

inline QString DeepJsonObject(int depth) {
    return QStringLiteral(R"({"status":"Starting","id":"deep","input":)") + QString(depth, u'[') +
           QString(depth, u']') + u'}';
}

} // namespace

class PredictionClientFixture : public QObject {
protected:
    RecordingMessageDisplay messages_;
    CurlTransport transport_;
    QTemporaryDir dir_;

    void PrepareOnce() {
        // Requests to loopback must never go through a proxy of the machine.
        qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
        qputenv("no_proxy", "127.0.0.1,localhost,::1");
        QVERIFY(QFile::exists(kCertDir + "/ca.pem"));
        QVERIFY(dir_.isValid());
    }

    void PrepareEach() {
        messages_.Clear();
        qputenv("LARKSPAN_CA_FILE", (kCertDir + "/ca.pem").toLocal8Bit());
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir_.filePath(name));
    }
};
