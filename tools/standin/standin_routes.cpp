/*
 * Sets up the built-in models, versions and sample media, and runs the HTTP listener. Listen
 * builds a server, registers the routes, binds the port and starts a thread that accepts
 * connections; Shut undoes this and has to finish before the next Listen. Each route goes through
 * Recorded, which logs the request and then calls the handler. Handlers run on pool threads and
 * share the tables and logs under one mutex, while the server and thread objects belong to whoever
 * calls Listen and Shut.
 */
#include "standin_impl.h"

#include <QFile>

#include <sys/socket.h>

#ifndef LARKSPAN_STANDIN_APP_VERSION
#define LARKSPAN_STANDIN_APP_VERSION "1.7"
#endif

// The media files that predictions deliver live in a resource of this library.
static void InitStandinResources() {
    // The macro must be expanded outside any namespace, which is why this function stands before
    // larkspan::standin opens.
    Q_INIT_RESOURCE(standin_media);
}

namespace larkspan::standin {

// Calls the Locked helpers without the mutex, since no other thread can reach the object yet.
StandinServer::Impl::Impl() {
    for (const char* m : kChatModels) {
        AddModelLocked(QString::fromLatin1(m), ModelKind::Chat);
    }
    for (const char* m : kEditModels) {
        AddModelLocked(QString::fromLatin1(m), ModelKind::ImageEdit);
    }
    for (const char* m : kVideoModels) {
        AddModelLocked(QString::fromLatin1(m), ModelKind::Video);
    }
    // Versions are found by the version in the request body, models by the name in the path, so
    // HandleCreate looks in one table or the other.
    versions.insert(kImageVersionA, {ModelKind::Image, "standin/image-a", kImageVersionA});
    versions.insert(kImageVersionB, {ModelKind::Image, "standin/image-b", kImageVersionB});
    versions.insert(kSampleSpeechVersion,
                    {ModelKind::SampleSpeech, "standin/sample-voice", kSampleSpeechVersion});
    versions.insert(kCloningSpeechVersion,
                    {ModelKind::CloningSpeech, "standin/voice-clone", kCloningSpeechVersion});
    versions.insert(kChatVersion, {ModelKind::Chat, "standin/chat", kChatVersion});
    AddCatalogModelsLocked();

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
        // A file that cannot be opened is skipped, so media has no entry for its ending.
        if (f.open(QIODevice::ReadOnly)) {
            media.insert(QString::fromLatin1(ext), f.readAll());
        }
    }
}

void StandinServer::Impl::AddModelLocked(const QString& model, ModelKind kind) {
    models.insert(model, {kind, model, ModelVersionFor(model)});
}

QString StandinServer::Impl::BaseUrlLocked() const {
    // A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart
    // from the one before the port.
    const QString h = host.contains(':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3")
        .arg(scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"), h)
        .arg(port);
}

void StandinServer::Impl::Record(const httplib::Request& req) {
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

// Handles both form routes. The request is kept twice: raw in requests through Recorded, and here
// with its fields decoded.
void StandinServer::Impl::HandleMaker(const httplib::Request& req, httplib::Response& res,
                                      Route route) {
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
            // Presence decides, not content: an empty body that was set is sent as such.
            answer = *checkAnswer;
        } else {
            answer = CheckAnswer(QStringLiteral(LARKSPAN_STANDIN_APP_VERSION),
                                 BaseUrlLocked() + QStringLiteral("/download/"));
        }
    }
    DeliverBytes(res, 200, "text/html; charset=UTF-8", answer, fault);
}

// Wraps a handler so that every request is recorded before it is answered.
httplib::Server::Handler StandinServer::Impl::Recorded(
    std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    // handler is captured by value because the returned function outlives this call.
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        handler(req, res);
    };
}

QString StandinServer::Impl::Match(const httplib::Request& req, size_t i) {
    return QString::fromStdString(req.matches[i].str());
}

