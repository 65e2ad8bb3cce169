#pragma once

#include "history/history_store.h"

#include <QString>

#include <atomic>
#include <functional>

namespace larkspan {

class PredictionClient;

// Reads the account's predictions (GET {base}/v1/predictions, newest first, page by
// page) into the history: the predictions not yet known are added with the service's
// "source", the known ones updated. Runs on the caller's thread, which it blocks: the
// caller is a worker thread.
//
// The first import reads to the end of the list; a later one reads until it reaches
// the predictions that the last complete import saw (or older ones). Each page is
// written together with where the import stands, so an import that was canceled,
// failed or killed goes on from the page it would have read next. A page's `next` is
// followed only on the base's own scheme, host and port: anything else ends the import
// with a message, and the token never goes there.
class AccountImporter {
public:
    enum class Outcome { Done, Canceled, Failed };
    struct Result {
        Outcome outcome = Outcome::Done;
        int count = 0;   // predictions read (added or updated)
        QString message; // why it failed
    };
    // Told after each page: the predictions read so far.
    using Progress = std::function<void(int count)>;

    // `client`, `store` and `cancel` must outlive the importer; `client` ends its
    // requests when `cancel` turns true (its abort flag).
    AccountImporter(PredictionClient& client, HistoryStore& store, const QString& base,
                    const QString& token, const std::atomic<bool>& cancel);

    void SetProgress(Progress progress) { progress_ = std::move(progress); }
    Result Run();

    // The first page of the list.
    static QString FirstPage(const QString& base);

private:
    // Reads one page at `address` and writes it; empty when the import goes on with
    // state_.next, else how it ended.
    std::optional<Result> ReadPage(const QString& address);
    Result Failed(const QString& message) const;

    PredictionClient& client_;
    HistoryStore& store_;
    QString base_;
    QString token_;
    const std::atomic<bool>& cancel_;
    Progress progress_;
    ImportState state_;
    int count_ = 0;
};

} // namespace larkspan
