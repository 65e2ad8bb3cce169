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
// otherwise the bytes are in the system's code page. No byte is dropped: a byte
// that the code page does not define becomes the character of the same number.
QString DecodeDefault(const QByteArray& bytes);

// Decodes the bytes as UTF-8 (skipping a byte-order mark) when they are valid
// UTF-8, otherwise with DecodeDefault.
QString DecodeText(const QByteArray& bytes);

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
