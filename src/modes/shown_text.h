#pragma once

#include <QString>

namespace larkspan {

// A text box lays out a line as a whole whenever it draws any of it, and builds a
// block for every line: one line of megabytes, or a million lines, held the window for
// minutes. ShownText gives the form of a text that the answer box can lay out in a
// few milliseconds, whatever the service sent; the text itself is kept apart.

// Lines longer than this many characters are shown in pieces of that length.
inline constexpr qsizetype kShownPieceSize = 8192;
// At most this many lines (pieces counted) are shown.
inline constexpr qsizetype kMaxShownLines = 50000;
inline const QString kTooManyLinesNote =
    QStringLiteral("[Shortened: the text has more than 50000 lines; only its beginning is shown.]");

// `text` as the answer box shows it: bounded by ShortenedForDisplay; every line longer
// than kShownPieceSize characters broken after each kShownPieceSize characters (never
// inside a surrogate pair) by a line break; and when that gives more than
// kMaxShownLines lines, only the first kMaxShownLines, then a line break and
// kTooManyLinesNote. Any other text stays exactly as it is.
//
// The form of a text that grew begins with the form of the text before it, so a
// growing answer can still be appended to the box.
QString ShownText(const QString& text);

// True for the characters that a text box's document turns into a line break of its
// own (a new block): LF, CR, U+2029 and the two frame markers U+FDD0 and U+FDD1.
bool IsBlockBreak(QChar c);

} // namespace larkspan
