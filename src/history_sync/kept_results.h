#pragma once

#include "history/history_store.h"
#include "modes/prediction_job.h"

#include <QString>
#include <QStringList>

namespace larkspan {

class PredictionClient;

// The job kind whose download bound applies to a result of a kept kind ("image",
// "speech", ...); "other" takes the largest bound, a clip's.
JobKind KindOfKept(const QString& kind);

// Downloads the files an output names (OutputAddresses) into the history: result n
// goes to KeptResultPath in `dataFolder` within its kind's bound (result_download.h)
// and is added to the store. Returns the kept paths, relative to the data folder; on
// the first file that cannot be had, stops and says why in `error`.
QStringList KeepOutputFiles(PredictionClient& client, HistoryStore& store,
                            const QString& dataFolder, const QString& id, const QString& kind,
                            const QString& outputJson, QString& error);

// What opening a prediction's results found.
struct OpenedResults {
    QStringList paths; // kept files, relative to the data folder
    bool gone = false; // the service has removed them
    QString message;   // why there are none (empty when there are, or for a chat)
};

inline const QString kResultsGoneText =
    QStringLiteral("The service has removed this prediction's output files.");

// The result files of prediction `id` for showing it: the kept ones, or else (a
// prediction imported from the account, or one whose files were not kept) fetched now:
// the prediction is asked for again, and its files are downloaded into the history
// unless the service reports them removed (`data_removed`). Blocks; for a worker thread.
OpenedResults FetchResultsWhenOpened(PredictionClient& client, HistoryStore& store,
                                     const QString& token, const QString& id);

} // namespace larkspan
