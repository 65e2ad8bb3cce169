// The account's list of predictions and a stored prediction's JSON: any text read as a
// page of the list, as a prediction (one entry), and as the output kept in a row.
// Every entry read has an id, its place in the list and its own JSON; every address
// taken from an output is a web address; a page's link is taken for the service's own
// only when it is on the service's host.
#include "fuzz_support.h"

#include "history_sync/service_predictions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace larkspan;
using namespace larkspan::fuzz;

namespace {

const QStringList kKinds = {QStringLiteral("chat"),  QStringLiteral("image"),
                            QStringLiteral("image edit"), QStringLiteral("speech"),
                            QStringLiteral("video"), QStringLiteral("other")};

void CheckListed(const ListedPrediction& listed) {
    const ImportedPrediction& p = listed.prediction;
    Check(!p.id.isEmpty(), "an entry read has an id");
    Check(listed.position.endsWith(QLatin1Char(' ') + p.id), "its place ends with its id");
    Check(kKinds.contains(p.kind), "its kind is one the history keeps");
    Check(!p.source.isEmpty(), "its source is named");
    Check(p.kind == QLatin1String("chat") || p.chatAnswer.isEmpty(),
          "only a chat has an answer");
    const QJsonObject again = QJsonDocument::fromJson(p.json.toUtf8()).object();
    Check(again.value(QStringLiteral("id")).toString() == p.id, "its JSON is its own");
    const std::optional<ListedPrediction> reread = ReadListedPrediction(again);
    Check(reread && reread->prediction.kind == p.kind && reread->position == listed.position,
          "its JSON reads the same again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = Text(std::string(reinterpret_cast<const char*>(data), size));

    const PredictionPage page = ParsePredictionPage(text);
    Check(page.valid || (page.results.isEmpty() && page.next.isEmpty()),
          "a text that is no page gives nothing");
    Check(page.results.size() + page.skipped <= kMaxPageEntries, "a page is read within bounds");
    for (const ListedPrediction& listed : page.results)
        CheckListed(listed);

    const QJsonObject entry = QJsonDocument::fromJson(text.toUtf8()).object();
    if (const std::optional<ListedPrediction> listed = ReadListedPrediction(entry))
        CheckListed(*listed);

    const QStringList addresses = OutputAddresses(text);
    Check(addresses.size() <= kMaxOutputAddresses, "at most so many addresses");
    for (const QString& address : addresses)
        Check(address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                  address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive),
              "an output address is a web address");
    JoinedChatOutput(text);

    const QString base = QStringLiteral("https://api.example.com");
    if (SameOrigin(text, base))
        Check(QUrl(text).host() == QLatin1String("api.example.com") &&
                  QUrl(text).scheme() == QLatin1String("https") && QUrl(text).port(443) == 443,
              "a link taken for the service's own is on its host");
    return 0;
}
