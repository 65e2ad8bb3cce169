/*
 * Answers the prediction requests of an HTTP server with scripted results: creating, polling and
 * cancelling a prediction, and downloading its files. HandleCreate copies the current settings
 * into a Prediction and stores it under a new id. Each fetch rebuilds the list of stages with
 * StagesLocked, picks one with StageIndexLocked from the polls or the time so far, and prints it
 * with PredictionJsonLocked. Request threads share this state under one mutex, which callers of
 * the Locked methods hold, while CheckAuth and the handlers take it themselves.
 */
#include "standin_impl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace larkspan::standin {

// 0 when the request carries the accepted token; else the status to answer.
int StandinServer::Impl::CheckAuth(const httplib::Request& req, bool creating) const {
    const QString value = QString::fromStdString(req.get_header_value("Authorization"));
    std::lock_guard lock(mutex);
    auto matches = [&](const QString& t) {
        // An unset token must match nothing; without this test a header with a scheme and no token
        // would be accepted.
        return !t.isEmpty() &&
               (value == QStringLiteral("Token ") + t || value == QStringLiteral("Bearer ") + t);
    };
    // Tested before the ordinary token and before anyToken, so this token gets 402 on creation
    // whatever else is set, while fetches with it pass.
    if (matches(noCreditToken)) {
        return creating ? 402 : 0;
    }
    if (matches(token)) {
        return 0;
    }
    if (anyToken) {
        for (const QString& scheme : {QStringLiteral("Token "), QStringLiteral("Bearer ")}) {
            if (value.startsWith(scheme) && !value.mid(scheme.size()).trimmed().isEmpty()) {
                return 0;
            }
        }
    }
    return 401;
}

// Reads the base address through BaseUrlLocked, so the caller must hold the mutex although the
// name does not say so.
QByteArray StandinServer::Impl::InsufficientCredit() const {
    return QByteArray(
               R"({"title":"Insufficient credit","detail":"You have insufficient credit to run this model. Go to )") +
           BaseUrlLocked().toUtf8() +
           R"(/account/billing#billing to purchase credit.","status":402})";
}

// The caller keeps the mutex from here until the prediction is stored; otherwise two requests
// could be given the same id.
QString StandinServer::Impl::NewIdLocked() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    // Both bounds are inclusive: 0 to 35 covers the 36 letters and digits and leaves out the
    // terminating zero at index 36.
    std::uniform_int_distribution<int> pick(0, 35);
    do {
        id.clear();
        for (int i = 0; i < 26; ++i) {
            id += QLatin1Char(alphabet[pick(random)]);
        }
    } while (predictions.count(id) > 0);
    return id;
}

QString StandinServer::Impl::FileUrlLocked(const Prediction& p, const QString& name) const {
    const QString base = fileBase.isEmpty() ? BaseUrlLocked() : fileBase;
    return base + QStringLiteral("/files/") + p.id + QLatin1Char('/') + name;
}

// Returns finished JSON text, since PredictionJsonLocked inserts it unquoted. An override is
// settled in the first switch; only None goes on to the shape that belongs to the model's kind.
QByteArray StandinServer::Impl::FinalOutputLocked(const Prediction& p) const {
    QStringList urls;
    for (const QString& f : p.files) {
        urls.append(FileUrlLocked(p, f));
    }
    switch (p.output) {
    case OutputOverride::None:
        break;
    case OutputOverride::ArrayOfOne:
        if (p.model.kind == ModelKind::Chat) {
            return JsonArray({p.tokens.join(QString())});
        }
        return JsonArray({urls.value(0)});
    case OutputOverride::TwoAddresses:
        return JsonArray(urls);
    case OutputOverride::EmptyArray:
        return "[]";
    case OutputOverride::EmptyString:
        return "\"\"";
    case OutputOverride::Null:
        return "null";
    }
    switch (p.model.kind) {
    case ModelKind::Chat:
        return JsonArray(p.tokens);
    case ModelKind::Image:
        return JsonArray({urls.value(0)});
    case ModelKind::ImageEdit:
    case ModelKind::Video:
    case ModelKind::CloningSpeech:
        return JsonString(urls.value(0));
    case ModelKind::SampleSpeech:
        return "{\"audio_out\": " + JsonString(urls.value(0)) + "}";
    }
    return "null";
}

// Builds the whole script anew on each call. The order is fixed: "starting" first, at least one
// "processing", then a single stage with done set. That makes three stages or more, which keeps
// front() and count - 1 valid for the callers.
std::vector<Stage> StandinServer::Impl::StagesLocked(const Prediction& p) const {
    std::vector<Stage> stages;
    stages.push_back({QStringLiteral("starting"), "null", false});
    const QString processing = QStringLiteral("processing");
    // Failure is decided first, so neither an output override nor a configured final status
    // changes a failing prediction.
    if (p.fails) {
        stages.push_back({processing, "null", false});
        stages.push_back({QStringLiteral("failed"), "null", true});
        return stages;
    }
    // Chat output grows by a token per stage. Tokens a, b and c give five stages: starting, [a],
    // [a,b], [a,b,c] and the final one. With an override there is just one processing stage,
    // without output.
    if (p.model.kind == ModelKind::Chat && p.output == OutputOverride::None) {
        for (qsizetype n = 1; n <= p.tokens.size(); ++n) {
            stages.push_back({processing, JsonArray(p.tokens.mid(0, n)), false});
        }
        if (p.tokens.isEmpty()) {
            stages.push_back({processing, "[]", false});
        }
    } else {
        stages.push_back({processing, "null", false});
    }
    stages.push_back({p.finalStatus, FinalOutputLocked(p), true});
    return stages;
}

