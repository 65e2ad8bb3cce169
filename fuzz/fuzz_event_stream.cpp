// The event-stream reader over any bytes: the same bytes give the same events however
// they are split into pieces. The first bytes of the input choose the split points.
#include "fuzz_support.h"

#include "replicate/event_stream.h"

using namespace larkspan;
using namespace larkspan::fuzz;

namespace {

// Feeds `stream` in pieces whose sizes come from `sizes` in turn (0 to 16 bytes; an
// empty piece too); with no sizes, byte by byte.
QList<StreamEvent> ReadInPieces(const QByteArray& stream, const QByteArray& sizes,
                                EventStreamReader& reader) {
    QList<StreamEvent> events;
    qsizetype at = 0;
    for (qsizetype i = 0; at < stream.size(); ++i) {
        qsizetype size = sizes.isEmpty() ? 1 : qsizetype(quint8(sizes[i % sizes.size()]) % 17);
        if (i > 4 * stream.size() + 64)
            size = stream.size() - at; // sizes of only zeros never end the stream
        const qsizetype piece = std::min(size, stream.size() - at);
        reader.Feed(stream.constData() + at, piece, events);
        at += piece;
    }
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = Bytes(data, size);
    // The first byte says how many of the following bytes are piece sizes.
    const qsizetype count =
        input.isEmpty() ? 0 : std::min<qsizetype>(quint8(input[0]) % 16, input.size() - 1);
    const QByteArray sizes = input.mid(1, count);
    const QByteArray stream = input.mid(1 + count);

    EventStreamReader whole;
    const QList<StreamEvent> expected = whole.Feed(stream);
    EventStreamReader pieces;
    Check(ReadInPieces(stream, sizes, pieces) == expected, "pieces give the events of the whole");
    EventStreamReader bytes;
    Check(ReadInPieces(stream, QByteArray(), bytes) == expected,
          "byte by byte gives the events of the whole");
    Check(pieces.LastEventId() == whole.LastEventId() && bytes.RetryMs() == whole.RetryMs(),
          "the last id and the retry time do not depend on the pieces");
    for (const StreamEvent& event : expected)
        Check(!event.type.isEmpty() && !event.lastEventId.contains(QChar(0)),
              "an event has a type and an id without NUL");
    return 0;
}
