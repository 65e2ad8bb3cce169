#pragma once

#include <QString>

class QPlainTextEdit;

namespace larkspan {

// The whole text of a multi-line box as the program reads it: its lines separated by
// CR LF (line breaks made with Shift+Enter included), every other character exactly as
// the box holds it (no-break spaces stay no-break spaces).
QString BoxText(const QPlainTextEdit* box);

// What BoxText reads from a box that was given `text` by setPlainText, without a box:
// CR LF, and each CR, LF, U+2028, U+2029, U+FDD0 and U+FDD1 on its own, become CR LF.
QString BoxTextOf(const QString& text);

} // namespace larkspan
