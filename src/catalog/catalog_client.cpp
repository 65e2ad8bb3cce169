/*
 * Asks the service about models and collections, with Send as the one way out to the transport.
 * Send builds the request, checks its address, and folds transport failures and any status other
 * than 200 into a problem text. The public calls return that text or hand the body to the matching
 * reader of the catalog answers.
 */
#include "catalog/catalog_client.h"

#include "replicate/prediction_client.h"

#include <QUrl>

namespace larkspan {

CatalogClient::CatalogClient(HttpTransport& transport, const QString& apiBase,
                             const QString& token)
    : transport_(transport), apiBase_(apiBase), token_(token) {}

CatalogClient::Answer CatalogClient::Send(const QByteArray& method, const QString& path,
                                          const QByteArray& body) {
    Answer answer;
    HttpRequest request;
    request.method = method;
    request.url = apiBase_ + path;
    // Checked before the token is put into the headers, so an address that is turned down ends the
    // call with nothing sent.
    answer.problem = ApiAddressProblem(request.url);
    if (!answer.problem.isEmpty())
        return answer;
    request.headers = {{"Authorization", "Token " + token_.toUtf8()}};
    if (method != "GET") {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
        request.body = body;
    }
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.totalTimeoutMs = kTotalTimeoutMs;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.abort = abort_;
    const HttpResponse response = transport_.Send(request);
    // Set on failures as well, so that Search can tell a 404 from other problems; 0 when the
    // exchange did not complete.
    answer.status = response.completed ? response.status : 0;
    if (!response.completed) {
        answer.problem = response.errorMessage;
    } else if (response.status != 200) {
        const QString detail = ProblemDetail(response);
        answer.problem = QStringLiteral("The service answered %1.").arg(response.status) +
                         (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail);
    } else {
        answer.body = response.body;
    }
    return answer;
}

CatalogListing CatalogClient::Search(const QString& words) {
    // Encoding keeps characters such as & and # inside the query value: "a&b" goes out as "a%26b".
    const QString query = QString::fromLatin1(QUrl::toPercentEncoding(words));
    Answer answer = Send("GET", QStringLiteral("/v1/search?query=") + query);
    const bool fallBack = answer.status == 404;
    // This replaces the whole first answer, so its 404 text is gone and only the second outcome
    // counts. The words go unencoded here because they are the body, not part of the address.
    if (fallBack)
        answer = Send("QUERY", QStringLiteral("/v1/models"), words.toUtf8());
    if (!answer.problem.isEmpty())
        return {{}, {}, answer.problem};
    // The two requests answer in different shapes ("results" against "models" and "collections"),
    // so the reader must follow the request that was used last.
    return fallBack ? ReadModelsPage(answer.body) : ReadSearchAnswer(answer.body);
}

CatalogListing CatalogClient::Collections() {
    const Answer answer = Send("GET", QStringLiteral("/v1/collections"));
    if (!answer.problem.isEmpty())
        return {{}, {}, answer.problem};
    return ReadCollectionsPage(answer.body);
}

CatalogListing CatalogClient::Collection(const QString& slug) {
    const Answer answer = Send("GET", QStringLiteral("/v1/collections/") + PathSegment(slug));
    if (!answer.problem.isEmpty())
        return {{}, {}, answer.problem};
    return ReadCollection(answer.body);
}

ModelDetails CatalogClient::Model(const QString& owner, const QString& name) {
    const Answer answer = Send("GET", QStringLiteral("/v1/models/") + PathSegment(owner) +
                                          QLatin1Char('/') + PathSegment(name));
    if (!answer.problem.isEmpty()) {
        ModelDetails details;
        details.problem = answer.problem;
        return details;
    }
    ModelDetails details = ReadModelAnswer(answer.body);
    // An answer too deep to read still belongs to the model asked for.
    if (details.problem.isEmpty() && details.summary.owner.isEmpty()) {
        details.summary.owner = owner;
        details.summary.name = name;
    }
    return details;
}

} // namespace larkspan
