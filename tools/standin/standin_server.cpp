#include "standin_server.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <vector>

#ifndef LARKSPAN_STANDIN_APP_VERSION
#define LARKSPAN_STANDIN_APP_VERSION "1.7"
#endif

// The media files that predictions deliver live in a resource of this library.
static void InitStandinResources() {
    Q_INIT_RESOURCE(standin_media);
}

namespace larkspan::standin {

namespace {

using Clock = std::chrono::steady_clock;

const QString kImageVersionA =
    QStringLiteral("ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4");
const QString kImageVersionB =
    QStringLiteral("1bfb924045802467cf8869d96b231a12e6aa994abfe37e337c63a4e49a8c6c41");
const QString kSampleSpeechVersion =
    QStringLiteral("b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787");
const QString kCloningSpeechVersion =
    QStringLiteral("684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e");
const QString kChatVersion =
    QStringLiteral("5f0c3e9a1d7b2a4c6e8f0a1b3c5d7e9f2a4b6c8d0e1f3a5b7c9d1e3f5a7b9c0d");

const char* const kChatModels[] = {"meta/meta-llama-3-8b", "meta/meta-llama-3-70b",
                                   "meta/llama-2-7b-chat", "meta/llama-2-70b-chat"};
const char* const kEditModels[] = {"black-forest-labs/flux-kontext-pro",
                                   "black-forest-labs/flux-kontext-dev"};
const char* const kVideoModels[] = {"wavespeedai/wan-2.1-i2v-480p", "wavespeedai/wan-2.1-t2v-480p"};

constexpr qint64 kChunkBytes = 256 * 1024;

struct ModelEntry {
    ModelKind kind = ModelKind::Chat;
    QString model;   // "owner/name"
    QString version; // the version id reported in the prediction
};

// A body to send: its size and a way to produce any stretch of it, so that a large
// body is made piece by piece instead of being held in memory.
struct Payload {
    qint64 size = 0;
    std::function<void(qint64 offset, char* out, qint64 length)> fill;

    static Payload FromBytes(const QByteArray& bytes) {
        Payload p;
        p.size = bytes.size();
        p.fill = [bytes](qint64 offset, char* out, qint64 length) {
            std::memcpy(out, bytes.constData() + offset, static_cast<size_t>(length));
        };
        return p;
    }
};

// The bytes of the generated stream: byte i is i modulo 251.
const std::vector<char>& PatternBuffer() {
    static const std::vector<char> buffer = [] {
        std::vector<char> b(static_cast<size_t>(kChunkBytes + 251));
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<char>(i % 251);
        }
        return b;
    }();
    return buffer;
}

Payload GeneratedPayload(qint64 size) {
    Payload p;
    p.size = size;
    p.fill = [](qint64 offset, char* out, qint64 length) {
        const std::vector<char>& pattern = PatternBuffer();
        while (length > 0) {
            const qint64 n = std::min(length, kChunkBytes);
            std::memcpy(out, pattern.data() + offset % 251, static_cast<size_t>(n));
            out += n;
            offset += n;
            length -= n;
        }
    };
    return p;
}

// A valid JSON object of `size` bytes: {"status": "processing", "pad": "xxx...x"}.
Payload HugeJsonPayload(qint64 size) {
    static const QByteArray head = R"({"status": "processing", "pad": ")";
    static const QByteArray tail = R"("})";
    size = std::max<qint64>(size, head.size() + tail.size());
    Payload p;
    p.size = size;
    p.fill = [size](qint64 offset, char* out, qint64 length) {
        for (qint64 i = 0; i < length; ++i) {
            const qint64 at = offset + i;
            if (at < head.size()) {
                out[i] = head[at];
            } else if (at >= size - tail.size()) {
                out[i] = tail[at - (size - tail.size())];
            } else {
                out[i] = 'x';
            }
        }
    };
    return p;
}

QByteArray JsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += QByteArray::number(u, 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray JsonArray(const QStringList& items) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ",";
        }
        out += JsonString(items[i]);
    }
    out += "]";
    return out;
}

