#pragma once

#include <QString>

class QPlainTextEdit;

namespace larkspan {

// The whole text of a multi-line box as the program reads it: its lines separated by
// CR LF (line breaks made with Shift+Enter included), every other character exactly as
// the box holds it (no-break spaces stay no-break spaces).
QString BoxText(const QPlainTextEdit* box);

} // namespace larkspan
