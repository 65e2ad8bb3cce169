#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Decoding of text files that may not be UTF-8: a byte-order mark selects UTF-8 or
// UTF-16; bytes without one are UTF-8 when they are valid UTF-8 (DecodeText only),
// otherwise in the system's code page, through ICU. No byte of the text is ever lost
// or replaced by U+FFFD.

namespace larkspan {

// True when the bytes are valid UTF-8 (a leading byte-order mark is allowed).
bool IsValidUtf8(const QByteArray& bytes);

// Strict UTF-8 for files that must be UTF-8: one leading byte-order mark is skipped,
// and a byte sequence that is not UTF-8 (also one cut off at the end) gives nothing.
std::optional<QString> DecodeUtf8(const QByteArray& bytes);

// The default decoding: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE;
// otherwise the bytes are in the system's code page. Only that one mark is taken
// away: a U+FEFF after it is text. No byte is dropped: a byte that the code page
// does not define, a byte that is not part of valid UTF-8 after a UTF-8 mark, and
// the odd last byte of UTF-16 each become the character of the same number.
QString DecodeDefault(const QByteArray& bytes);

// Decodes the bytes as UTF-8 (skipping a byte-order mark) when they are valid
// UTF-8, otherwise with DecodeDefault.
QString DecodeText(const QByteArray& bytes);

// UTF-8 that is text through and through, such as a JSON string's value or a name read
// from a record: a U+FEFF at its start is a character of the text and stays (where
// QString::fromUtf8 would drop it). A sequence that is not UTF-8 becomes U+FFFD.
QString Utf8Content(const char* data, qsizetype size);
QString Utf8Content(const QByteArray& bytes);

// Decodes bytes in the named code page (an ICU converter name) without losing
// any byte; an unknown name decodes as Windows-1252.
QString DecodeCodePage(const QByteArray& bytes, const QByteArray& codePage);

// The code page used for text that is not UTF-8 and carries no byte-order mark:
// on Windows the ANSI code page; elsewhere the locale's character set, unless
// that is UTF-8 or plain ASCII, in which case Windows-1252.
QByteArray SystemCodePage();

// The code page chosen for a locale character set name (as nl_langinfo gives it).
QByteArray CodePageForLocaleCharset(const QByteArray& charset);

} // namespace larkspan