// The stage that a GET served after `polls` earlier GETs reports.
size_t StandinServer::Impl::StageIndexLocked(const Prediction& p, int pollsBefore,
                                             size_t count) const {
    qint64 index = 0;
    if (p.settled) {
        return count - 1;
    }
    if (p.processingPolls >= 0 && count >= 2) {
        // The first GET sees "starting", the next `processingPolls` the last step before
        // the end, and every later one the end.
        if (pollsBefore == 0) {
            return 0;
        }
        // With 5 stages and processingPolls 2, GETs number 1 to 4 report the stages at index 0, 3,
        // 3 and 4.
        return pollsBefore <= p.processingPolls ? count - 2 : count - 1;
    }
    // A negative stepMs selects stepping by polls. With stepPolls 2, polls 0 and 1 give index 0,
    // polls 2 and 3 give index 1.
    if (stepMs < 0) {
        index = pollsBefore / std::max(stepPolls, 1);
    } else if (stepMs == 0) {
        index = static_cast<qint64>(count);
    } else {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - p.created).count();
        index = elapsed / stepMs;
    }
    // Both kinds of stepping stop at the bound LastReachableStepLocked sets; the early returns
    // above do not pass through it.
    return static_cast<size_t>(
        std::clamp<qint64>(index, 0, static_cast<qint64>(LastReachableStepLocked(count))));
}

QByteArray StandinServer::Impl::PredictionJsonLocked(const Prediction& p, const Stage& stage,
                                                     bool listed) const {
    const QString base = BaseUrlLocked();
    const QString get = base + QStringLiteral("/v1/predictions/") + p.id;
    QByteArray out = "{";
    out += "\"id\":" + JsonString(p.id);
    out += ",\"model\":" + JsonString(p.model.model);
    out += ",\"version\":" + JsonString(p.model.version);
    out += ",\"input\":" + p.inputJson;
    out += ",\"logs\":\"\"";
    const bool removed = p.dataRemoved && stage.done;
    out += ",\"output\":" + (removed ? QByteArray("null") : stage.output);
    out += ",\"data_removed\":" + QByteArray(removed ? "true" : "false");
    // Goes by the status text rather than p.fails, so a configured final status of "failed" brings
    // the failure text along too.
    const bool failed = stage.status == QStringLiteral("failed");
    out += ",\"error\":" + (failed ? JsonString(p.failureText) : QByteArray("null"));
    out += ",\"status\":" + JsonString(stage.status);
    out += ",\"created_at\":" + JsonString(p.createdAt);
    // Only the list names it: the answers to this client's own requests keep the
    // length the fault tests measure their trickles by.
    if (listed) {
        out += ",\"source\":" + JsonString(p.source);
    }
    out += ",\"urls\":{\"cancel\":" + JsonString(get + QStringLiteral("/cancel"));
    out += ",\"get\":" + JsonString(get);
    if (p.streamOffered)
        out += ",\"stream\":" + JsonString(StreamUrlLocked(p));
    out += ",\"web\":" + JsonString(base + QStringLiteral("/p/") + p.id) + "}";
    out += "}";
    return out;
}

