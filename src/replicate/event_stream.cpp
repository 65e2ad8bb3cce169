/*
 * Turns bytes that arrive in arbitrary pieces into finished events. Feed first settles whether a
 * byte-order mark opens the stream; Scan then cuts the text into lines, ReadLine splits each into
 * name and value, Field stores the value, and a blank line makes Dispatch append the event. What a
 * piece leaves unfinished waits in the members, so pieces must be fed in order, with Reconnected
 * called before the first piece of a new connection.
 */
#include "replicate/event_stream.h"

#include <limits>

namespace larkspan {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr qsizetype kByteOrderMarkSize = 3;

bool IsAsciiDigits(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The first CR or LF at or after `from`, or `size`.
qsizetype LineEnd(const char* bytes, qsizetype from, qsizetype size) {
    for (qsizetype i = from; i < size; ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n')
            return i;
    return size;
}

} // namespace

QList<StreamEvent> EventStreamReader::Feed(const QByteArray& bytes) {
    QList<StreamEvent> events;
    Feed(bytes.constData(), bytes.size(), events);
    return events;
}

void EventStreamReader::Feed(const char* bytes, qsizetype size, QList<StreamEvent>& events) {
    qsizetype at = 0;
    if (!started_) {
        // The mark may itself arrive in pieces: what matches its beginning waits.
        while (at < size && bomSeen_ < kByteOrderMarkSize &&
               bytes[at] == kByteOrderMark[bomSeen_]) {
            ++bomSeen_;
            ++at;
        }
        if (bomSeen_ < kByteOrderMarkSize && at == size)
            return;
        // After EF BB and then "d", bomSeen_ is 2: those two held bytes are scanned first, then
        // the text from "d" on.
        started_ = true;
        // Bytes that only began like the mark are text.
        if (bomSeen_ < kByteOrderMarkSize)
            Scan(kByteOrderMark, bomSeen_, events);
    }
    Scan(bytes + at, size - at, events);
}

void EventStreamReader::Scan(const char* bytes, qsizetype size, QList<StreamEvent>& events) {
    qsizetype at = 0;
    while (at < size) {
        if (afterCr_) {
            afterCr_ = false;
            if (bytes[at] == '\n') {
                ++at; // the LF of a CR LF that a piece's end split
                continue;
            }
        }
        const qsizetype end = LineEnd(bytes, at, size);
        line_.append(bytes + at, end - at);
        // No line end yet: the part waits in line_ for the next piece, so "da" and then "ta: x"
        // with its LF are read as one line.
        if (end == size)
            return;
        afterCr_ = bytes[end] == '\r';
        ReadLine(events);
        line_.clear();
        at = end + 1;
    }
}

void EventStreamReader::ReadLine(QList<StreamEvent>& events) {
    if (line_.isEmpty()) {
        Dispatch(events);
        return;
    }
    if (line_.startsWith(':'))
        return; // a comment
    const qsizetype colon = line_.indexOf(':');
    if (colon < 0) {
        Field(line_, QByteArray());
        return;
    }
    qsizetype valueStart = colon + 1;
    if (valueStart < line_.size() && line_[valueStart] == ' ')
        ++valueStart;
    Field(line_.left(colon), line_.mid(valueStart));
}

void EventStreamReader::Field(const QByteArray& name, const QByteArray& value) {
    if (name == "event") {
        type_ = value;
    } else if (name == "data") {
        data_ += value;
        data_ += '\n';
    } else if (name == "id") {
        if (!value.contains('\0'))
            idBuffer_ = value;
    } else if (name == "retry") {
        if (IsAsciiDigits(value)) {
            bool ok = false;
            const qint64 ms = value.toLongLong(&ok);
            // Too many digits for 64 bits: the largest storable time is kept instead.
            retryMs_ = ok ? ms : std::numeric_limits<qint64>::max();
        }
    }
}

void EventStreamReader::Dispatch(QList<StreamEvent>& events) {
    // Taken over even when no data came, so a block with just an id still moves the last event id.
    // The buffer is not cleared: later events without an id carry the same one.
    lastEventId_ = QString::fromUtf8(idBuffer_);
    // A bare "data" line has left one LF here, so it still gives an event, with empty data.
    if (data_.isEmpty()) {
        type_.clear();
        return;
    }
    data_.chop(1); // the LF after the last data line
    StreamEvent event;
    event.type = type_.isEmpty() ? QStringLiteral("message") : QString::fromUtf8(type_);
    event.data = QString::fromUtf8(data_);
    event.lastEventId = lastEventId_;
    events.append(std::move(event));
    type_.clear();
    data_.clear();
}

void EventStreamReader::Reconnected() {
    line_.clear();
    afterCr_ = false;
    bomSeen_ = 0;
    started_ = false;
    type_.clear();
    data_.clear();
    // An id read but not yet dispatched is dropped with its event and cannot reach the next
    // connection's events.
    idBuffer_ = lastEventId_.toUtf8();
}

} // namespace larkspan
