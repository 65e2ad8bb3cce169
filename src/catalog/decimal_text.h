#pragma once

#include <QString>
#include <QStringView>

// Numbers as the text they are written with: checked, written the way JSON wants them,
// and compared exactly, never through a double.
namespace larkspan {

// The number a user typed as JSON number text: blanks around it and a leading "+" are
// dropped, leading zeros of the whole part too ("007" gives "7", ".5" gives "0.5");
// every other digit stays as typed ("3.50" stays "3.50"). Empty when it is no number;
// with `wholeOnly`, also when it has a fraction or an exponent.
QString NumberTextForJson(QStringView typed, bool wholeOnly);

// True when `text` is a whole number as JSON writes it: an optional "-" and digits,
// without leading zeros.
bool IsWholeNumberText(QStringView text);
// True when `text` is a whole number that fits in 64 bits, signed.
bool FitsInWholeNumberBox(QStringView text);

// Compares two JSON number texts by their exact values: -1, 0 or 1 ("1.50" equals
// "1.5e0", "-0" equals "0"). Both must be valid JSON numbers.
int CompareNumberTexts(QStringView a, QStringView b);

} // namespace larkspan
