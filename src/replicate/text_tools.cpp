/*
 * Text helpers for lines, blanks and letter case, and for writing, laying out and reading JSON.
 * The string functions work on UTF-16 and return new text without changing their input.
 * JsonPrettyPrint only scans tokens and never validates, so it also takes broken JSON. The reading
 * side goes through rapidjson: ParseJsonDocument fills a document, and the JsonTryGet functions
 * then look up members of its objects, reporting a missing or unsuitable one by returning false.
 */
#include "replicate/text_tools.h"

#include "platform/text_decoding.h"

#include <algorithm>

namespace larkspan {
namespace {

// Takes in all control characters as well as the space, but not wider Unicode blanks such as
// U+00A0.
bool IsTrimmed(QChar c) {
    return c.unicode() <= 0x20;
}

bool IsJsonBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n';
}

// Ends a bare token such as a number or true. The quote counts too, so that in malformed text a
// string directly after a token still starts a token of its own.
bool IsJsonDelimiter(QChar c) {
    switch (c.unicode()) {
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u',':
    case u':':
    case u'"':
        return true;
    default:
        return IsJsonBlank(c);
    }
}

} // namespace

// Changes only A to Z, so the result has the same length and does not depend on the locale; "É"
// stays as it is.
QString AsciiLower(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return result;
}

// Breaks at CR, LF or CR LF, the pair counting as one break. "a\r\n\nb\n" gives "a", "" and "b";
// an empty text gives no lines at all.
QStringList SplitTextLines(const QString& text) {
    // A plain scan: a regular expression refuses text that is not valid UTF-16 (a lone
    // surrogate) and would leave it unsplit.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start)); // a final line break opens no further line
    return lines;
}

// A text of nothing but blanks ends with begin equal to end and gives an empty result.
QString TrimText(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

// Gives the inside of a JSON string; the surrounding quotes are the caller's to add. Characters
// from U+0020 up, other than the quote and the backslash, pass unchanged.
QString JsonEscape(const QString& text) {
    static const char16_t hex[] = u"0123456789abcdef";
    QString result;
    result.reserve(text.size() + text.size() / 8 + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\b':
            result += QLatin1String("\\b");
            break;
        case u'\t':
            result += QLatin1String("\\t");
            break;
        case u'\n':
            result += QLatin1String("\\n");
            break;
        case u'\f':
            result += QLatin1String("\\f");
            break;
        case u'\r':
            result += QLatin1String("\\r");
            break;
        case u'"':
            result += QLatin1String("\\\"");
            break;
        case u'\\':
            result += QLatin1String("\\\\");
            break;
        default:
            if (c.unicode() < 0x20) {
                // A raw control character is not allowed inside a JSON string.
                result += QLatin1String("\\u00");
                result += QChar(hex[c.unicode() >> 4]);
                result += QChar(hex[c.unicode() & 0xf]);
            } else {
                result += c;
            }
        }
    }
    return result;
}

