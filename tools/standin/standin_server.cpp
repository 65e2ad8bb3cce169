/*
 * Controls the server from the owning program: starting and stopping it, changing what it answers
 * and reading back what it received. Setters and the readers of shared data lock the mutex that
 * the request threads use, so they work while the server runs, and lists are returned as copies.
 * Start, Stop and SetRefusing replace the listener and its thread without that lock, so one thread
 * should make these calls. Settings, predictions and logs outlive a restart.
 */
#include "standin_impl.h"

#include <algorithm>

namespace larkspan::standin {

QByteArray RecordedRequest::header(const QByteArray& name) const {
    // Header names are case-insensitive in HTTP, and of repeated ones the first wins. An absent
    // header and an empty one both come back empty; hasHeader tells them apart.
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
    // Unlike header names, field names are compared with case.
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

StandinServer::StandinServer() : d(std::make_unique<Impl>()) {}

StandinServer::~StandinServer() {
    // Joins the server thread while Impl still exists, since its handlers use Impl until they end.
    Stop();
}

bool StandinServer::Start(Scheme scheme, const QString& certDir, const QString& host, int port) {
    // With the old thread joined, no handler reads these members while they are rewritten without
    // the lock.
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
    // For http the marker is found at 4 and 7 characters are cut, for https at 5 and 8 are cut.
    return base.mid(base.indexOf(QStringLiteral("://")) + 3);
}

QString StandinServer::BaseUrl() const {
    std::lock_guard lock(d->mutex);
    return d->BaseUrlLocked();
}

bool StandinServer::SetRefusing(bool refusing) {
    // Also covers a server that is not running: the call changes nothing and still reports
    // success.
    if (!d->running || refusing == d->refusing) {
        return true;
    }
    // Closing the listener makes the system refuse connections. running stays true and port is
    // kept, so the same address can be reopened.
    if (refusing) {
        d->Shut();
        d->refusing = true;
        return true;
    }
    // If the port cannot be bound again, refusing stays true and the call can be repeated.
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
    // Negative turns off stepping by time, so of SetStepPolls and SetStepMs the last call decides.
    d->stepMs = -1;
}

void StandinServer::SetStepMs(int ms) {
    std::lock_guard lock(d->mutex);
    // Kept at 0 or above because a negative value means stepping by polls; 0 goes at once as far
    // as the stages allow.
    d->stepMs = std::max(ms, 0);
}

void StandinServer::SetChatTokens(const QStringList& tokens) {
    std::lock_guard lock(d->mutex);
    // Copied into a prediction at creation, so those already made keep their tokens; the step
    // settings, in contrast, act on existing ones too.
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
        // Pointers into the map stay good because the lock is held to the end.
        byAge.push_back(&p);
    }
    std::sort(byAge.begin(), byAge.end(),
              [](const Prediction* a, const Prediction* b) { return a->created < b->created; });
    for (const Prediction* p : byAge) {
        // Reports the stage the next GET would show, without counting as a poll.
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
    // All four values are filled in by one arg call, so a value that itself contains %1 is left as
    // it is.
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
    // Predictions stay, so ids handed out earlier can still be fetched.
    d->requests.clear();
    d->makerRequests.clear();
    d->uploads.clear();
}

QList<UploadedFile> StandinServer::Uploads() const {
    std::lock_guard lock(d->mutex);
    return d->uploads;
}

QStringList StandinServer::KnownVersions() {
    return {kImageVersionA, kImageVersionB, kSampleSpeechVersion, kCloningSpeechVersion,
            kChatVersion};
}

QStringList StandinServer::KnownModels() {
    // Lists the built-in name tables only; a model added with AddModel does not show up here.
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
