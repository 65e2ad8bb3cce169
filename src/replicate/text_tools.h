#pragma once

#include <QString>
#include <QStringList>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

// Text and JSON tools of the prediction client and of the code that reads its results.
namespace larkspan {

// Cuts every character from U+0000 to U+0020 (blank and ASCII controls) from both ends.
// Other blanks, such as U+00A0, stay.
QString TrimText(const QString& text);

// The lines of a text whose lines end with CR LF, LF or CR. A break at the very end
// opens no further line, so an empty text has no lines.
QStringList SplitTextLines(const QString& text);

// Lower-cases the ASCII letters A to Z only; every other character stays as it is.
QString AsciiLower(const QString& text);

// Makes text fit between the quotation marks of a JSON string: backspace, tab, line feed,
// form feed, carriage return, quotation mark and backslash get their short escapes, every
// other character below U+0020 becomes \u00xx; everything else is copied unchanged.
QString JsonEscape(const QString& text);

// Lays JSON text out for reading: one member or element per line, CR LF line breaks, one
// tab per level of nesting, "name": value. Strings, numbers and literals are copied exactly
// as they stand. Never fails: text that is not JSON is laid out token by token as far as
// that makes sense, and the result is trimmed.
QString JsonPrettyPrint(const QString& json);

// Parses JSON text into `document`, keeping every number as the text it was written with
// (a number reads as a string in the DOM). Iterative, so no depth of nesting can exhaust
// the stack. Returns false when the text is not one valid JSON document.
bool ParseJsonDocument(const QString& json, rapidjson::Document& document);

// The parser settings of ParseJsonDocument.
inline constexpr unsigned kJsonParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// Reads UTF-8 JSON text event by event into a RapidJSON handler whose every call
// returns true, with the settings and the input stream of ParseJsonDocument: it
// accepts exactly the texts that ParseJsonDocument accepts, without building a
// document. Returns false when the text is not one valid JSON document.
template <typename Handler> bool ReadJson(rapidjson::MemoryStream& bytes, Handler& handler) {
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
    rapidjson::Reader reader;
    return !reader.Parse<kJsonParseFlags>(input, handler).IsError();
}

// Reads member `name` of `object` as text: a string gives its text, a number the text it
// was written with, true/false "true"/"false", null an empty text. Returns false (with an
// empty text) when `object` is not an object, the member is missing, or it is an object
// or an array.
bool JsonTryGetText(const rapidjson::Value& object, const QString& name, QString& text);

// Points `member` at member `name` of `object` when that member is an object; otherwise
// returns false and sets `member` to null.
bool JsonTryGetObject(const rapidjson::Value& object, const QString& name,
                      const rapidjson::Value*& member);

// The text of a string (or of a number kept as text) value; empty for any other kind.
QString JsonStringText(const rapidjson::Value& value);

} // namespace larkspan
