#include "modes/poll_reader.h"

#include "platform/text_decoding.h"
#include "replicate/text_tools.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace larkspan {
namespace {

// The number of UTF-16 units that valid UTF-8 decodes to: one per character, two for
// a character beyond U+FFFF.
qsizetype Utf16Size(QByteArrayView utf8) {
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

// The text of the elements of an "output" array, joined. The pieces' UTF-8 bytes are
// collected and decoded together: one decoding instead of one per piece. That gives
// the same text as decoding each piece on its own as long as every piece is valid
// UTF-8 by itself. Text that came to us as a QString always is, but for lone surrogate
// escapes, whose bytes decode alike either way; a piece that is not valid is still
// decoded on its own, so that a broken sequence can never join with its neighbour's.
class JoinedText {
public:
    // Starts from the text of elements read before.
    void Begin(QString text) {
        pending_.clear();
        size_ = text.size();
        text_ = std::move(text);
    }
    void Append(const char* data, qsizetype size) {
        const QByteArrayView piece(data, size);
        if (piece.isValidUtf8()) {
            pending_.append(piece);
            size_ += Utf16Size(piece);
            return;
        }
        Flush();
        const QString decoded = Utf8Content(data, size);
        text_ += decoded;
        size_ += decoded.size();
    }
    // The size of the joined text so far, in UTF-16 units.
    qsizetype Size() const { return size_; }
    QString Take() {
        Flush();
        return std::move(text_);
    }

private:
    void Flush() {
        if (pending_.isEmpty())
            return;
        text_ += Utf8Content(pending_);
        pending_.clear();
    }

    QByteArray pending_;
    QString text_;
    qsizetype size_ = 0;
};

bool IsJsonSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

qsizetype SkipSpace(QByteArrayView bytes, qsizetype at) {
    while (at < bytes.size() && IsJsonSpace(bytes[at]))
        ++at;
    return at;
}

// A point of the array to resume reading at: just after a comma, with the size of
// the text joined before it.
struct ResumePoint {
    qsizetype at = 0;
    qsizetype textSize = 0;
};

// Reads the status and the joined "output" array of a prediction in one pass over its
// JSON, without building a document: the answer of a long chat arrives as tens of
// thousands of array elements.
//
// It reads what ParseJsonDocument followed by JsonTryGetText("status") and the array
// join would: the same parser settings accept the same texts, only the first member
// of each name counts (as FindMember finds it), and only the root object's members.
class StatusAndArrayReader
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StatusAndArrayReader> {
public:
    StatusAndArrayReader(rapidjson::MemoryStream& stream, const PollReader::KnownElements* known)
        : stream_(stream), known_(known) {}

    bool Null() { return Scalar(Value::Null, "null", 4); }
    bool Bool(bool b) {
        return b ? Scalar(Value::Bool, "true", 4) : Scalar(Value::Bool, "false", 5);
    }
    bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
        return Scalar(Value::Text, text, size);
    }
    bool String(const char* text, rapidjson::SizeType size, bool) {
        return Scalar(Value::Text, text, size);
    }
    bool Key(const char* name, rapidjson::SizeType size, bool) {
        next_ = Slot::None;
        if (depth_ != 1)
            return true;
        const std::string_view key(name, size);
        if (key == "status" && !statusSeen_) {
            statusSeen_ = true;
            next_ = Slot::Status;
        } else if (key == "output" && !outputSeen_) {
            outputSeen_ = true;
            next_ = Slot::Output;
        }
        return true;
    }
    bool StartObject() { return Open(false); }
    bool StartArray() { return Open(true); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    // The result once the whole text has been read without error.
    PollState Result() {
        PollState state;
        if (!rootIsObject_ || !statusRead_)
            return state;
        state.hasStatus = true;
        state.status = std::move(status_);
        state.output = output_.Take();
        return state;
    }

    // What the next read may skip, once the whole text has been read without error
    // and `output` is the joined text; nothing when the array ended before a comma.
    std::optional<PollReader::KnownElements> Known(const QByteArray& body,
                                                   const QString& output) const {
        if (!resumePoint_)
            return std::nullopt;
        return PollReader::KnownElements{body, arrayStart_, resumePoint_->at,
                                         output.left(resumePoint_->textSize)};
    }

    // How many bytes SkipKnownElements skipped.
    qsizetype Skipped() const { return skipped_; }

private:
    enum class Slot { None, Status, Output };
    enum class Value { Null, Bool, Text };

    QByteArrayView Body() const {
        return QByteArrayView(stream_.begin_, static_cast<qsizetype>(stream_.size_));
    }
    qsizetype Position() const { return static_cast<qsizetype>(stream_.Tell()); }

    bool Scalar(Value kind, const char* text, qsizetype size) {
        if (depth_ == 1 && next_ == Slot::Status) {
            statusRead_ = true;
            if (kind == Value::Text)
                status_ = Utf8Content(text, size);
            else if (kind == Value::Bool)
                status_ = QString::fromLatin1(text, size);
        } else if (inOutput_ && depth_ == 2) {
            output_.Append(text, size);
            ElementEnded(Position());
        }
        next_ = Slot::None;
        return true;
    }
    // Called before the parser takes the "[" or "{".
    bool Open(bool array) {
        if (depth_ == 0) {
            rootIsObject_ = !array;
        } else if (depth_ == 1 && next_ == Slot::Output && array) {
            inOutput_ = true;
            arrayStart_ = Position() + 1;
            SkipKnownElements();
        }
        next_ = Slot::None;
        ++depth_;
        return true;
    }
    // Called before the parser takes the "]" or "}".
    bool Close() {
        --depth_;
        if (inOutput_ && depth_ == 2)
            ElementEnded(Position() + 1);
        else if (depth_ == 1)
            inOutput_ = false;
        return true;
    }

    // An element of the output array ends at `end`. The one before it, if any, was
    // followed by a comma: the point after that comma is a place to resume at.
    void ElementEnded(qsizetype end) {
        if (lastEnd_ >= 0) {
            const QByteArrayView body = Body();
            const qsizetype comma = SkipSpace(body, lastEnd_);
            if (comma < body.size() && body[comma] == ',')
                resumePoint_ = ResumePoint{comma + 1, lastTextSize_};
        }
        lastEnd_ = end;
        lastTextSize_ = output_.Size();
    }

    // When this array begins with the bytes of the known elements, moves the parser
    // past them and starts from their text. The parser then stands where it stood
    // after "[", expecting an element, where it would stand after the comma: the two
    // differ only in taking a "]" at once, which is therefore not skipped to.
    void SkipKnownElements() {
        if (!known_ || known_->resumeAt <= known_->arrayStart)
            return;
        const QByteArrayView body = Body();
        const qsizetype length = known_->resumeAt - known_->arrayStart;
        const qsizetype resumeAt = arrayStart_ + length;
        if (resumeAt > body.size() ||
            std::memcmp(body.data() + arrayStart_, known_->body.constData() + known_->arrayStart,
                        static_cast<size_t>(length)) != 0)
            return;
        const qsizetype next = SkipSpace(body, resumeAt);
        if (next < body.size() && body[next] == ']')
            return;
        // The parser takes the "[" after this call: it takes the skipped comma instead.
        stream_.src_ = stream_.begin_ + resumeAt - 1;
        output_.Begin(known_->text);
        resumePoint_ = ResumePoint{resumeAt, known_->text.size()};
        skipped_ = length;
    }

    rapidjson::MemoryStream& stream_;
    const PollReader::KnownElements* known_;
    int depth_ = 0; // containers open around the next value
    Slot next_ = Slot::None;
    bool rootIsObject_ = false;
    bool statusSeen_ = false;
    bool statusRead_ = false;
    bool outputSeen_ = false;
    bool inOutput_ = false; // inside the root's "output" array (at depth 2: its elements)
    QString status_;
    JoinedText output_;
    qsizetype arrayStart_ = 0;
    qsizetype lastEnd_ = -1; // where the output's last element read so far ends
    qsizetype lastTextSize_ = 0;
    std::optional<ResumePoint> resumePoint_;
    qsizetype skipped_ = 0;
};

} // namespace

PollState PollReader::Read(const QString& raw, JobKind kind) {
    if (kind != JobKind::Chat && kind != JobKind::Image)
        return ParsePoll(raw, kind);
    const QByteArray utf8 = raw.toUtf8();
    rapidjson::MemoryStream stream(utf8.constData(), static_cast<size_t>(utf8.size()));
    StatusAndArrayReader handler(stream, known_.body.isEmpty() ? nullptr : &known_);
    const bool read = ReadJson(stream, handler);
    skipped_ = handler.Skipped();
    if (!read) {
        known_ = KnownElements();
        return PollState();
    }
    PollState state = handler.Result();
    known_ = state.hasStatus ? handler.Known(utf8, state.output).value_or(KnownElements())
                             : KnownElements();
    return state;
}

} // namespace larkspan
