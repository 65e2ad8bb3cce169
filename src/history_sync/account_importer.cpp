/*
 * Copies the account's list of predictions into the history, one page per step. Run loads the
 * saved state from the store, decides whether to resume or to start at the first page, and calls
 * ReadPage until that returns a result. ReadPage fetches, parses and saves a page together with
 * the state that follows from it, and leaves the next address in state_.next. Errors pass through
 * Failed, which gives a cancel precedence over the error's own message.
 */
#include "history_sync/account_importer.h"

#include "history_sync/service_predictions.h"
#include "replicate/prediction_client.h"

#include <algorithm>
#include <optional>

namespace larkspan {

AccountImporter::AccountImporter(PredictionClient& client, HistoryStore& store,
                                 const QString& base, const QString& token,
                                 const std::atomic<bool>& cancel)
    : client_(client), store_(store), base_(base), token_(token), cancel_(cancel) {}

QString AccountImporter::FirstPage(const QString& base) {
    return base + QStringLiteral("/v1/predictions");
}

// Canceling makes a request under way fail, so the flag is looked at first: the caller then gets
// Canceled and not a misleading error.
AccountImporter::Result AccountImporter::Failed(const QString& message) const {
    if (cancel_.load())
        return {Outcome::Canceled, count_, QString()};
    return {Outcome::Failed, count_, message};
}

AccountImporter::Result AccountImporter::Run() {
    if (!store_.IsOpened() || !store_.IsRecording())
        return Failed(QStringLiteral("The history is not kept (Options > Keep a History), so "
                                     "nothing can be imported into it."));
    state_ = store_.ReadImportState();
    // An import under way goes on where it stopped, unless the service's address has
    // changed since.
    if (state_.next.isEmpty() || !SameOrigin(state_.next, base_)) {
        state_.next = FirstPage(base_);
        // The newest position of the last complete import becomes the place to stop. On a first
        // import it is empty, and the list is read to its end.
        state_.stopAt = state_.newest;
        state_.seen.clear();
    }
    QString address = state_.next;
    for (;;) {
        if (cancel_.load())
            return {Outcome::Canceled, count_, QString()};
        if (const std::optional<Result> ended = ReadPage(address))
            return *ended;
        // An unchanged address would make this loop fetch the same page for ever.
        if (state_.next == address)
            return Failed(QStringLiteral("The service's list of predictions leads back to the "
                                         "same page; the import stopped there."));
        address = state_.next;
    }
}

// Each return before the save leaves the stored state untouched, so the next import begins with
// this same page.
std::optional<AccountImporter::Result> AccountImporter::ReadPage(const QString& address) {
    const PredictionClient::Fetched fetched = client_.FetchApiAddress(token_, address);
    if (fetched.text == PredictionClient::kFetchErrorMarker)
        return Failed(QStringLiteral("The account's predictions could not be read."));
    if (fetched.status < 200 || fetched.status > 299)
        return Failed(QStringLiteral("The account's predictions could not be read: the "
                                     "service answered with HTTP response code %1.")
                          .arg(fetched.status));
    const PredictionPage page = ParsePredictionPage(fetched.text);
    if (!page.valid)
        return Failed(QStringLiteral("The service's list of predictions could not be read."));

    QList<ImportedPrediction> predictions;
    bool reachedKnown = false;
    for (const ListedPrediction& listed : page.results) {
        predictions.append(listed.prediction);
        // Positions compare as text, creation time first and id second, so `seen` grows to the
        // newest entry met. Reaching stopAt does not cut the page short: its older entries are
        // still saved and so updated.
        state_.seen = std::max(state_.seen, listed.position);
        if (!state_.stopAt.isEmpty() && listed.position <= state_.stopAt)
            reachedKnown = true;
    }
    const bool foreignNext = !page.next.isEmpty() && !SameOrigin(page.next, base_);
    ImportState after = state_;
    if (reachedKnown || page.next.isEmpty()) {
        // The import is complete: the first three fields are cleared and `newest` moves up. With
        // newest and stopAt at A and a page holding B (later) and A, seen becomes B, A sets
        // reachedKnown, and B is the next import's stopAt. An empty list leaves seen empty, and
        // max keeps the old newest.
        after = {QString(), QString(), QString(), std::max(state_.newest, state_.seen)};
    } else if (!foreignNext) {
        after.next = page.next;
    } // else: a later import reads this page again and stops at the same link
    if (!store_.SaveImportedPage(predictions, after))
        return Failed(QStringLiteral("The imported predictions could not be written into the "
                                     "history."));
    state_ = after;
    count_ += int(predictions.size());
    if (progress_)
        progress_(count_);
    if (after.next.isEmpty() && !foreignNext)
        return Result{Outcome::Done, count_, QString()};
    if (foreignNext)
        return Result{Outcome::Failed, count_,
                      QStringLiteral("The service's list of predictions leads to \"%1\", which "
                                     "is not the service's own address; it was not followed "
                                     "and the import stopped there.")
                          .arg(page.next)};
    return std::nullopt;
}

} // namespace larkspan