QByteArray Problem(int status) {
    switch (status) {
    case 401:
        return R"({"title":"Unauthenticated","detail":"You did not pass a valid authentication token","status":401})";
    case 404:
        return R"({"detail":"The requested resource could not be found.","status":404})";
    case 422:
        return R"json({"title":"Invalid version or not permitted","detail":"The specified version does not exist (or perhaps you don't have permission to use it?)","status":422})json";
    default:
        return "{\"status\":" + QByteArray::number(status) + "}";
    }
}

QString NowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Form decoding: "+" is a blank, %XX a byte; a malformed escape stays as it is.
QString FormDecode(const QByteArray& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

QList<QPair<QString, QString>> DecodeForm(const QByteArray& body) {
    QList<QPair<QString, QString>> fields;
    if (body.isEmpty()) {
        return fields;
    }
    for (const QByteArray& piece : body.split('&')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) {
            fields.append({FormDecode(piece), QString()});
        } else {
            fields.append({FormDecode(piece.left(eq)), FormDecode(piece.mid(eq + 1))});
        }
    }
    return fields;
}

QString ModelVersionFor(const QString& model) {
    return QStringLiteral("dp-") +
           QString::fromLatin1(
               QCryptographicHash::hash(model.toUtf8(), QCryptographicHash::Md5).toHex());
}

struct Prediction {
    QString id;
    ModelEntry model;
    QByteArray inputJson;
    QString createdAt;
    Clock::time_point created;
    bool fails = false;
    QString failureText;
    QStringList tokens;
    OutputOverride output = OutputOverride::None;
    QString finalStatus;
    QStringList files; // names served under /files/{id}/
    int polls = 0;
    bool canceled = false;
};

// One stage of a prediction's life: its status and output as the service reports them.
struct Stage {
    QString status;
    QByteArray output; // JSON text
    bool done = false;
};

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString MakerRequest::field(const QString& name) const {
    for (const auto& f : fields) {
        if (f.first == name) {
            return f.second;
        }
    }
    return QString();
}

bool MakerRequest::hasField(const QString& name) const {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& f) { return f.first == name; });
}

