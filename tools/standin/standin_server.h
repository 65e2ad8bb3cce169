#pragma once

// A local stand-in for the prediction service and for the maker's web service.
//
// It serves on loopback (127.0.0.1 or ::1, an ephemeral port unless one is given)
// over HTTP or HTTPS and answers like the real services as far as the client relies
// on them:
//
//   POST /v1/predictions                          {"version": ..., "input": {...}}
//   POST /v1/models/{owner}/{name}/predictions    {"input": {...}}
//       201 and a new prediction ("status": "starting", "output": null)
//   GET  /v1/predictions[?cursor=...]
//       200 and a page of the account's predictions, newest first: {"next": address of
//       the next (older) page or null, "previous": address of the newer page or null,
//       "results": [...]}; the pages' links carry an opaque cursor
//   GET  /v1/predictions/{id}
//       200 and the prediction as it progresses: "starting", "processing", then
//       "succeeded" (or "failed" with an "error" text)
//   POST /v1/predictions/{id}/cancel
//       200 and the prediction, now "canceled" (and so at every later GET)
//   POST /v1/files                     multipart form, the file in the part "content"
//       201 and a file object: a 26-character "id", name, content type, size,
//       checksums, and "urls": {"get": "<this server>/v1/files/{id}"}
//   GET  /v1/files/{id}                the uploaded bytes, as a model fetches them
//   GET  /v1/streams/{id}              the answer stream of a language-model prediction
//       (text/event-stream; offered as "urls.stream" while a StreamPlan says so)
//   GET  /files/{id}/{name}            the output files of a prediction (no token)
//   GET  /files/generated/{bytes}.bin  a generated stream of that many bytes, never
//                                      held in memory (for large downloads)
//   GET  /v1/search?query=<words>      models whose owner, name or description holds one
//                                      of the words, and collections likewise
//   GET  /v1/models/{owner}/{name}     a model of the catalogue with its latest version
//                                      and OpenAPI schema (a picture model, a language
//                                      model run by its name, a speech model, one with
//                                      an input of every kind, one with a broken schema)
//   GET  /v1/collections, /v1/collections/{slug}
//   GET  /covers/{name}.png            a model's cover picture (no token)
//       QUERY /v1/models is not served: the HTTP library answers an unknown method
//       with 400 before any route sees it
//   POST /php/check2.php, /php/feedback.php
//       the maker's update check and feedback form; their decoded form fields are
//       recorded in order
//
// Prediction requests must carry "Authorization: Token <t>" or "Bearer <t>" with the
// configured token (401 otherwise). A configured no-credit token gets 402 on create.
// A body that is not a JSON object, or names an unknown version, gets 422; an unknown
// model or prediction id gets 404. Error bodies are application/problem+json, as the
// real service writes them.
//
// Every knob may be turned while the server runs, and the knobs and records may be
// used from any thread (the server answers on threads of its own). Start, Stop and
// SetRefusing belong to the thread that owns the server. The step timing applies at
// once; the other prediction knobs apply to predictions created after they are set.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace larkspan::standin {

enum class Scheme { Http, Https };

// What a model produces, which decides the shape of "output".
enum class ModelKind {
    Chat,          // array of string tokens, growing at each step
    Image,         // array holding one picture address (PNG, or WebP when the prompt asks)
    ImageEdit,     // one picture address (string)
    Video,         // one clip address (string)
    SampleSpeech,  // object {"audio_out": address of a WAV}
    CloningSpeech, // one WAV address (string)
};

// Outputs on demand, for testing how a client copes with unusual results. Applies
// to predictions created after it is set.
enum class OutputOverride {
    None,         // the model's normal output
    ArrayOfOne,   // the model's one address wrapped in an array (where a string is normal)
    TwoAddresses, // an array of two addresses
    EmptyArray,   // []
    EmptyString,  // ""
    Null,         // null even on success
};

// The kind of request a fault applies to.
enum class Route {
    Any,
    Create,   // POST of a new prediction
    Fetch,    // GET of a prediction
    File,     // GET of an output file or a generated stream
    Check,    // POST /php/check2.php
    Feedback, // POST /php/feedback.php
    Upload,   // POST of a file to /v1/files
};

enum class FaultKind {
    None,
    // The answer is sent only after `delayMs` of silence (a slow service; a request
    // held for a while; with a long delay, a service that never answers). Otherwise
    // the answer is the normal one.
    Delay,
    // Headers and the first half of the body are sent, then the connection is closed.
    ResetMidBody,
    // Headers and the first half of the body are sent, then nothing for `delayMs`,
    // then the connection is closed.
    Stall,
    // The body is sent `chunkBytes` at a time with `delayMs` between the pieces. When
    // `bytes` is below the body's size, the connection is closed after that many bytes
    // (a service that trickles and then gives up).
    Trickle,
    // The normal body with the HTTP status `status` instead of the normal one.
    WrongStatus,
    // The normal status with a body that is not JSON (the normal body cut in half).
    InvalidJson,
    // The normal status with a JSON array nested `depth` levels deep.
    DeepJson,
    // The normal status with a valid JSON object of about `bytes` bytes, streamed.
    HugeBody,
    // The service's error answer instead of the normal one (a service that is down, or
    // busy): status `status`, its problem body, and a Retry-After header when
    // `retryAfter` is set. A prediction's GET so answered does not count as a poll (the
    // prediction does not advance).
    ErrorAnswer,
    // A redirect (status `status`, 302 unless set otherwise) to `location` ("/moved" when
    // empty; e.g. from https to plain http) with an empty body; a prediction's GET so
    // answered does not count as a poll.
    Redirect,
};

