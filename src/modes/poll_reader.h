#pragma once

#include "modes/poll_state.h"

#include <QByteArray>
#include <QString>

namespace larkspan {

// Reads the polls of predictions one after the other, as ParsePoll does, and remembers
// the "output" array of the chat or image answer it read last. While a model writes,
// each poll brings the same array with a few more elements at its end: when the new
// body's array begins with the same bytes, those elements are not read and decoded
// again, so a tick costs in proportion to what is new (and to a comparison of bytes).
//
// The result is always exactly ParsePoll's. Skipping is safe because the JSON parser's
// reading of bytes it has read before, from the same state, cannot differ: whatever
// follows the skipped elements is read as usual, and a body that differs anywhere in
// them is read whole.
class PollReader {
public:
    PollState Read(const QString& raw, JobKind kind);

    // How many bytes of its body the last Read skipped as known.
    qsizetype SkippedBytes() const { return skipped_; }

    // What the last chat or image body's output array held up to a point after one of
    // its commas, for the next read to skip.
    struct KnownElements {
        QByteArray body;          // the UTF-8 body it was read from
        qsizetype arrayStart = 0; // where the array's elements begin (after its "[")
        qsizetype resumeAt = 0;   // just after the comma that ends the known elements
        QString text;             // the joined text of those elements
    };

private:
    KnownElements known_;
    qsizetype skipped_ = 0;
};

} // namespace larkspan
