#pragma once

// The inside of the stand-in server, shared by its source files: the known models, the
// bodies it sends, the predictions it keeps, and the server's state and handlers.
//   standin_wire.cpp         bodies and texts on the wire (JSON, problems, forms)
//   standin_faults.cpp       sending an answer through the fault that applies to it
//   standin_predictions.cpp  the prediction service and the media files it delivers
//   standin_files.cpp        the file store that inputs are uploaded to
//   standin_catalog.cpp      the model catalogue: search, models and their schemas,
//                            collections
//   standin_routes.cpp       the routes, the maker's service, listening and stopping
//   standin_server.cpp       the public interface

#include "standin_server.h"

#include <httplib.h>

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace larkspan::standin {

using Clock = std::chrono::steady_clock;

inline const QString kImageVersionA =
    QStringLiteral("ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4");
inline const QString kImageVersionB =
    QStringLiteral("1bfb924045802467cf8869d96b231a12e6aa994abfe37e337c63a4e49a8c6c41");
inline const QString kSampleSpeechVersion =
    QStringLiteral("b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787");
inline const QString kCloningSpeechVersion =
    QStringLiteral("684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e");
inline const QString kChatVersion =
    QStringLiteral("5f0c3e9a1d7b2a4c6e8f0a1b3c5d7e9f2a4b6c8d0e1f3a5b7c9d1e3f5a7b9c0d");

inline const char* const kChatModels[] = {"meta/meta-llama-3-8b", "meta/meta-llama-3-70b",
                                          "meta/llama-2-7b-chat", "meta/llama-2-70b-chat"};
inline const char* const kEditModels[] = {"black-forest-labs/flux-kontext-pro",
                                          "black-forest-labs/flux-kontext-dev"};
inline const char* const kVideoModels[] = {"wavespeedai/wan-2.1-i2v-480p",
                                           "wavespeedai/wan-2.1-t2v-480p"};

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

    static Payload FromBytes(const QByteArray& bytes);
};

// A stream of `size` bytes in which byte i is i modulo 251.
Payload GeneratedPayload(qint64 size);
// A valid JSON object of `size` bytes: {"status": "processing", "pad": "xxx...x"}.
Payload HugeJsonPayload(qint64 size);

QByteArray JsonString(const QString& text);
QByteArray JsonArray(const QStringList& items);
// The service's problem body for an error status.
QByteArray Problem(int status);
QString NowText();
// The fields of a form body, names and values decoded, in their order.
QList<QPair<QString, QString>> DecodeForm(const QByteArray& body);
// The version id reported for a model that is addressed by name.
QString ModelVersionFor(const QString& model);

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
    bool streamOffered = false;
    QString source = QStringLiteral("api");
    bool dataRemoved = false;
    bool settled = false;     // finished from the start (a prediction of the account)
    int processingPolls = -1; // GETs it stays "processing" after its first; -1: by steps
    bool distinctFiles = false;
};

// One stage of a prediction's life: its status and output as the service reports them.
struct Stage {
    QString status;
    QByteArray output; // JSON text
    bool done = false;
};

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

    StreamPlan streamPlan;
    bool holdProcessing = false;
    int processingPolls = -1;
    bool distinctFiles = false;
    int listPageSize = 100;
    QString listLinkBase; // empty: BaseUrlLocked()
    bool sendFileLengths = true;
    QString fileBase; // empty: BaseUrlLocked()

    // Faults by route
    std::map<Route, Fault> faults;

    // Maker's service
    std::optional<QByteArray> checkAnswer;
    QByteArray feedbackAnswer = "OK";

    // Records
    QList<RecordedRequest> requests;
    QList<MakerRequest> makerRequests;
    QList<UploadedFile> uploads;

    // Media
    QHash<QString, QByteArray> media; // by extension

    // standin_routes.cpp
    Impl();
    void AddModelLocked(const QString& model, ModelKind kind);
    QString BaseUrlLocked() const;
    void Record(const httplib::Request& req);
    void HandleMaker(const httplib::Request& req, httplib::Response& res, Route route);
    httplib::Server::Handler
    Recorded(std::function<void(const httplib::Request&, httplib::Response&)> handler);
    static QString Match(const httplib::Request& req, size_t i);
    bool Listen(int wantedPort);
    void Shut();

    // standin_faults.cpp
    bool Pause(int ms);
    bool Stopping() const;
    Fault TakeFault(Route route);
    void Deliver(httplib::Response& res, int status, const std::string& contentType,
                 Payload payload, const Fault& fault);
    void DeliverBytes(httplib::Response& res, int status, const std::string& contentType,
                      const QByteArray& body, const Fault& fault);
    void DeliverProblem(httplib::Response& res, int status, const Fault& fault);
    // The answer of FaultKind::ErrorAnswer.
    void DeliverErrorAnswer(httplib::Response& res, const Fault& fault);

    // standin_predictions.cpp
    int CheckAuth(const httplib::Request& req, bool creating) const;
    QByteArray InsufficientCredit() const;
    QString NewIdLocked();
    QString FileUrlLocked(const Prediction& p, const QString& name) const;
    QByteArray FinalOutputLocked(const Prediction& p) const;
    std::vector<Stage> StagesLocked(const Prediction& p) const;
    size_t StageIndexLocked(const Prediction& p, int pollsBefore, size_t count) const;
    // `listed`: as an entry of the account's list, which names the prediction's source.
    QByteArray PredictionJsonLocked(const Prediction& p, const Stage& stage,
                                    bool listed = false) const;
    void HandleCreate(const httplib::Request& req, httplib::Response& res, const QString& model);
    void HandleFetch(const httplib::Request& req, httplib::Response& res, const QString& id,
                     bool cancel);
    void HandleFile(httplib::Response& res, const QString& id, const QString& name);
    void HandleGenerated(httplib::Response& res, qint64 bytes);

    // standin_following.cpp
    // The last step a prediction with `count` steps may reach now.
    size_t LastReachableStepLocked(size_t count) const;
    // Sends a file's bytes, or in chunks without a length when lengths are off and no
    // fault applies.
    void DeliverFile(httplib::Response& res, const std::string& contentType, Payload payload,
                     const Fault& fault);

    // standin_stream.cpp
    QString StreamUrlLocked(const Prediction& p) const;
    void HandleStream(const httplib::Request& req, httplib::Response& res, const QString& id);
    // standin_account.cpp
    void HandleList(const httplib::Request& req, httplib::Response& res);
    QByteArray ListPageLocked(const QString& cursor) const;
    QByteArray FileBytesLocked(const Prediction& p, const QString& name) const;
    // The model a prediction of `kind` is made with.
    ModelEntry ModelOfKindLocked(ModelKind kind) const;
    static QStringList FileNamesOf(ModelKind kind, bool webp);
    // standin_catalog.cpp
    void AddCatalogModelsLocked();
    QString BaseUrlUnlocked() const;
    void HandleSearch(const httplib::Request& req, httplib::Response& res);
    void HandleModel(const httplib::Request& req, httplib::Response& res, const QString& owner,
                     const QString& name);
    // The list of collections when `slug` is empty, else that collection.
    void HandleCollections(const httplib::Request& req, httplib::Response& res,
                           const QString& slug);
    void HandleCover(httplib::Response& res);

    // standin_files.cpp
    void HandleUpload(const httplib::Request& req, httplib::Response& res);
    void HandleUploaded(httplib::Response& res, const QString& id);
};

} // namespace larkspan::standin