struct Fault {
    FaultKind kind = FaultKind::None;
    int delayMs = 0;
    int status = 500;
    qint64 chunkBytes = 16;
    qint64 bytes = 64ll * 1024 * 1024;
    int depth = 1000000;
    QByteArray location = {};   // where Redirect points; empty: "/moved"
    QByteArray retryAfter = {}; // ErrorAnswer: the Retry-After header's value; empty: none
    // How many matching requests the fault applies to; -1: every one until cleared.
    int count = -1;
};

// How the answer stream of a language-model prediction behaves (standin_stream.cpp).
// Its events follow the prediction's clock: output event n (from 1) is written at n *
// `tokenMs` after the creation (whatever is due is written at once), "done" one step
// after the last; a prediction that fails writes its first token, then an "error"
// event with the failure text at the step where it fails; a canceled one ends with
// "done" and {"reason": "canceled"}. A Last-Event-ID resumes after that output event.
// With SetStepMs(tokenMs) the polls report the same progress.
struct StreamPlan {
    bool offered = false;      // predictions of language models carry "urls.stream"
    int tokenMs = 100;         // the time between two output events
    QByteArray lineEnd = "\n"; // every line ends so: "\n", "\r\n" or "\r"
    bool keepAlive = false;    // a ": keep-alive" comment and a blank line before each event
    bool ids = true;           // output events carry "id: <n>"
    int dropAfter = -1;        // each connection is closed after this many output events
    int status = 200;          // any other status refuses the stream with a problem body
    QString base;              // the address the stream is given under; empty: this server
};

// One request as it arrived, for tests that check the bytes a client sends.
struct RecordedRequest {
    QByteArray method;
    QByteArray path; // the request target as sent, query included
    // The headers as sent, ordered by name (the server does not keep their order).
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that name (compared case-insensitively), or
    // an empty array. `hasHeader` tells an empty value from a missing header.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// One form post to the maker's service, decoded.
struct MakerRequest {
    QByteArray path;        // "/php/check2.php" or "/php/feedback.php"
    QByteArray contentType; // as sent
    QByteArray rawBody;     // as sent
    // name=value pairs in the order sent, percent-decoded ("+" read as a blank) and
    // taken as UTF-8. The name is everything before the first "=".
    QList<QPair<QString, QString>> fields;

