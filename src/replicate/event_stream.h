#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// One event of an event stream (text/event-stream): its type ("message" unless the
// stream named one), its data (the data lines joined with LF) and the last event id
// the stream had given when the event was dispatched.
struct StreamEvent {
    QString type;
    QString data;
    QString lastEventId;

    bool operator==(const StreamEvent&) const = default;
};

// Reads an event stream as the HTML standard's event-stream rules say, from bytes that
// arrive in pieces of any size: lines end in LF, CR LF or CR (also a CR at the end of
// one piece and the LF at the start of the next); a byte-order mark at the very start
// is skipped; lines that begin with ":" are comments; "field: value" or "field" alone
// (the value is then empty), one blank after the colon dropped; the fields "event",
// "data", "id" (ignored when it holds a NUL) and "retry" (only ASCII digits) are used,
// others ignored; a blank line dispatches the event, unless no data line came.
//
// The text is UTF-8; a line is decoded only once it is complete, so a character split
// between two pieces stays whole. Work is in proportion to the bytes fed.
class EventStreamReader {
public:
    // Reads `bytes` and appends the events they complete to `events`.
    void Feed(const char* bytes, qsizetype size, QList<StreamEvent>& events);
    QList<StreamEvent> Feed(const QByteArray& bytes);

    // The id given last ("id" field), which a reconnection sends as Last-Event-ID.
    QString LastEventId() const { return lastEventId_; }
    // The reconnection time the stream asked for ("retry"), in milliseconds.
    std::optional<qint64> RetryMs() const { return retryMs_; }

    // A new connection of the same stream: what the last one left unfinished (a line,
    // an event) is dropped, and a byte-order mark is skipped again; the last event id
    // and the reconnection time are kept.
    void Reconnected();

private:
    void Scan(const char* bytes, qsizetype size, QList<StreamEvent>& events);
    void ReadLine(QList<StreamEvent>& events);
    void Field(const QByteArray& name, const QByteArray& value);
    void Dispatch(QList<StreamEvent>& events);

    QByteArray line_;       // the line read so far
    bool afterCr_ = false;  // the last byte was a CR: an LF right after it is no new line
    qsizetype bomSeen_ = 0; // bytes of the byte-order mark matched so far at the start
    bool started_ = false;  // past the place where a byte-order mark may stand
    QByteArray type_;
    QByteArray data_;     // the data lines of the event, each followed by LF
    QByteArray idBuffer_; // the id given last, dispatched with the next event
    QString lastEventId_;
    std::optional<qint64> retryMs_;
};

} // namespace larkspan