QString JsonPrettyPrint(const QString& json) {
    // A token-by-token pass with a depth counter: the layout never recurses, so no depth
    // of nesting can exhaust the stack. Deep nesting makes the indentation grow with the
    // square of the depth, so past a generous size the text is shown as it came instead.
    const qsizetype limit = 16 * 1024 * 1024 + 8 * json.size();
    // The kind of token written last decides whether the next one starts a new line; blanks in the
    // input leave it unchanged. For {"a":[1,2]} the member name follows an Opener and gets a line,
    // the bracket follows a Colon and stays beside the name, and 1 and 2 each get a line indented
    // by two tabs.
    enum class Last { Nothing, Opener, Closer, Value, Comma, Colon };

    QString result;
    result.reserve(json.size() + json.size() / 2 + 16);
    qsizetype depth = 0;
    Last last = Last::Nothing;
    const auto newLine = [&] {
        result += QLatin1String("\r\n");
        result.resize(result.size() + depth, QLatin1Char('\t'));
    };

    const qsizetype size = json.size();
    qsizetype i = 0;
    while (i < size) {
        if (result.size() > limit)
            return TrimText(json);
        const QChar c = json[i];
        if (IsJsonBlank(c)) {
            ++i;
            continue;
        }
        switch (c.unicode()) {
        case u'}':
        case u']':
            // A closer without an opener must not take the depth below zero, since newLine adds
            // that many tabs to the size.
            if (depth > 0)
                --depth;
            // An empty object or array stays together as {} or [].
            if (last != Last::Opener)
                newLine();
            result += c;
            last = Last::Closer;
            ++i;
            continue;
        case u',':
            result += c;
            last = Last::Comma;
            ++i;
            continue;
        case u':':
            result += QLatin1String(": ");
            last = Last::Colon;
            ++i;
            continue;
        default:
            break;
        }

        // A value (or a member name) starts here.
        if (last != Last::Nothing && last != Last::Colon)
            newLine();
        if (c == u'{' || c == u'[') {
            result += c;
            ++depth;
            last = Last::Opener;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        if (c == u'"') {
            // Copied as it stands, escapes and raw control characters included.
            while (end < size && json[end] != u'"')
                end += json[end] == u'\\' ? 2 : 1;
            // Steps over the closing quote. In an unterminated string a final backslash can carry
            // end past the text, so it is held to size.
            end = std::min(end + 1, size);
        } else {
            while (end < size && !IsJsonDelimiter(json[end]))
                ++end;
        }
        result += QStringView(json).mid(i, end - i);
        last = Last::Value;
        i = end;
    }
    // The test in the loop runs before each token, so the output of the last one is still
    // unchecked here.
    if (result.size() > limit)
        return TrimText(json);
    return TrimText(result);
}

// Parse copies the strings into the document, so the UTF-8 buffer may go when this returns. When
// the result is false, the document holds nothing to read.
bool ParseJsonDocument(const QString& json, rapidjson::Document& document) {
    const QByteArray utf8 = json.toUtf8();
    document.Parse<kJsonParseFlags>(utf8.constData(), static_cast<size_t>(utf8.size()));
    return !document.HasParseError();
}

// The length is passed along because a JSON string can contain U+0000, which would otherwise cut
// it short.
QString JsonStringText(const rapidjson::Value& value) {
    if (!value.IsString())
        return {};
    // A U+FEFF at the start of a string is part of it.
    return Utf8Content(value.GetString(), static_cast<qsizetype>(value.GetStringLength()));
}

// Gives a scalar member as text. A null member counts as found and gives an empty text, while a
// missing member, an object or an array gives false, so the return value is what tells the two
// apart.
bool JsonTryGetText(const rapidjson::Value& object, const QString& name, QString& text) {
    text.clear();
    if (!object.IsObject())
        return false;
    const QByteArray key = name.toUtf8();
    // StringRef does not copy: key has to live as long as keyValue is used.
    const rapidjson::Value keyValue(
        rapidjson::StringRef(key.constData(), static_cast<rapidjson::SizeType>(key.size())));
    const auto member = object.FindMember(keyValue);
    if (member == object.MemberEnd())
        return false;
    const rapidjson::Value& value = member->value;
    if (value.IsString()) {
        text = JsonStringText(value);
    } else if (value.IsBool()) {
        text = value.GetBool() ? QStringLiteral("true") : QStringLiteral("false");
    } else if (value.IsNull()) {
        // an empty text
    } else if (value.IsInt64()) {
        // Numbers only reach here from a document parsed without keeping their text.
        text = QString::number(value.GetInt64());
    } else if (value.IsUint64()) {
        // Reached only by whole numbers above the signed range, such as 9223372036854775808.
        text = QString::number(value.GetUint64());
    } else if (value.IsNumber()) {
        // Seventeen significant digits are enough to read the same double back, at the price of
        // showing 0.1 as 0.10000000000000001.
        text = QString::number(value.GetDouble(), 'g', 17);
    } else {
        return false;
    }
    return true;
}

// On success `member` points into the document that holds `object`, so it is usable only while
// that document lives and is not changed. It is null whenever the result is false, including when
// the member is there but is null or an array.
bool JsonTryGetObject(const rapidjson::Value& object, const QString& name,
                      const rapidjson::Value*& member) {
    member = nullptr;
    if (!object.IsObject())
        return false;
    const QByteArray key = name.toUtf8();
    const rapidjson::Value keyValue(
        rapidjson::StringRef(key.constData(), static_cast<rapidjson::SizeType>(key.size())));
    const auto found = object.FindMember(keyValue);
    if (found == object.MemberEnd() || !found->value.IsObject())
        return false;
    member = &found->value;
    return true;
}

} // namespace larkspan
