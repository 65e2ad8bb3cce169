/*
 * Builds the bodies the server sends and decodes the forms it receives. A Payload pairs a size
 * with a `fill` function that computes any range of the body when asked, so a huge body need not
 * exist in memory. The JSON helpers write text directly, and DecodeForm splits a form body before
 * FormDecode resolves its escapes. Nothing here changes shared state after it is first set up, so
 * the functions need no lock.
 */
#include "standin_impl.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace larkspan::standin {
namespace {

// The bytes of the generated stream: byte i is i modulo 251.
const std::vector<char>& PatternBuffer() {
    static const std::vector<char> buffer = [] {
        // The 251 extra bytes let a copy of a full chunk start at any remainder from 0 to 250
        // without running past the end.
        std::vector<char> b(static_cast<size_t>(kChunkBytes + 251));
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<char>(i % 251);
        }
        return b;
    }();
    return buffer;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Form decoding: "+" is a blank, %XX a byte; a malformed escape stays as it is.
QString FormDecode(const QByteArray& text) {
    // Bytes are gathered first and read as UTF-8 at the end, because one character may span
    // several escapes: "%C3%A4" is two bytes but a single letter.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

Payload Payload::FromBytes(const QByteArray& bytes) {
    Payload p;
    p.size = bytes.size();
    // The lambda keeps its own QByteArray, so the payload may outlive the caller's. The range is
    // not checked: offset plus length must stay within `size`.
    p.fill = [bytes](qint64 offset, char* out, qint64 length) {
        std::memcpy(out, bytes.constData() + offset, static_cast<size_t>(length));
    };
    return p;
}

Payload GeneratedPayload(qint64 size) {
    Payload p;
    p.size = size;
    p.fill = [](qint64 offset, char* out, qint64 length) {
        const std::vector<char>& pattern = PatternBuffer();
        while (length > 0) {
            const qint64 n = std::min(length, kChunkBytes);
            // The start depends on the offset alone, so a byte is the same however the stream is
            // cut up: offset 1000 begins with 1000 % 251 = 247.
            std::memcpy(out, pattern.data() + offset % 251, static_cast<size_t>(n));
            out += n;
            offset += n;
            length -= n;
        }
    };
    return p;
}

Payload HugeJsonPayload(qint64 size) {
    static const QByteArray head = R"({"status": "processing", "pad": ")";
    static const QByteArray tail = R"("})";
    // Head and tail take 33 and 2 bytes, so a smaller request is raised to 35 and the JSON stays
    // whole. For 40, the padding fills bytes 33 to 37 and the tail starts at 38.
    size = std::max<qint64>(size, head.size() + tail.size());
    Payload p;
    p.size = size;
    p.fill = [size](qint64 offset, char* out, qint64 length) {
        for (qint64 i = 0; i < length; ++i) {
            const qint64 at = offset + i;
            if (at < head.size()) {
                out[i] = head[at];
            } else if (at >= size - tail.size()) {
                out[i] = tail[at - (size - tail.size())];
            } else {
                out[i] = 'x';
            }
        }
    };
    return p;
}

QByteArray JsonString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (char c : utf8) {
        // Unsigned, as a plain char may be negative for UTF-8 bytes from 0x80 up, which would then
        // be taken for control characters below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += QByteArray::number(u, 16).rightJustified(2, '0');
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray JsonArray(const QStringList& items) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ",";
        }
        out += JsonString(items[i]);
    }
    out += "]";
    return out;
}

QByteArray Problem(int status) {
    switch (status) {
    case 401:
        return R"({"title":"Unauthenticated","detail":"You did not pass a valid authentication token","status":401})";
    case 404:
        return R"({"detail":"The requested resource could not be found.","status":404})";
    case 429:
        return R"({"title":"Too many requests","detail":"Please wait before asking again.","status":429})";
    case 503:
        return R"({"title":"Service unavailable","detail":"The service is busy; try again later.","status":503})";
    case 422:
        // The longer raw-string delimiter is needed because the text itself holds a closing
        // parenthesis followed by a quote.
        return R"json({"title":"Invalid version or not permitted","detail":"The specified version does not exist (or perhaps you don't have permission to use it?)","status":422})json";
    default:
        // Any other status gets a minimal body, such as {"status":402}.
        return "{\"status\":" + QByteArray::number(status) + "}";
    }
}

QString NowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QList<QPair<QString, QString>> DecodeForm(const QByteArray& body) {
    QList<QPair<QString, QString>> fields;
    // Splitting an empty body would give one empty piece, and so a field without a name.
    if (body.isEmpty()) {
        return fields;
    }
    // Splitting comes before decoding, so escaped separators stay in the value: "a=1%262&b" gives
    // a = "1&2" and b with an empty value.
    for (const QByteArray& piece : body.split('&')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) {
            fields.append({FormDecode(piece), QString()});
        } else {
            fields.append({FormDecode(piece.left(eq)), FormDecode(piece.mid(eq + 1))});
        }
    }
    return fields;
}

// The version is derived from the name alone, so a model has the same one in every run: "dp-" and
// 32 hex digits.
QString ModelVersionFor(const QString& model) {
    return QStringLiteral("dp-") +
           QString::fromLatin1(
               QCryptographicHash::hash(model.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace larkspan::standin
