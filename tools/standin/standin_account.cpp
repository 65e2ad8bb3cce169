// The account's predictions: the list of them in pages, the predictions made elsewhere
// (the service's web site), and the knobs that make predictions end late or deliver
// files of their own.

#include "standin_impl.h"

#include <algorithm>

namespace larkspan::standin {
namespace {

// A prediction's place in the list: newest first, the id breaking ties.
QString Position(const Prediction& p) {
    // Compared as text, so the order is that of time only while all createdAt values share one
    // format that begins with the year. Within the same time the greater id comes first.
    return p.createdAt + QLatin1Char(' ') + p.id;
}

// The cursor of a page: "o:<position>" (entries older than it) or "n:<position>"
// (entries newer than it), base64url as the service's cursors look.
QString Cursor(const QString& direction, const QString& position) {
    // The direction must be exactly two characters, since ListPageLocked cuts off two to get the
    // position back. The padding is left out, and the decoder there does not need it.
    return QString::fromLatin1((direction + position)
                                   .toUtf8()
                                   .toBase64(QByteArray::Base64UrlEncoding |
                                             QByteArray::OmitTrailingEquals));
}

} // namespace

// Adds a prediction that is finished from the start and returns its id. The time is stored as
// given, or is the present one if empty; a given time must have the format of NowText, or the
// entry lands in the wrong place in the list.
QString StandinServer::AddAccountPrediction(const AccountPrediction& prediction) {
    std::lock_guard lock(d->mutex);
    Prediction p;
    p.id = d->NewIdLocked();
    p.model = d->ModelOfKindLocked(prediction.kind);
    p.inputJson = "{\"prompt\":" + JsonString(prediction.prompt) + "}";
    p.createdAt = prediction.createdAt.isEmpty() ? NowText() : prediction.createdAt;
    p.created = Clock::now();
    // The tokens, like distinctFiles below, are taken over from the server's settings now.
    // Changing a setting later does not alter predictions already added.
    p.tokens = d->chatTokens;
    p.finalStatus = QStringLiteral("succeeded");
    p.files = Impl::FileNamesOf(p.model.kind, false);
    p.source = prediction.source;
    p.dataRemoved = prediction.dataRemoved;
    p.settled = true;
    p.distinctFiles = d->distinctFiles;
    // The id is copied before the prediction is moved into the map, because it is needed both as
    // the key and as the result.
    const QString id = p.id;
    d->predictions.emplace(id, std::move(p));
    return id;
}

void StandinServer::ClearPredictions() {
    std::lock_guard lock(d->mutex);
    d->predictions.clear();
}

void StandinServer::SetListPageSize(int size) {
    std::lock_guard lock(d->mutex);
    // At least 1: a page of 0 entries would have no first or last entry to make links from, and a
    // client could never get past it.
    d->listPageSize = std::max(size, 1);
}

void StandinServer::SetListLinkBase(const QString& base) {
    std::lock_guard lock(d->mutex);
    // Replaces only the address in front of the next and previous links; with an empty base they
    // lead to this server.
    d->listLinkBase = base;
}

void StandinServer::SetProcessingPolls(int polls) {
    std::lock_guard lock(d->mutex);
    d->processingPolls = polls;
}

void StandinServer::SetDistinctFiles(bool distinct) {
    std::lock_guard lock(d->mutex);
    d->distinctFiles = distinct;
}

// Gives a caller in the same process the bytes to compare a download with. They are empty if the
// id is unknown, the file is not one of the prediction's, or its data has been removed.
QByteArray StandinServer::ServedFile(const QString& id, const QString& name) const {
    std::lock_guard lock(d->mutex);
    const auto it = d->predictions.find(id);
    if (it == d->predictions.end() || !it->second.files.contains(name) || it->second.dataRemoved)
        return QByteArray();
    return d->FileBytesLocked(it->second, name);
}

QByteArray StandinServer::Impl::FileBytesLocked(const Prediction& p, const QString& name) const {
    // The text after the last dot picks the media file: "out-1.png" finds "png". A suffix with no
    // media gives empty bytes.
    QByteArray bytes = media.value(name.section(QLatin1Char('.'), -1));
    // After the media file's own end, where players and decoders do not look.
    if (p.distinctFiles)
        bytes += "\nlarkspan-standin " + p.id.toUtf8() + ' ' + name.toUtf8() + '\n';
    return bytes;
}

// Two file names for each kind. The webp choice matters only for the two picture kinds; the others
// ignore it.
QStringList StandinServer::Impl::FileNamesOf(ModelKind kind, bool webp) {
    switch (kind) {
    case ModelKind::Chat:
        // Chat results are text; two addresses still point at something real.
        return {QStringLiteral("out-0.png"), QStringLiteral("out-1.png")};
    case ModelKind::Image:
        return webp ? QStringList{QStringLiteral("out-0.webp"), QStringLiteral("out-1.webp")}
                    : QStringList{QStringLiteral("out-0.png"), QStringLiteral("out-1.png")};
    case ModelKind::ImageEdit:
        return webp ? QStringList{QStringLiteral("output.webp"), QStringLiteral("output-1.webp")}
                    : QStringList{QStringLiteral("output.png"), QStringLiteral("output-1.png")};
    case ModelKind::Video:
        return {QStringLiteral("output.mp4"), QStringLiteral("output-1.mp4")};
    case ModelKind::SampleSpeech:
    case ModelKind::CloningSpeech:
        return {QStringLiteral("output.wav"), QStringLiteral("output-1.wav")};
    }
    // Reached only by a value that is none of the kinds above. The switch has no default label, so
    // a compiler can warn when a new kind is not handled.
    return {};
}

// Entries with a registered version come first, then those known by name. The first match in the
// container's order is taken; without one the result is a default entry.
ModelEntry StandinServer::Impl::ModelOfKindLocked(ModelKind kind) const {
    for (const ModelEntry& entry : versions)
        if (entry.kind == kind)
            return entry;
    for (const ModelEntry& entry : models)
        if (entry.kind == kind)
            return entry;
    return {};
}

// Builds one page of the list. With E D C B A, newest first, and a page size of 2, the first page
// is E D, its next link "older than D" gives C B, and from there "newer than C" gives E D again.
// The marks are positions and not indexes, so a cursor still works after entries were added or its
// own entry has gone.
QByteArray StandinServer::Impl::ListPageLocked(const QString& cursor) const {
    // A cursor that is not valid base64 decodes to an empty text, which leaves the mark empty and
    // gives the first page, just as no cursor does.
    const QString decoded = QString::fromUtf8(QByteArray::fromBase64(
        cursor.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors));
    const bool newer = decoded.startsWith(QLatin1String("n:"));
    const QString mark = decoded.mid(2);
    std::vector<const Prediction*> all;
    for (const auto& [id, p] : predictions)
        all.push_back(&p);
    // The pointers lead into the prediction map, so they hold only while the caller keeps the
    // mutex.
    std::sort(all.begin(), all.end(),
              [](const Prediction* a, const Prediction* b) { return Position(*a) > Position(*b); });
    // The page: the entries just older than the mark, or just newer than it.
    auto first = all.begin();
    if (!mark.isEmpty() && !newer)
        first = std::find_if(all.begin(), all.end(),
                             [&](const Prediction* p) { return Position(*p) < mark; });
    // The distance to the end is compared first, because moving an iterator past the end is
    // undefined. A short last page and an empty list both come out right.
    auto last = std::min(all.end(), first + std::min<qint64>(listPageSize, all.end() - first));
    if (!mark.isEmpty() && newer) {
        // The page is counted back from the mark, not from the newest entry: for "newer than A" in
        // the list above, last stops at A and first goes back two, giving C B and not E D.
        last = std::find_if(all.begin(), all.end(),
                            [&](const Prediction* p) { return Position(*p) <= mark; });
        first = last - std::min<qint64>(listPageSize, last - all.begin());
    }
    const QString links =
        (listLinkBase.isEmpty() ? BaseUrlLocked() : listLinkBase) + "/v1/predictions?cursor=";
    QByteArray out = "{\"next\":";
    // A link is written only if there are entries beyond that edge and the page is not empty; the
    // second test also keeps last - 1 and *first valid.
    out += last != all.end() && first != last
               ? JsonString(links + Cursor(QStringLiteral("o:"), Position(**(last - 1))))
               : QByteArray("null");
    out += ",\"previous\":";
    out += first != all.begin() && first != last
               ? JsonString(links + Cursor(QStringLiteral("n:"), Position(**first)))
               : QByteArray("null");
    out += ",\"results\":[";
    for (auto it = first; it != last; ++it) {
        const Prediction& p = **it;
        const std::vector<Stage> stages = StagesLocked(p);
        if (it != first)
            out += ',';
        // The count of polls is passed as it stands, without adding one here, so an entry shows
        // the stage it has reached.
        out += PredictionJsonLocked(p, stages[StageIndexLocked(p, p.polls, stages.size())], true);
    }
    out += "]}";
    return out;
}

void StandinServer::Impl::HandleList(const httplib::Request& req, httplib::Response& res) {
    // The fault is taken before the token is checked, so a refused request uses one up as well,
    // and the refusal is delivered with it.
    const Fault fault = TakeFault(Route::Fetch);
    if (const int refused = CheckAuth(req, false); refused != 0) {
        DeliverProblem(res, refused, fault);
        return;
    }
    QByteArray answer;
    {
        // Held only while the page is built. The answer is a text of its own, so delivering it
        // needs no lock.
        std::lock_guard lock(mutex);
        answer = ListPageLocked(QString::fromStdString(req.get_param_value("cursor")));
    }
    DeliverBytes(res, 200, "application/json", answer, fault);
}

} // namespace larkspan::standin
