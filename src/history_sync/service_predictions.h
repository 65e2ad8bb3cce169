#pragma once

#include "history/history_store.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// Reading what the service says of predictions, for the history: the pages of the
// account's list (GET /v1/predictions), a prediction's output addresses, and whether a
// page's link may be followed. Pure functions of their input, so they are fuzzed.

// One prediction of a list page, with its place in the list.
struct ListedPrediction {
    ImportedPrediction prediction;
    // "<created_at> <id>": the list runs newest first, so a later entry's position
    // compares lower (as text).
    QString position;
};

// One page of the account's list of predictions.
struct PredictionPage {
    bool valid = false; // a JSON object with a "results" array
    QString next;       // the next page's address; empty when there is none
    QString previous;
    QList<ListedPrediction> results; // the readable entries, in the page's order
    int skipped = 0;                 // entries that are no prediction (no string id)
};

// The most entries one page is read for; the service sends 100.
inline constexpr int kMaxPageEntries = 1000;
// The most output addresses taken from one prediction.
inline constexpr int kMaxOutputAddresses = 16;

PredictionPage ParsePredictionPage(const QString& text);

// One entry of a list (or a fetched prediction); nothing when it has no string "id".
std::optional<ListedPrediction> ReadListedPrediction(const QJsonObject& entry);

// The kind a prediction is kept as, guessed from its input and output: a list of texts
// is a chat; addresses of pictures, sounds or clips an image ("image edit" when its input
// names a picture), speech or video; anything else "other".
QString GuessKind(const QJsonObject& entry);

// The http and https addresses in an output as the service returned it (JSON text):
// the output itself, the elements of an array or the values of an object (in their
// order), at most kMaxOutputAddresses.
QStringList OutputAddresses(const QString& outputJson);

// The "output" of a prediction as JSON text ("null" when it has none).
QString OutputJson(const QJsonObject& prediction);

// A chat's output as one text: the strings of the output array joined.
QString JoinedChatOutput(const QString& outputJson);

// Whether `address` is on the same scheme, host and port as `base` (the service's API
// base): only there is a list page's link followed with the token.
bool SameOrigin(const QString& address, const QString& base);

} // namespace larkspan
