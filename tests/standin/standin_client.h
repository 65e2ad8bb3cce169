/*
 * Gives tests a running StandinServer and short calls to talk to it. StartServer has to come
 * first, because every request takes the server's address from the `server` member. Post and Get
 * then build a new client that checks the server's certificate, send one request and turn the
 * result into a Reply, which a test can read without touching the HTTP library.
 */
#pragma once

// The stand-in service's tests share this: a fresh server over HTTPS per test and an
// independent client (cpp-httplib) that talks to it.

#include "standin_server.h"

#include <httplib.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <memory>
#include <thread>

using namespace larkspan::standin;

// Lets Fault values travel in a QVariant, as the columns of a test table need. The macro has to
// stand at global scope.
Q_DECLARE_METATYPE(Fault)

namespace {

// StartServer registers this as the accepted token, and Post and Get send it unless told
// otherwise.
const QString kToken = QStringLiteral("r8_test_token");
const QString kNoCredit = QStringLiteral("r8_no_credit_token");
const char kImageVersion[] = "ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4";
const char kSampleVoice[] = "b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787";
const char kCloneVoice[] = "684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e";

// A file that cannot be opened gives an empty array, so a test should check for that before using
// the data.
inline QByteArray Fixture(const QString& name) {
    QFile f(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/fixtures/media/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Invalid JSON, or JSON whose top level is no object, gives an empty object; look-ups in it then
// yield undefined values.
inline QJsonObject Object(const std::string& body) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

struct Reply {
    bool ok = false; // an HTTP answer arrived whole
    int status = 0;
    std::string body;
    std::string contentType;
    // Parses the body anew on each call, so keep the result when reading several members.
    QJsonObject json() const { return Object(body); }
};

} // namespace

class StandinClientFixture : public QObject {
protected:
    // Null until StartServer has run; Client reads the address through it.
    std::unique_ptr<StandinServer> server;

    std::unique_ptr<httplib::Client> Client(int readTimeoutSec = 30) const {
        auto c = std::make_unique<httplib::Client>(server->BaseUrl().toStdString());
        // The server's certificate is checked against the test authority, so a wrong certificate
        // fails the request instead of passing unnoticed.
        c->set_ca_cert_path(LARKSPAN_TEST_CERT_DIR "/ca.pem");
        c->enable_server_certificate_verification(true);
        c->set_connection_timeout(10);
        c->set_read_timeout(readTimeoutSec);
        return c;
    }

    // Without a response, after a time-out or a failed handshake for instance, the Reply keeps its
    // defaults: ok false and status 0.
    static Reply Convert(const httplib::Result& r) {
        Reply reply;
        if (r) {
            reply.ok = true;
            reply.status = r->status;
            reply.body = r->body;
            reply.contentType = r->get_header_value("Content-Type");
        }
        return reply;
    }

    Reply Post(const QString& path, const QByteArray& body,
               const QString& authorization = QStringLiteral("Token ") + kToken) const {
        httplib::Headers headers;
        // A null QString leaves the header out altogether, while an empty but non-null one sends
        // it with no value.
        if (!authorization.isNull()) {
            headers.emplace("Authorization", authorization.toStdString());
        }
        return Convert(
            Client()->Post(path.toStdString(), headers, body.toStdString(), "application/json"));
    }

    Reply Get(const QString& pathOrUrl,
              const QString& authorization = QStringLiteral("Token ") + kToken) const {
        httplib::Headers headers;
        if (!authorization.isNull()) {
            headers.emplace("Authorization", authorization.toStdString());
        }
        // An absolute address, such as one from a reply, is cut down to its path and sent to the
        // fixture's own server. A relative one goes out exactly as given, query included.
        const QUrl url(pathOrUrl);
        const QString path = url.isRelative() ? pathOrUrl : url.path();
        return Convert(Client()->Get(path.toStdString(), headers));
    }

    // The prompt goes into the JSON unescaped, so it must hold no quotes, backslashes or control
    // characters. If the request fails, the returned id is empty.
    QString CreateChat(const QString& prompt = QStringLiteral("Hi")) const {
        const Reply r = Post(QStringLiteral("/v1/models/meta/meta-llama-3-8b/predictions"),
                             "{\"input\": {\"prompt\": \"" + prompt.toUtf8() + "\"}}");
        return r.json().value(QStringLiteral("id")).toString();
    }

    // A fresh server over HTTPS for each test, with the accepted and the no-credit token.
    void StartServer() {
        server = std::make_unique<StandinServer>();
        // Both tokens are set before Start, so they are in place for the first request.
        server->SetToken(kToken);
        server->SetNoCreditToken(kNoCredit);
        // On failure QVERIFY2 records the error and returns from this method only; the calling
        // test goes on unless it checks for itself.
        QVERIFY2(server->Start(Scheme::Https, QStringLiteral(LARKSPAN_TEST_CERT_DIR)),
                 qPrintable(server->LastError()));
    }
};
