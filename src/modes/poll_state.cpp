#include "modes/poll_state.h"

#include "platform/text_decoding.h"
#include "replicate/text_tools.h"

#include <string_view>

namespace larkspan {
namespace {

// The text of the elements of an "output" array, joined. The pieces' UTF-8 bytes are
// collected and decoded together, which gives the same text as decoding each piece
// on its own as long as every piece is valid UTF-8 by itself; a piece that is not (a
// lone surrogate escape makes such bytes) is decoded on its own, so that its broken
// sequence cannot join with a neighbour's bytes.
class JoinedText {
public:
    void Append(const char* data, qsizetype size) {
        const QByteArrayView piece(data, size);
        if (piece.isValidUtf8()) {
            pending_.append(piece);
            return;
        }
        Flush();
        text_ += Utf8Content(data, size);
    }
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
};

// Reads the status and the joined "output" array of a prediction in one pass over its
// JSON, without building a document: the answer of a long chat arrives as tens of
// thousands of array elements, and each tick reads it whole.
//
// It reads what ParseJsonDocument followed by JsonTryGetText("status") and the array
// join would: the same parser settings accept the same texts, only the first member
// of each name counts (as FindMember finds it), and only the root object's members.
class StatusAndArrayReader
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StatusAndArrayReader> {
public:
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

private:
    enum class Slot { None, Status, Output };
    enum class Value { Null, Bool, Text };

    bool Scalar(Value kind, const char* text, qsizetype size) {
        if (depth_ == 1 && next_ == Slot::Status) {
            statusRead_ = true;
            if (kind == Value::Text)
                status_ = Utf8Content(text, size);
            else if (kind == Value::Bool)
                status_ = QString::fromLatin1(text, size);
        } else if (inOutput_ && depth_ == 2) {
            output_.Append(text, size);
        }
        next_ = Slot::None;
        return true;
    }
    bool Open(bool array) {
        if (depth_ == 0)
            rootIsObject_ = !array;
        else if (depth_ == 1 && next_ == Slot::Output && array)
            inOutput_ = true;
        next_ = Slot::None;
        ++depth_;
        return true;
    }
    bool Close() {
        if (--depth_ == 1)
            inOutput_ = false;
        return true;
    }

    int depth_ = 0; // containers open around the next value
    Slot next_ = Slot::None;
    bool rootIsObject_ = false;
    bool statusSeen_ = false;
    bool statusRead_ = false;
    bool outputSeen_ = false;
    bool inOutput_ = false; // inside the root's "output" array (at depth 2: its elements)
    QString status_;
    JoinedText output_;
};

PollState ReadStatusAndJoinedArray(const QString& raw) {
    const QByteArray utf8 = raw.toUtf8();
    StatusAndArrayReader handler;
    if (!ReadJson(utf8, handler))
        return PollState();
    return handler.Result();
}

QString MediaAddress(const rapidjson::Value& object) {
    QString text;
    if (JsonTryGetText(object, QStringLiteral("output"), text))
        return TrimText(text);
    const rapidjson::Value* output = nullptr;
    if (JsonTryGetObject(object, QStringLiteral("output"), output) &&
        JsonTryGetText(*output, QStringLiteral("audio_out"), text))
        return TrimText(text);
    return QString();
}

} // namespace

PollState ParsePoll(const QString& raw, JobKind kind) {
    if (kind == JobKind::Chat || kind == JobKind::Image)
        return ReadStatusAndJoinedArray(raw);
    PollState state;
    rapidjson::Document document;
    if (!ParseJsonDocument(raw, document) || !document.IsObject())
        return state;
    if (!JsonTryGetText(document, QStringLiteral("status"), state.status))
        return state;
    state.hasStatus = true;

    switch (kind) {
    case JobKind::Chat:
    case JobKind::Image:
        break; // read above
    case JobKind::ImageEdit: {
        QString text;
        JsonTryGetText(document, QStringLiteral("output"), text);
        state.output = TrimText(text);
        break;
    }
    case JobKind::Audio:
    case JobKind::Video:
        state.output = MediaAddress(document);
        break;
    }
    return state;
}

QString FailureText(const QString& raw) {
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size() && (raw[i + 1] == u'n' || raw[i + 1] == u'N')) {
            text += QChar(u'\r');
            ++i;
        } else {
            text += raw[i];
        }
    }
    return ShortenedForDisplay(JsonPrettyPrint(text));
}

QString ShortenedForDisplay(const QString& text) {
    if (text.size() <= kMaxShownTextSize)
        return text;
    qsizetype end = kMaxShownTextSize;
    if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        --end;
    return text.left(end) + QStringLiteral("\r\n") + kShortenedNote;
}

} // namespace larkspan
