#pragma once

#include "replicate/prediction_client.h"

#include <chrono>

namespace larkspan {

// Thins out the progress of one transfer to one report per
// PredictionClient::kProgressIntervalMs, and tells the count of a complete transfer once.
struct ProgressReports {
    explicit ProgressReports(PredictionClient::DownloadProgress to) : report(std::move(to)) {}

    PredictionClient::DownloadProgress report;
    std::chrono::steady_clock::time_point last{};
    qint64 lastDone = -1;
    qint64 total = 0;

    void Arrived(qint64 done, qint64 announced) {
        const auto now = std::chrono::steady_clock::now();
        total = announced;
        if (lastDone >= 0 &&
            now - last < std::chrono::milliseconds(PredictionClient::kProgressIntervalMs))
            return;
        last = now;
        lastDone = done;
        report(done, announced);
    }
    void Complete(qint64 done) {
        if (done != lastDone)
            report(done, total);
    }
};

} // namespace larkspan
