#pragma once

#include "catalog/catalog_answers.h"
#include "catalog/form_input.h"
#include "replicate/http_transport.h"

#include <QString>

#include <atomic>

// The requests that find models and read them. Each call blocks its caller until the
// request has ended (the window's transport keeps the window going meanwhile); a
// failure is a problem text in what it returns, never a box.
namespace larkspan {

class CatalogClient {
public:
    // Answers about models above this size are refused before they are parsed.
    static constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;
    static constexpr int kConnectTimeoutMs = 20000;
    static constexpr int kTotalTimeoutMs = 120000;

    CatalogClient(HttpTransport& transport, const QString& apiBase, const QString& token);
    // Every later request ends soon after `abort` turns true.
    void SetAbortFlag(const std::atomic<bool>* abort) { abort_ = abort; }

    // GET /v1/search?query=<words>; when the service answers 404 (it has no search),
    // QUERY /v1/models with the words as a text/plain body.
    CatalogListing Search(const QString& words);
    // GET /v1/collections.
    CatalogListing Collections();
    // GET /v1/collections/{slug}.
    CatalogListing Collection(const QString& slug);
    // GET /v1/models/{owner}/{name}.
    ModelDetails Model(const QString& owner, const QString& name);

    struct Answer {
        int status = 0;    // 0: no HTTP answer
        QByteArray body;
        QString problem;   // set unless the service answered 200
    };
    Answer Send(const QByteArray& method, const QString& path, const QByteArray& body = {});

private:
    HttpTransport& transport_;
    QString apiBase_;
    QString token_;
    const std::atomic<bool>* abort_ = nullptr;
};

} // namespace larkspan