    QString field(const QString& name) const; // first field of that name, or empty
    bool hasField(const QString& name) const;
};

// One file uploaded to POST /v1/files, as the server took it from the form.
struct UploadedFile {
    QString id;
    QByteArray requestContentType; // the request's Content-Type, boundary included
    QByteArray partName;           // "content" when the client did it right
    QString fileName;              // the part's file name
    QByteArray contentType;        // the part's Content-Type
    QByteArray content;            // the part's bytes
    QString address;               // "urls.get" of the answer
};

// A prediction of the account that this client did not make (on the service's web
// site, say), for the list of predictions.
struct AccountPrediction {
    QString source = QStringLiteral("web");
    ModelKind kind = ModelKind::Image;
    QString prompt = QStringLiteral("a lighthouse at dusk");
    // ISO 8601 with milliseconds, as the stand-in writes its own ("2026-01-02T10:00:00.000Z");
    // empty: now.
    QString createdAt;
    // The service has removed its output files: its output is null and its files are gone.
    bool dataRemoved = false;
};

// The stand-in's view of a prediction, for tests.
struct PredictionInfo {
    QString id;
    QString model;
    QString version;
    ModelKind kind = ModelKind::Chat;
    QString status; // as the next GET would report it, before faults
    int polls = 0;  // GETs served so far
};

class StandinServer {
public:
    StandinServer();
    ~StandinServer(); // stops the server
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Starts serving on `host` ("127.0.0.1" or "::1") and `port` (0: an ephemeral
    // port). HTTPS uses certDir + "/server.pem" and certDir + "/server.key". Returns
    // false, with a reason in LastError(), when the server could not start.
    bool Start(Scheme scheme, const QString& certDir = QString(),
               const QString& host = QStringLiteral("127.0.0.1"), int port = 0);
    void Stop(); // ends every pending answer (stalls and delays included) and waits
    bool IsRunning() const;
    QString LastError() const;

    Scheme GetScheme() const;
    int Port() const;
    QString HostPort() const; // "127.0.0.1:1234" or "[::1]:1234"
    QString BaseUrl() const;  // "https://127.0.0.1:1234", no trailing "/"

    // While refusing, nothing listens on the port: connections are refused. The
    // server listens again on the same port when refusing ends.
    bool SetRefusing(bool refusing);

    // --- Prediction service ---------------------------------------------------
    void SetToken(const QString& token);         // the accepted token ("r8_test_token")
    void SetNoCreditToken(const QString& token); // a token that gets 402 on create
    // Accepts any non-empty token (for demonstrations); the no-credit token still gets 402.
    void SetAcceptAnyToken(bool any);
    // A prediction advances one step every `polls` GETs (the first GET shows the
    // step after creation, "starting"). The default: 1.
    void SetStepPolls(int polls);
    // A prediction advances one step every `ms` milliseconds since its creation,
    // whatever the polls; 0 makes it finished at its first GET. Replaces polls.
    void SetStepMs(int ms);
    void SetChatTokens(const QStringList& tokens); // default "Hel", "lo"
    // A prompt (the "prompt" or "text" member of the input) containing this text,
    // compared case-sensitively, makes the prediction end "failed". Default "FAIL".
    void SetFailTrigger(const QString& text);
    void SetFailureText(const QString& error); // the "error" member of a failed prediction
    void SetOutputOverride(OutputOverride output);
    // The status text a successful prediction ends with (default "succeeded"), e.g.
    // "Succeeded" to check that a client compares it exactly.
    void SetFinalStatusText(const QString& status);
    // Further model versions and model names ("owner/name") the service knows.
    void AddVersion(const QString& version, ModelKind kind, const QString& model);
    void AddModel(const QString& model, ModelKind kind);
    QList<PredictionInfo> Predictions() const;

    // --- The account's predictions (standin_account.cpp) -------------------------
    // Forgets every prediction (the account starts empty).
    void ClearPredictions();
    // Adds a finished ("succeeded") prediction to the account; returns its id.
    QString AddAccountPrediction(const AccountPrediction& prediction);
    // How many predictions a page of the list holds (the service's 100 by default).
    void SetListPageSize(int size);
    // The address the list's links are given under ("https://host:port"); empty (the
    // default): this server's own, as the service does.
    void SetListLinkBase(const QString& base);
    // Predictions created after it is set stay "processing" for `polls` GETs after
    // their first and then succeed, whatever the step timing; -1 (the default): off.
    void SetProcessingPolls(int polls);
    // While on, the output files of each prediction created after it is set carry bytes
    // of their own (its id after the media file's bytes). Off by default.
    void SetDistinctFiles(bool distinct);
    // The bytes the output file `name` of prediction `id` is served with; empty when
    // there is none.
    QByteArray ServedFile(const QString& id, const QString& name) const;

    // --- Following a prediction (standin_following.cpp) -----------------------
    // While on, every unfinished prediction stays at its last step before the end
    // ("processing"); it goes on from there once the hold is off. Off by default.
    void SetHoldProcessing(bool hold);
    // Whether output files and generated streams are sent with a Content-Length
    // (on by default). Off: they are sent in chunks, and the length is known only
    // at the end.
    void SetFileLengthSent(bool sent);
    // The address output files are given under ("https://host:port", no trailing "/"),
    // as a service that delivers its files from another host does; empty (the default):
    // this server's own address.
    void SetFileBase(const QString& base);

    // The answer stream of the predictions created from now on.
    void SetStreamPlan(const StreamPlan& plan);
    // The stream requests served (GET /v1/streams/...), in arrival order.
    QList<RecordedRequest> StreamRequests() const;

    // --- Faults ---------------------------------------------------------------
    void SetFault(Route route, const Fault& fault); // replaces the route's fault
    void ClearFaults();

    // --- Maker's web service --------------------------------------------------
    // The whole body of the update check's answer, sent as it stands.
    void SetCheckAnswer(const QByteArray& body);
    // The usual six-line answer: <version>, <url>, a free line, <result>, a free
    // line, <important>, each line ended by CR LF.
    static QByteArray CheckAnswer(const QString& version, const QString& url,
                                  const QString& result = QStringLiteral("0"),
                                  const QString& important = QString());
    void SetFeedbackAnswer(const QByteArray& body); // default "OK"
    QList<MakerRequest> MakerRequests() const;

    // --- Recorded requests ----------------------------------------------------
    QList<RecordedRequest> Requests() const; // every request, in arrival order
    // Every file uploaded, in arrival order (a multipart body is not kept in Requests()).
    QList<UploadedFile> Uploads() const;
    int RequestCount() const;
    void ClearRecords(); // forgets recorded requests, maker requests and uploads

    // The fixed versions and model names this stand-in knows from the start.
    static QStringList KnownVersions();
    static QStringList KnownModels();
    // A chat model version the stand-in knows, for requests by version id.
    static QString ChatVersion();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace larkspan::standin
