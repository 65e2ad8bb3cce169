#pragma once

#include "replicate/http_transport.h"
#include "replicate/stream_request.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

class QTimer;

namespace larkspan {

// The "urls.stream" address of a created prediction's JSON; empty when it has none.
QString StreamAddressOf(const QString& predictionJson);

// What the answer box shows while a streamed answer and the polls both report it: the
// streamed text when it begins with the polled output (the stream is ahead), the polled
// output otherwise (the poll is ahead, or the two disagree: the polls are the truth).
QString AnswerToShow(const QString& streamed, const QString& polled);

// Follows the answer stream of one prediction (its "urls.stream") on a worker thread of
// its own, never through the window's waiting transport: the window's thread only gets
// the text, at most about 30 times a second.
//
// The stream's "output" events are the answer's next pieces; "error" and "done" end it;
// "logs" and other events are ignored. A stream that cannot be opened, that the server
// refuses, that stays silent for the silence limit or grows past the size limit ends
// quietly. One that drops after it was opened is opened again, once, with
// Last-Event-ID, when it had given an id (after the "retry" wait it asked for, at most
// kMaxRetryWaitMs). Whatever ends it, the prediction's polls carry on without it.
class AnswerStream : public QObject {
    Q_OBJECT
public:
    // Text that arrives within this time of the last refresh waits for the next one;
    // the first piece after a longer pause is handed on at once.
    static constexpr int kRefreshMs = 33;
    static constexpr qint64 kMaxRetryWaitMs = 3000;

    struct Limits {
        int silenceMs = kStreamSilenceMs;
        qint64 maxBytes = kMaxStreamBytes;
    };

    // `transport` runs each connection on the stream's own thread; it must outlive this
    // object and allow calls from any thread.
    explicit AnswerStream(HttpTransport& transport, QObject* parent = nullptr);
    ~AnswerStream() override; // Shut()

    // Opens the stream at `url` for the prediction `jobId`, ending the one followed so
    // far. `apiBase` and `tokenDomains` decide whether `token` goes with it
    // (StreamMayCarryToken). An address that may not be opened (StreamAddressProblem)
    // starts nothing and returns false.
    bool Start(const QString& jobId, const QString& url, const QString& token,
               const QString& apiBase, const QStringList& tokenDomains);
    // Ends the stream followed now, if any, without waiting for its thread: nothing more
    // of it arrives, and `ended` is not emitted for it.
    void Stop();
    // Stop(), and waits until every stream thread has ended (the window closes).
    void Shut();

    // True from Start until the stream has ended or been stopped.
    bool IsOpen() const { return run_ != nullptr; }
    // The prediction of the stream started last (also after it ended).
    QString JobId() const { return jobId_; }

    // Limits of the streams started from now on (tests make them small).
    void SetLimits(const Limits& limits) { limits_ = limits; }

    struct Run; // one stream, shared with its thread

signals:
    // The answer's text that arrived since the last report, in order.
    void textArrived(const QString& piece);
    // The stream ended by itself (done, error, a drop, silence, too large, refused);
    // after its last textArrived.
    void ended();

private:
    void Arrived(const std::shared_ptr<Run>& run);
    void Deliver();
    void Finished(const std::shared_ptr<Run>& run);
    // Joins the threads whose streams have ended.
    void Reap();

    HttpTransport& transport_;
    Limits limits_;
    QString jobId_;
    std::shared_ptr<Run> run_;
    std::vector<std::pair<std::thread, std::shared_ptr<Run>>> threads_;
    QTimer* refresh_;
    QElapsedTimer lastRefresh_;
};

} // namespace larkspan
