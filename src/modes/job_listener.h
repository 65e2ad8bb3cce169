#pragma once

#include "modes/chat_request.h"
#include "modes/prediction_job.h"

#include <QString>

namespace larkspan {

// Hears what the job runner learns of the predictions this client starts, for keeping
// a record of them (the history). Called on the runner's thread, from inside its SEND,
// its ticks and the pages' completions: an implementation must return at once and do
// any writing elsewhere.
class JobListener {
public:
    virtual ~JobListener() = default;

    // The service created `job` from `request`; `answer` is the body it answered with.
    virtual void JobCreated(const PredictionJob& job, const PredictionRequest& request,
                            const QString& answer) = 0;
    // A poll read the job with a status other than the one seen before; `answer` is the
    // prediction's JSON. Not called for the poll that ends the job.
    virtual void JobStatusChanged(const PredictionJob& job, const QString& answer) = 0;
    // A poll found the job succeeded, failed or canceled; `answer` is the prediction's
    // JSON and `output` the output as the modes read it (a chat's whole answer).
    // Called before the pages hear of the end.
    virtual void JobEnded(const PredictionJob& job, const QString& answer,
                          const QString& output) = 0;
    // The completion of `job` has put its result file number `n` (from 1) at `path`.
    virtual void ResultFileReady(const PredictionJob& job, int n, const QString& path) = 0;
    // A SEND made another prediction the followed one while `job` had not ended (or
    // its polling had stopped after a failed fetch): the runner no longer asks after
    // it, although the service goes on with it.
    virtual void JobLeft(const PredictionJob& /*job*/) {}
};

} // namespace larkspan
