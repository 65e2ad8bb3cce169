#pragma once
// What the tests of following and importing share: the stand-in over HTTP on loopback
// as the service, a data folder with its history, and predictions made on the stand-in
// as this client makes them (created, and recorded as created).

#include "file_bytes.h"
#include "history/history_store.h"
#include "history_reader.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"
#include "standin_server.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace larkspan::sync_test {

using namespace larkspan::standin;

const QString kToken = QStringLiteral("r8_test_token");

class SyncFixture {
protected:
    StandinServer server_;
    std::unique_ptr<QTemporaryDir> dataDir_;
    std::unique_ptr<HistoryStore> store_;
    CurlTransport curl_;
    test::RecordingMessageDisplay messages_;

    QString Data() const { return dataDir_->path() + QLatin1Char('/'); }

    bool StartServer() {
        qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
        qputenv("no_proxy", "127.0.0.1,localhost,::1");
        server_.SetToken(kToken);
        if (!server_.Start(Scheme::Http))
            return false;
        qputenv("LARKSPAN_API_BASE", server_.BaseUrl().toUtf8());
        return true;
    }

    // A fresh data folder and history, and a stand-in that forgot its knobs' settings.
    void StartTest() {
        server_.ClearFaults();
        server_.ClearRecords();
        server_.SetStepPolls(1);
        server_.SetProcessingPolls(-1);
        server_.SetDistinctFiles(true);
        server_.SetListPageSize(100);
        server_.SetListLinkBase(QString());
        server_.ClearPredictions();
        dataDir_ = std::make_unique<QTemporaryDir>();
        OpenStore();
    }

    void OpenStore() {
        store_ = std::make_unique<HistoryStore>();
        store_->Open(Data());
        store_->Flush();
    }

    // Creates an image prediction (or a chat with `version`) on the stand-in and records it.
    QString Create(const QString& kind = QStringLiteral("image"),
                   const QString& version = QString()) {
        PredictionClient client(curl_, messages_);
        const QString v = !version.isEmpty() ? version
                          : kind == QLatin1String("chat")
                              ? StandinServer::ChatVersion()
                              : StandinServer::KnownVersions().first();
        const QString endpoint = server_.BaseUrl() + QStringLiteral("/v1/predictions");
        const QString body =
            QStringLiteral("{\"version\": \"%1\", \"input\": {\"prompt\": \"a heron\"}}").arg(v);
        const TReplicateResponse created = client.CreatePrediction(endpoint, kToken, body);
        if (!created.FID.isEmpty())
            store_->RecordCreated({created.FID, kind, endpoint, body, created.FResponse});
        return created.FID;
    }

    int ListRequests(QList<QByteArray>* paths = nullptr) const {
        int count = 0;
        for (const RecordedRequest& request : server_.Requests())
            if (request.method == "GET" && request.path.startsWith("/v1/predictions") &&
                !request.path.startsWith("/v1/predictions/")) {
                ++count;
                if (paths)
                    paths->append(request.path);
            }
        return count;
    }
};

} // namespace larkspan::sync_test