// Checks run in a fixed order: token, model named in the path, JSON body, version, input. The
// fault is taken before them all, so a refusal is delivered with it just as a success is.
void StandinServer::Impl::HandleCreate(const httplib::Request& req, httplib::Response& res,
                                       const QString& model) {
    const Fault fault = TakeFault(Route::Create);
    if (const int refused = CheckAuth(req, true); refused != 0) {
        if (refused == 402) {
            QByteArray body;
            {
                std::lock_guard lock(mutex);
                body = InsufficientCredit();
            }
            DeliverBytes(res, 402, "application/problem+json", body, fault);
        } else {
            DeliverProblem(res, refused, fault);
        }
        return;
    }

    std::optional<ModelEntry> entry;
    if (!model.isEmpty()) {
        std::lock_guard lock(mutex);
        if (auto it = models.constFind(model); it != models.cend()) {
            entry = *it;
        }
    }
    if (!model.isEmpty() && !entry) {
        DeliverProblem(res, 404, fault);
        return;
    }

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        DeliverProblem(res, 422, fault);
        return;
    }
    const QJsonObject body = doc.object();
    if (model.isEmpty()) {
        const QString version = body.value(QStringLiteral("version")).toString();
        std::lock_guard lock(mutex);
        auto it = versions.constFind(version);
        if (it != versions.cend()) {
            entry = *it;
        }
    }
    if (!entry) {
        DeliverProblem(res, 422, fault);
        return;
    }
    const QJsonValue input = body.value(QStringLiteral("input"));
    // Also catches a missing input, because an absent key gives an undefined value, which is not
    // an object.
    if (!input.isObject()) {
        DeliverBytes(
            res, 422, "application/problem+json",
            R"({"detail":"- input: Invalid type. Expected: object\n","status":422,"title":"Input validation failed"})",
            fault);
        return;
    }
    const QJsonObject in = input.toObject();
    QString prompt = in.value(QStringLiteral("prompt")).toString();
    if (prompt.isEmpty()) {
        prompt = in.value(QStringLiteral("text")).toString();
    }

    QByteArray answer;
    {
        std::lock_guard lock(mutex);
        // These settings are copied into the prediction, so setters called later affect new
        // predictions and not this one.
        Prediction p;
        p.id = NewIdLocked();
        p.model = *entry;
        p.inputJson = QJsonDocument(in).toJson(QJsonDocument::Compact);
        p.createdAt = NowText();
        p.created = Clock::now();
        // Every string contains the empty one, so an empty trigger has to be ruled out first.
        p.fails = !failTrigger.isEmpty() && prompt.contains(failTrigger);
        p.failureText = failureText;
        p.tokens = chatTokens;
        p.output = outputOverride;
        p.finalStatus = finalStatus;
        p.streamOffered = streamPlan.offered && p.model.kind == ModelKind::Chat;
        p.files = FileNamesOf(p.model.kind,
                              prompt.contains(QStringLiteral("webp"), Qt::CaseInsensitive));
        p.processingPolls = processingPolls;
        p.distinctFiles = distinctFiles;
        // Has to come before the move empties p. The creation answer shows the first stage and
        // counts as no poll.
        answer = PredictionJsonLocked(p, StagesLocked(p).front());
        predictions.emplace(p.id, std::move(p));
    }
    DeliverBytes(res, 201, "application/json", answer, fault);
}

void StandinServer::Impl::HandleFetch(const httplib::Request& req, httplib::Response& res,
                                      const QString& id, bool cancel) {
    const Fault fault = TakeFault(Route::Fetch);
    // An answer in place of the prediction's leaves the prediction where it was.
    if (fault.kind == FaultKind::ErrorAnswer || fault.kind == FaultKind::Redirect) {
        // Returns before the token check and before polls is raised; the body is empty because the
        // fault supplies the answer.
        DeliverBytes(res, 200, "application/json", QByteArray(), fault);
        return;
    }
    if (const int refused = CheckAuth(req, false); refused != 0) {
        DeliverProblem(res, refused, fault);
        return;
    }
    QByteArray answer;
    {
        std::lock_guard lock(mutex);
        auto it = predictions.find(id);
        if (it != predictions.end()) {
            Prediction& p = it->second;
            const std::vector<Stage> stages = StagesLocked(p);
            // Uses the polls before this request, so the first GET counts as poll 0. It is a copy,
            // free to be replaced below.
            Stage stage = stages[StageIndexLocked(p, p.polls, stages.size())];
            // Cancelling comes too late once the end is reached: the finished stage is reported
            // unchanged.
            if (cancel && !stage.done) {
                p.canceled = true;
            }
            if (p.canceled) {
                stage = {QStringLiteral("canceled"), "null", true};
            }
            if (!cancel) {
                ++p.polls;
            }
            answer = PredictionJsonLocked(p, stage);
        }
    }
    if (answer.isEmpty()) {
        DeliverProblem(res, 404, fault);
        return;
    }
    DeliverBytes(res, 200, "application/json", answer, fault);
}

void StandinServer::Impl::HandleFile(httplib::Response& res, const QString& id,
                                     const QString& name) {
    const Fault fault = TakeFault(Route::File);
    QByteArray content;
    QString ext;
    {
        std::lock_guard lock(mutex);
        auto it = predictions.find(id);
        if (it != predictions.end() && it->second.files.contains(name) &&
            !it->second.dataRemoved) {
            // Takes what follows the last dot: "out.webp" gives "webp". An ext left empty leads to
            // the 404 below.
            ext = name.section(QLatin1Char('.'), -1);
            content = FileBytesLocked(it->second, name);
        }
    }
    if (ext.isEmpty()) {
        DeliverBytes(res, 404, "text/plain", "Not Found", fault);
        return;
    }
    static const QHash<QString, std::string> types{{QStringLiteral("png"), "image/png"},
                                                   {QStringLiteral("webp"), "image/webp"},
                                                   {QStringLiteral("wav"), "audio/wav"},
                                                   {QStringLiteral("mp4"), "video/mp4"}};
    DeliverFile(res, types.value(ext, "application/octet-stream"), Payload::FromBytes(content),
                fault);
}

// Shares the File route's fault with HandleFile. The size comes from the request path, where the
// route allows 1 to 15 digits, so it fits a qint64.
void StandinServer::Impl::HandleGenerated(httplib::Response& res, qint64 bytes) {
    const Fault fault = TakeFault(Route::File);
    DeliverFile(res, "application/octet-stream", GeneratedPayload(bytes), fault);
}

} // namespace larkspan::standin
