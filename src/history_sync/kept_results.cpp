/*
 * Downloads the output files of predictions into the data folder and notes each in the store.
 * KeepOutputFiles does the downloading, both for the follower when a prediction ends and for
 * FetchResultsWhenOpened. The latter first looks for kept files and asks the service again only
 * when there are none.
 */
#include "history_sync/kept_results.h"

#include "history_sync/service_predictions.h"
#include "modes/result_download.h"
#include "platform/error.h"
#include "replicate/prediction_client.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace larkspan {

JobKind KindOfKept(const QString& kind) {
    if (kind == QLatin1String("chat"))
        return JobKind::Chat;
    if (kind == QLatin1String("image"))
        return JobKind::Image;
    if (kind == QLatin1String("image edit"))
        return JobKind::ImageEdit;
    if (kind == QLatin1String("speech") || kind == QLatin1String("voice clone"))
        return JobKind::Audio;
    return JobKind::Video;
}

QStringList KeepOutputFiles(PredictionClient& client, HistoryStore& store,
                            const QString& dataFolder, const QString& id, const QString& kind,
                            const QString& outputJson, QString& error) {
    QStringList kept;
    const QStringList addresses = OutputAddresses(outputJson);
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const int n = int(i) + 1;
        // Only the address's path is passed on, so an address ending in `out.png?x=1` gives a path
        // ending in `out.png`.
        const QString relative = KeptResultPath(id, n, QUrl(addresses[i]).path());
        if (!QDir(dataFolder).mkpath(QFileInfo(relative).path())) {
            error = QStringLiteral("The folder of \"%1\" cannot be created.")
                        .arg(QDir::toNativeSeparators(dataFolder + relative));
            break;
        }
        // DownloadResult throws when it fails. If the second of three files fails, the first stays
        // kept, the third is not tried, and `error` holds the reason.
        try {
            DownloadResult(client, KindOfKept(kind), addresses[i], dataFolder + relative);
        } catch (const Error& e) {
            error = e.Message();
            break;
        }
        // The store learns of the file only after its download returned, so it gets no entry for
        // one that threw.
        store.AddKeptFile(id, n, relative);
        kept.append(relative);
    }
    return kept;
}

OpenedResults FetchResultsWhenOpened(PredictionClient& client, HistoryStore& store,
                                     const QString& token, const QString& id) {
    OpenedResults opened;
    const StoredResults stored = store.Results(id);
    if (!stored.known) {
        opened.message = QStringLiteral("The history holds no prediction \"%1\".").arg(id);
        return opened;
    }
    opened.paths = stored.paths;
    // One kept path is enough to answer without a request; a chat has no files to fetch.
    if (!opened.paths.isEmpty() || stored.kind == QLatin1String("chat"))
        return opened;
    // The stored output and flag are the fallback when the request fails or its answer is not a
    // JSON object with content.
    QString output = stored.output;
    bool removed = stored.dataRemoved;
    const PredictionClient::Fetched fetched = client.FetchPredictionAndStatus(token, id);
    if (fetched.status >= 200 && fetched.status <= 299) {
        const QJsonObject answer = QJsonDocument::fromJson(fetched.text.toUtf8()).object();
        if (!answer.isEmpty()) {
            store.RecordAnswer(id, fetched.text);
            output = OutputJson(answer);
            // A missing `data_removed`, or one that is not a boolean, leaves the stored flag in
            // force.
            removed = answer.value(QStringLiteral("data_removed")).toBool(removed);
        }
    }
    if (removed) {
        opened.gone = true;
        opened.message = kResultsGoneText;
        return opened;
    }
    // Paths and message can both be filled, when some files were kept before one failed.
    opened.paths = KeepOutputFiles(client, store, store.DataFolder(), id, stored.kind, output,
                                   opened.message);
    return opened;
}

} // namespace larkspan
