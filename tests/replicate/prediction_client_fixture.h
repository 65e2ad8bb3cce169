#pragma once

// The prediction client's tests share this: cpp-httplib servers on loopback (plain or
// TLS, with a gate that holds stalled answers), a port that refuses connections, test
// data, and the client's transport with a message display and a folder of their own.

#include "loopback_server.h"
#include "platform/error.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace larkspan;
using larkspan::test::RecordedMessage;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::RefusingPort;
using larkspan::test::TestServer;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("r8_test_token");
const QString kCertDir = QStringLiteral(LARKSPAN_TEST_CERT_DIR);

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
        QDir(PartialDownloadsFolder(dir_.path())).removeRecursively();
    }
};