// Creates, configures and binds a server on `port` (0: any). Called without the lock.
bool StandinServer::Impl::Listen(int wantedPort) {
    std::unique_ptr<httplib::Server> s;
    if (scheme == Scheme::Https) {
        const std::string cert = (certDir + QStringLiteral("/server.pem")).toStdString();
        const std::string key = (certDir + QStringLiteral("/server.key")).toStdString();
        s = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        s = std::make_unique<httplib::Server>();
    }
    if (!s->is_valid()) {
        lastError = QStringLiteral("the certificate or key in %1 could not be loaded").arg(certDir);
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
        // Lets a later Listen take the same port at once while old connections linger, as
        // SetRefusing(false) needs.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    s->set_keep_alive_timeout(1);
    s->set_read_timeout(30);
    s->set_write_timeout(30);

    // httplib tries patterns in the order they are registered and takes the first that matches, so
    // narrow ones must precede wide ones.
    s->Post("/v1/predictions",
            Recorded([this](const auto& req, auto& res) { HandleCreate(req, res, QString()); }));
    s->Post(R"(/v1/models/([^/]+)/([^/]+)/predictions)",
            Recorded([this](const auto& req, auto& res) {
                HandleCreate(req, res, Match(req, 1) + QLatin1Char('/') + Match(req, 2));
            }));
    s->Get("/v1/predictions",
           Recorded([this](const auto& req, auto& res) { HandleList(req, res); }));
    s->Get(R"(/v1/predictions/([^/]+))", Recorded([this](const auto& req, auto& res) {
               HandleFetch(req, res, Match(req, 1), false);
           }));
    s->Post(R"(/v1/predictions/([^/]+)/cancel)", Recorded([this](const auto& req, auto& res) {
                HandleFetch(req, res, Match(req, 1), true);
            }));
    s->Post("/v1/files", Recorded([this](const auto& req, auto& res) { HandleUpload(req, res); }));
    s->Get(R"(/v1/files/([^/]+))",
           Recorded([this](const auto& req, auto& res) { HandleUploaded(res, Match(req, 1)); }));
    s->Get(R"(/v1/streams/([^/]+))", Recorded([this](const auto& req, auto& res) {
               HandleStream(req, res, Match(req, 1));
           }));
    // Must stand before the next route, whose pattern would also match and take "generated" for a
    // prediction id.
    s->Get(R"(/files/generated/(\d{1,15})\.bin)", Recorded([this](const auto& req, auto& res) {
               HandleGenerated(res, Match(req, 1).toLongLong());
           }));
    s->Get(R"(/files/([^/]+)/([^/]+))", Recorded([this](const auto& req, auto& res) {
               HandleFile(res, Match(req, 1), Match(req, 2));
           }));
    s->Get("/v1/search",
           Recorded([this](const auto& req, auto& res) { HandleSearch(req, res); }));
    s->Get(R"(/v1/models/([^/]+)/([^/]+))", Recorded([this](const auto& req, auto& res) {
               HandleModel(req, res, Match(req, 1), Match(req, 2));
           }));
    s->Get("/v1/collections", Recorded([this](const auto& req, auto& res) {
               HandleCollections(req, res, QString());
           }));
    s->Get(R"(/v1/collections/([^/]+))", Recorded([this](const auto& req, auto& res) {
               HandleCollections(req, res, Match(req, 1));
           }));
    s->Get(R"(/covers/([a-z0-9-]+)\.png)",
           Recorded([this](const auto&, auto& res) { HandleCover(res); }));
    s->Post("/php/check2.php",
            Recorded([this](const auto& req, auto& res) { HandleMaker(req, res, Route::Check); }));
    s->Post("/php/feedback.php", Recorded([this](const auto& req, auto& res) {
                HandleMaker(req, res, Route::Feedback);
            }));
    // Registered last, because it matches every path. Unknown paths are recorded too, but no
    // configured fault applies to them.
    auto notFound = Recorded([this](const auto&, auto& res) { DeliverProblem(res, 404, Fault{}); });
    s->Get(".*", notFound);
    s->Post(".*", notFound);

    const std::string h = host.toStdString();
    int bound = 0;
    // Port 0 lets the system choose. Either way bound ends up as the real port, or as zero or less
    // on failure.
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
        // A preceding Shut leaves stopping set, so it is cleared before the thread can accept a
        // request.
        std::lock_guard lock(mutex);
        stopping = false;
    }
    // The thread keeps a plain pointer, since s is moved into server while it runs. The object
    // itself stays where it is, and Shut joins the thread before deleting it.
    httplib::Server* raw = s.get();
    thread = std::thread([raw] { raw->listen_after_bind(); });
    // Waits for the server to run, for up to 5000 rounds of at least 1 ms, about five seconds, so
    // that a Shut right afterwards has something to stop.
    for (int i = 0; i < 5000 && !raw->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    server = std::move(s);
    port = bound;
    return true;
}

// Can be called when nothing runs. The order matters: set stopping and wake waiting handlers, stop
// the server, join the thread, then delete the server. The mutex is released before the join
// because handlers need it to finish, and holding it would deadlock.
void StandinServer::Impl::Shut() {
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

} // namespace larkspan::standin