struct StandinServer::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    Scheme scheme = Scheme::Http;
    QString certDir;
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    bool running = false;
    bool refusing = false;
    QString lastError;

    // Prediction service
    QString token;
    QString noCreditToken;
    bool anyToken = false;
    int stepPolls = 1;
    int stepMs = -1; // < 0: steps by polls
    QStringList chatTokens{QStringLiteral("Hel"), QStringLiteral("lo")};
    QString failTrigger = QStringLiteral("FAIL");
    QString failureText =
        QStringLiteral("The model stopped with an error.\nThe prompt asked it to fail.");
    OutputOverride outputOverride = OutputOverride::None;
    QString finalStatus = QStringLiteral("succeeded");
    QHash<QString, ModelEntry> versions; // by version id
    QHash<QString, ModelEntry> models;   // by "owner/name"
    std::map<QString, Prediction> predictions;
    std::mt19937_64 random{std::random_device{}()};

    // Faults by route
    std::map<Route, Fault> faults;

    // Maker's service
    std::optional<QByteArray> checkAnswer;
    QByteArray feedbackAnswer = "OK";

    // Records
    QList<RecordedRequest> requests;
    QList<MakerRequest> makerRequests;

    // Media
    QHash<QString, QByteArray> media; // by extension

    Impl() {
        for (const char* m : kChatModels) {
            AddModelLocked(QString::fromLatin1(m), ModelKind::Chat);
        }
        for (const char* m : kEditModels) {
            AddModelLocked(QString::fromLatin1(m), ModelKind::ImageEdit);
        }
        for (const char* m : kVideoModels) {
            AddModelLocked(QString::fromLatin1(m), ModelKind::Video);
        }
        versions.insert(kImageVersionA, {ModelKind::Image, "standin/image-a", kImageVersionA});
        versions.insert(kImageVersionB, {ModelKind::Image, "standin/image-b", kImageVersionB});
        versions.insert(kSampleSpeechVersion,
                        {ModelKind::SampleSpeech, "standin/sample-voice", kSampleSpeechVersion});
        versions.insert(kCloningSpeechVersion,
                        {ModelKind::CloningSpeech, "standin/voice-clone", kCloningSpeechVersion});
        versions.insert(kChatVersion, {ModelKind::Chat, "standin/chat", kChatVersion});

        static std::once_flag once;
        std::call_once(once, InitStandinResources);
        const std::pair<const char*, const char*> files[] = {
            {"png", ":/standin/media/sample.png"},
            {"webp", ":/standin/media/sample.webp"},
            {"wav", ":/standin/media/sample.wav"},
            {"mp4", ":/standin/media/sample.mp4"},
        };
        for (const auto& [ext, path] : files) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly)) {
                media.insert(QString::fromLatin1(ext), f.readAll());
            }
        }
    }

    void AddModelLocked(const QString& model, ModelKind kind) {
        models.insert(model, {kind, model, ModelVersionFor(model)});
    }

    // --- waiting that ends early when the server stops ------------------------

    // Waits `ms` milliseconds; false when the server began to stop meanwhile.
    bool Pause(int ms) {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                              [this] { return stopping; });
    }

    bool Stopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // --- addresses --------------------------------------------------------------

    QString BaseUrlLocked() const {
        const QString h = host.contains(':') ? QStringLiteral("[%1]").arg(host) : host;
        return QStringLiteral("%1://%2:%3")
            .arg(scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"), h)
            .arg(port);
    }

    // --- faults -------------------------------------------------------------------

    Fault TakeFault(Route route) {
        std::lock_guard lock(mutex);
        for (Route r : {route, Route::Any}) {
            auto it = faults.find(r);
            if (it == faults.end() || it->second.kind == FaultKind::None) {
                continue;
            }
            Fault f = it->second;
            if (it->second.count > 0 && --it->second.count == 0) {
                faults.erase(it);
            }
            return f;
        }
        return Fault{};
    }

    // --- sending --------------------------------------------------------------------

    // Sends an answer through the fault that applies to it.
    void Deliver(httplib::Response& res, int status, const std::string& contentType,
                 Payload payload, const Fault& fault) {
        qint64 limit = payload.size; // bytes sent before the body ends early
        qint64 chunk = kChunkBytes;
        int pauseMs = 0; // between pieces
        int stallMs = 0; // after `limit` bytes, before closing
        bool streamed = payload.size > 4 * 1024 * 1024;

        switch (fault.kind) {
        case FaultKind::None:
            break;
        case FaultKind::Delay:
            if (!Pause(fault.delayMs)) {
                res.status = 503;
                return;
            }
            break;
        case FaultKind::ResetMidBody:
            limit = payload.size / 2;
            streamed = true;
            break;
        case FaultKind::Stall:
            limit = payload.size / 2;
            stallMs = fault.delayMs;
            streamed = true;
            break;
        case FaultKind::Trickle:
            chunk = std::max<qint64>(fault.chunkBytes, 1);
            pauseMs = fault.delayMs;
            streamed = true;
            break;
        case FaultKind::WrongStatus:
            status = fault.status;
            break;
        case FaultKind::InvalidJson: {
            QByteArray whole(static_cast<qsizetype>(payload.size), '\0');
            payload.fill(0, whole.data(), payload.size);
            payload = Payload::FromBytes(whole.left(whole.size() / 2));
            limit = payload.size;
            streamed = false;
            break;
        }
        case FaultKind::DeepJson: {
            const qsizetype depth = std::max(fault.depth, 1);
            payload = Payload::FromBytes(QByteArray(depth, '[') + QByteArray(depth, ']'));
            limit = payload.size;
            streamed = false;
            break;
        }
        case FaultKind::HugeBody:
            payload = HugeJsonPayload(fault.bytes);
            limit = payload.size;
            streamed = true;
            break;
        }

        res.status = status;
        if (!streamed) {
            QByteArray whole(static_cast<qsizetype>(payload.size), '\0');
            if (payload.size > 0) {
                payload.fill(0, whole.data(), payload.size);
            }
            res.set_content(whole.constData(), static_cast<size_t>(whole.size()), contentType);
            return;
        }
        res.set_content_provider(
            static_cast<size_t>(payload.size), contentType,
            [this, payload, limit, chunk, pauseMs, stallMs](size_t offset, size_t length,
                                                            httplib::DataSink& sink) {
                const auto at = static_cast<qint64>(offset);
                if (at >= limit) {
                    // The body ends early: optionally stay silent, then close.
                    if (stallMs > 0) {
                        Pause(stallMs);
                    }
                    return false;
                }
                if (Stopping()) {
                    return false;
                }
                const qint64 n = std::min({static_cast<qint64>(length), chunk, limit - at});
                thread_local std::vector<char> buffer;
                buffer.resize(static_cast<size_t>(n));
                payload.fill(at, buffer.data(), n);
                if (!sink.write(buffer.data(), static_cast<size_t>(n))) {
                    return false;
                }
                if (pauseMs > 0 && at + n < payload.size) {
                    return Pause(pauseMs);
                }
                return true;
            });
    }

    void DeliverBytes(httplib::Response& res, int status, const std::string& contentType,
                      const QByteArray& body, const Fault& fault) {
        Deliver(res, status, contentType, Payload::FromBytes(body), fault);
    }

    void DeliverProblem(httplib::Response& res, int status, const Fault& fault) {
        DeliverBytes(res, status, "application/problem+json", Problem(status), fault);
    }

    // --- recording ------------------------------------------------------------------

    void Record(const httplib::Request& req) {
        RecordedRequest r;
        r.method = QByteArray::fromStdString(req.method);
        r.path = QByteArray::fromStdString(req.target.empty() ? req.path : req.target);
        for (const auto& [name, value] : req.headers) {
            // httplib adds these about the connection itself; they were not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        }
        r.body = QByteArray::fromStdString(req.body);
        std::lock_guard lock(mutex);
        requests.append(std::move(r));
    }

    // --- the prediction service ----------------------------------------------------------

    // 0 when the request carries the accepted token; else the status to answer.
    int CheckAuth(const httplib::Request& req, bool creating) const {
        const QString value = QString::fromStdString(req.get_header_value("Authorization"));
        std::lock_guard lock(mutex);
        auto matches = [&](const QString& t) {
            return !t.isEmpty() && (value == QStringLiteral("Token ") + t ||
                                    value == QStringLiteral("Bearer ") + t);
        };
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

    QByteArray InsufficientCredit() const {
        return QByteArray(
                   R"({"title":"Insufficient credit","detail":"You have insufficient credit to run this model. Go to )") +
               BaseUrlLocked().toUtf8() +
               R"(/account/billing#billing to purchase credit.","status":402})";
    }

    QString NewIdLocked() {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        QString id;
        std::uniform_int_distribution<int> pick(0, 35);
        do {
            id.clear();
            for (int i = 0; i < 26; ++i) {
                id += QLatin1Char(alphabet[pick(random)]);
            }
        } while (predictions.count(id) > 0);
        return id;
    }

    QString FileUrlLocked(const Prediction& p, const QString& name) const {
        return BaseUrlLocked() + QStringLiteral("/files/") + p.id + QLatin1Char('/') + name;
    }

    QByteArray FinalOutputLocked(const Prediction& p) const {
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

    std::vector<Stage> StagesLocked(const Prediction& p) const {
        std::vector<Stage> stages;
        stages.push_back({QStringLiteral("starting"), "null", false});
        const QString processing = QStringLiteral("processing");
        if (p.fails) {
            stages.push_back({processing, "null", false});
            stages.push_back({QStringLiteral("failed"), "null", true});
            return stages;
        }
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
    size_t StageIndexLocked(const Prediction& p, int pollsBefore, size_t count) const {
        qint64 index = 0;
        if (stepMs < 0) {
            index = pollsBefore / std::max(stepPolls, 1);
        } else if (stepMs == 0) {
            index = static_cast<qint64>(count);
        } else {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - p.created)
                    .count();
            index = elapsed / stepMs;
        }
        return static_cast<size_t>(std::clamp<qint64>(index, 0, static_cast<qint64>(count) - 1));
    }

    QByteArray PredictionJsonLocked(const Prediction& p, const Stage& stage) const {
        const QString base = BaseUrlLocked();
        const QString get = base + QStringLiteral("/v1/predictions/") + p.id;
        QByteArray out = "{";
        out += "\"id\":" + JsonString(p.id);
        out += ",\"model\":" + JsonString(p.model.model);
        out += ",\"version\":" + JsonString(p.model.version);
        out += ",\"input\":" + p.inputJson;
        out += ",\"logs\":\"\"";
        out += ",\"output\":" + stage.output;
        out += ",\"data_removed\":false";
        const bool failed = stage.status == QStringLiteral("failed");
        out += ",\"error\":" + (failed ? JsonString(p.failureText) : QByteArray("null"));
        out += ",\"status\":" + JsonString(stage.status);
        out += ",\"created_at\":" + JsonString(p.createdAt);
        out += ",\"urls\":{\"cancel\":" + JsonString(get + QStringLiteral("/cancel"));
        out += ",\"get\":" + JsonString(get);
        out += ",\"web\":" + JsonString(base + QStringLiteral("/p/") + p.id) + "}";
        out += "}";
        return out;
    }

    void HandleCreate(const httplib::Request& req, httplib::Response& res, const QString& model) {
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
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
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
            Prediction p;
            p.id = NewIdLocked();
            p.model = *entry;
            p.inputJson = QJsonDocument(in).toJson(QJsonDocument::Compact);
            p.createdAt = NowText();
            p.created = Clock::now();
            p.fails = !failTrigger.isEmpty() && prompt.contains(failTrigger);
            p.failureText = failureText;
            p.tokens = chatTokens;
            p.output = outputOverride;
            p.finalStatus = finalStatus;
            const bool webp = prompt.contains(QStringLiteral("webp"), Qt::CaseInsensitive);
            switch (p.model.kind) {
            case ModelKind::Chat:
                break;
            case ModelKind::Image:
                p.files =
                    webp ? QStringList{QStringLiteral("out-0.webp"), QStringLiteral("out-1.webp")}
                         : QStringList{QStringLiteral("out-0.png"), QStringLiteral("out-1.png")};
                break;
            case ModelKind::ImageEdit:
                p.files = webp ? QStringList{QStringLiteral("output.webp"),
                                             QStringLiteral("output-1.webp")}
                               : QStringList{QStringLiteral("output.png"),
                                             QStringLiteral("output-1.png")};
                break;
            case ModelKind::Video:
                p.files = QStringList{QStringLiteral("output.mp4"), QStringLiteral("output-1.mp4")};
                break;
            case ModelKind::SampleSpeech:
            case ModelKind::CloningSpeech:
                p.files = QStringList{QStringLiteral("output.wav"), QStringLiteral("output-1.wav")};
                break;
            }
            if (p.model.kind == ModelKind::Chat) {
                // Chat results are text; two addresses still point at something real.
                p.files = QStringList{QStringLiteral("out-0.png"), QStringLiteral("out-1.png")};
            }
            answer = PredictionJsonLocked(p, StagesLocked(p).front());
            predictions.emplace(p.id, std::move(p));
        }
        DeliverBytes(res, 201, "application/json", answer, fault);
    }

    void HandleFetch(const httplib::Request& req, httplib::Response& res, const QString& id,
                     bool cancel) {
        const Fault fault = TakeFault(Route::Fetch);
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
                Stage stage = stages[StageIndexLocked(p, p.polls, stages.size())];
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

    void HandleFile(httplib::Response& res, const QString& id, const QString& name) {
        const Fault fault = TakeFault(Route::File);
        QByteArray content;
        QString ext;
        {
            std::lock_guard lock(mutex);
            auto it = predictions.find(id);
            if (it != predictions.end() && it->second.files.contains(name)) {
                ext = name.section(QLatin1Char('.'), -1);
                content = media.value(ext);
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
        DeliverBytes(res, 200, types.value(ext, "application/octet-stream"), content, fault);
    }

    void HandleGenerated(httplib::Response& res, qint64 bytes) {
        const Fault fault = TakeFault(Route::File);
        Deliver(res, 200, "application/octet-stream", GeneratedPayload(bytes), fault);
    }

    void HandleMaker(const httplib::Request& req, httplib::Response& res, Route route) {
        const Fault fault = TakeFault(route);
        MakerRequest m;
        m.path = QByteArray::fromStdString(req.path);
        m.contentType = QByteArray::fromStdString(req.get_header_value("Content-Type"));
        m.rawBody = QByteArray::fromStdString(req.body);
        m.fields = DecodeForm(m.rawBody);
        QByteArray answer;
        {
            std::lock_guard lock(mutex);
            makerRequests.append(std::move(m));
            if (route == Route::Feedback) {
                answer = feedbackAnswer;
            } else if (checkAnswer) {
                answer = *checkAnswer;
            } else {
                answer = CheckAnswer(QStringLiteral(LARKSPAN_STANDIN_APP_VERSION),
                                     BaseUrlLocked() + QStringLiteral("/download/"));
            }
        }
        DeliverBytes(res, 200, "text/html; charset=UTF-8", answer, fault);
    }

    // --- the server ---------------------------------------------------------------------

    // Wraps a handler so that every request is recorded before it is answered.
    httplib::Server::Handler
    Recorded(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            handler(req, res);
        };
    }

    static QString Match(const httplib::Request& req, size_t i) {
        return QString::fromStdString(req.matches[i].str());
    }

    // Creates, configures and binds a server on `port` (0: any). Called without the lock.
    bool Listen(int wantedPort) {
        std::unique_ptr<httplib::Server> s;
        if (scheme == Scheme::Https) {
            const std::string cert = (certDir + QStringLiteral("/server.pem")).toStdString();
            const std::string key = (certDir + QStringLiteral("/server.key")).toStdString();
            s = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        } else {
            s = std::make_unique<httplib::Server>();
        }
        if (!s->is_valid()) {
            lastError =
                QStringLiteral("the certificate or key in %1 could not be loaded").arg(certDir);
            return false;
        }
        // Enough threads for several stalled answers at once.
        s->new_task_queue = [] {
            return new httplib::ThreadPool(16);
        };
        // The library's default lets a second server share the port (SO_REUSEPORT);
        // a port must belong to one server only, or connections would go astray.
        s->set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        s->set_keep_alive_timeout(1);
        s->set_read_timeout(30);
        s->set_write_timeout(30);

        s->Post("/v1/predictions", Recorded([this](const auto& req, auto& res) {
                    HandleCreate(req, res, QString());
                }));
        s->Post(R"(/v1/models/([^/]+)/([^/]+)/predictions)",
                Recorded([this](const auto& req, auto& res) {
                    HandleCreate(req, res, Match(req, 1) + QLatin1Char('/') + Match(req, 2));
                }));
        s->Get(R"(/v1/predictions/([^/]+))", Recorded([this](const auto& req, auto& res) {
                   HandleFetch(req, res, Match(req, 1), false);
               }));
        s->Post(R"(/v1/predictions/([^/]+)/cancel)", Recorded([this](const auto& req, auto& res) {
                    HandleFetch(req, res, Match(req, 1), true);
                }));
        s->Get(R"(/files/generated/(\d{1,15})\.bin)", Recorded([this](const auto& req, auto& res) {
                   HandleGenerated(res, Match(req, 1).toLongLong());
               }));
        s->Get(R"(/files/([^/]+)/([^/]+))", Recorded([this](const auto& req, auto& res) {
                   HandleFile(res, Match(req, 1), Match(req, 2));
               }));
        s->Post("/php/check2.php", Recorded([this](const auto& req, auto& res) {
                    HandleMaker(req, res, Route::Check);
                }));
        s->Post("/php/feedback.php", Recorded([this](const auto& req, auto& res) {
                    HandleMaker(req, res, Route::Feedback);
                }));
        auto notFound =
            Recorded([this](const auto&, auto& res) { DeliverProblem(res, 404, Fault{}); });
        s->Get(".*", notFound);
        s->Post(".*", notFound);

        const std::string h = host.toStdString();
        int bound = 0;
        if (wantedPort == 0) {
            bound = s->bind_to_any_port(h);
        } else {
            bound = s->bind_to_port(h, wantedPort) ? wantedPort : -1;
        }
        if (bound <= 0) {
            lastError = QStringLiteral("cannot listen on %1 port %2").arg(host).arg(wantedPort);
            return false;
        }
        {
            std::lock_guard lock(mutex);
            stopping = false;
        }
        httplib::Server* raw = s.get();
        thread = std::thread([raw] { raw->listen_after_bind(); });
        for (int i = 0; i < 5000 && !raw->is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(mutex);
        server = std::move(s);
        port = bound;
        return true;
    }

    void Shut() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (server) {
            server->stop();
        }
        if (thread.joinable()) {
            thread.join();
        }
        server.reset();
    }
};

StandinServer::StandinServer() : d(std::make_unique<Impl>()) {}

StandinServer::~StandinServer() {
    Stop();
}

bool StandinServer::Start(Scheme scheme, const QString& certDir, const QString& host, int port) {
    Stop();
    d->scheme = scheme;
    d->certDir = certDir;
    d->host = host;
    d->lastError.clear();
    d->refusing = false;
    if (!d->Listen(port)) {
        return false;
    }
    d->running = true;
    return true;
}

void StandinServer::Stop() {
    d->Shut();
    d->running = false;
    d->refusing = false;
}

bool StandinServer::IsRunning() const {
    return d->running;
}

QString StandinServer::LastError() const {
    return d->lastError;
}

Scheme StandinServer::GetScheme() const {
    return d->scheme;
}

int StandinServer::Port() const {
    std::lock_guard lock(d->mutex);
    return d->port;
}

QString StandinServer::HostPort() const {
    const QString base = BaseUrl();
    return base.mid(base.indexOf(QStringLiteral("://")) + 3);
}

QString StandinServer::BaseUrl() const {
    std::lock_guard lock(d->mutex);
    return d->BaseUrlLocked();
}

bool StandinServer::SetRefusing(bool refusing) {
    if (!d->running || refusing == d->refusing) {
        return true;
    }
    if (refusing) {
        d->Shut();
        d->refusing = true;
        return true;
    }
    if (!d->Listen(d->port)) {
        return false;
    }
    d->refusing = false;
    return true;
}

void StandinServer::SetToken(const QString& token) {
    std::lock_guard lock(d->mutex);
    d->token = token;
}

void StandinServer::SetNoCreditToken(const QString& token) {
    std::lock_guard lock(d->mutex);
    d->noCreditToken = token;
}

void StandinServer::SetAcceptAnyToken(bool any) {
    std::lock_guard lock(d->mutex);
    d->anyToken = any;
}

void StandinServer::SetStepPolls(int polls) {
    std::lock_guard lock(d->mutex);
    d->stepPolls = std::max(polls, 1);
    d->stepMs = -1;
}

void StandinServer::SetStepMs(int ms) {
    std::lock_guard lock(d->mutex);
    d->stepMs = std::max(ms, 0);
}

void StandinServer::SetChatTokens(const QStringList& tokens) {
    std::lock_guard lock(d->mutex);
    d->chatTokens = tokens;
}

void StandinServer::SetFailTrigger(const QString& text) {
    std::lock_guard lock(d->mutex);
    d->failTrigger = text;
}

void StandinServer::SetFailureText(const QString& error) {
    std::lock_guard lock(d->mutex);
    d->failureText = error;
}

void StandinServer::SetOutputOverride(OutputOverride output) {
    std::lock_guard lock(d->mutex);
    d->outputOverride = output;
}

void StandinServer::SetFinalStatusText(const QString& status) {
    std::lock_guard lock(d->mutex);
    d->finalStatus = status;
}

void StandinServer::AddVersion(const QString& version, ModelKind kind, const QString& model) {
    std::lock_guard lock(d->mutex);
    d->versions.insert(version, {kind, model, version});
}

void StandinServer::AddModel(const QString& model, ModelKind kind) {
    std::lock_guard lock(d->mutex);
    d->AddModelLocked(model, kind);
}

QList<PredictionInfo> StandinServer::Predictions() const {
    std::lock_guard lock(d->mutex);
    QList<PredictionInfo> list;
    std::vector<const Prediction*> byAge;
    for (const auto& [id, p] : d->predictions) {
        byAge.push_back(&p);
    }
    std::sort(byAge.begin(), byAge.end(),
              [](const Prediction* a, const Prediction* b) { return a->created < b->created; });
    for (const Prediction* p : byAge) {
        const std::vector<Stage> stages = d->StagesLocked(*p);
        PredictionInfo info;
        info.id = p->id;
        info.model = p->model.model;
        info.version = p->model.version;
        info.kind = p->model.kind;
        info.status = p->canceled ? QStringLiteral("canceled")
                                  : stages[d->StageIndexLocked(*p, p->polls, stages.size())].status;
        info.polls = p->polls;
        list.append(info);
    }
    return list;
}

void StandinServer::SetFault(Route route, const Fault& fault) {
    std::lock_guard lock(d->mutex);
    d->faults[route] = fault;
}

void StandinServer::ClearFaults() {
    std::lock_guard lock(d->mutex);
    d->faults.clear();
}

void StandinServer::SetCheckAnswer(const QByteArray& body) {
    std::lock_guard lock(d->mutex);
    d->checkAnswer = body;
}

QByteArray StandinServer::CheckAnswer(const QString& version, const QString& url,
                                      const QString& result, const QString& important) {
    const QString text = QStringLiteral("<version>%1</version>\r\n"
                                        "<url>%2</url>\r\n"
                                        "\r\n"
                                        "<result>%3</result>\r\n"
                                        "\r\n"
                                        "<important>%4</important>\r\n")
                             .arg(version, url, result, important);
    return text.toUtf8();
}

void StandinServer::SetFeedbackAnswer(const QByteArray& body) {
    std::lock_guard lock(d->mutex);
    d->feedbackAnswer = body;
}

QList<MakerRequest> StandinServer::MakerRequests() const {
    std::lock_guard lock(d->mutex);
    return d->makerRequests;
}

QList<RecordedRequest> StandinServer::Requests() const {
    std::lock_guard lock(d->mutex);
    return d->requests;
}

int StandinServer::RequestCount() const {
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->requests.size());
}

void StandinServer::ClearRecords() {
    std::lock_guard lock(d->mutex);
    d->requests.clear();
    d->makerRequests.clear();
}

QStringList StandinServer::KnownVersions() {
    return {kImageVersionA, kImageVersionB, kSampleSpeechVersion, kCloningSpeechVersion,
            kChatVersion};
}

QStringList StandinServer::KnownModels() {
    QStringList list;
    for (const char* m : kChatModels) {
        list.append(QString::fromLatin1(m));
    }
    for (const char* m : kEditModels) {
        list.append(QString::fromLatin1(m));
    }
    for (const char* m : kVideoModels) {
        list.append(QString::fromLatin1(m));
    }
    return list;
}

QString StandinServer::ChatVersion() {
    return kChatVersion;
}

} // namespace larkspan::standin
