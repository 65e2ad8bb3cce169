/*
 * Checks and compares numbers purely as text, so that no digit is lost to rounding. One pattern
 * splits a number into sign, whole part, fraction and exponent; NumberTextForJson puts the parts
 * together again for JSON, while ReadDecimal brings them to a normal form that CompareNumberTexts
 * can order.
 */
#include "catalog/decimal_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace larkspan {

namespace {

// A number as 0.<digits> x 10^point, the digits without leading or trailing zeros
// (none at all for zero).
struct Decimal {
    bool negative = false;
    QString digits;
    qint64 point = 0;
};

// Stops growing at kBound, so an exponent of any length cannot overflow: the bound times ten plus
// a digit still fits in 64 bits. A "+" is simply passed over.
qint64 SaturatedExponent(QStringView text) {
    constexpr qint64 kBound = 1'000'000'000'000'000;
    qint64 value = 0;
    bool negative = false;
    for (const QChar c : text) {
        if (c == u'-')
            negative = true;
        else if (c.isDigit())
            value = std::min(kBound, value * 10 + (c.unicode() - u'0'));
    }
    return negative ? -value : value;
}

const QRegularExpression& NumberPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    return pattern;
}

// "0.05" gives the digits "005" and point 1; dropping two leading zeros leaves "5" and point -1,
// that is 0.5 x 10^-1. "100" gives "1" and point 3.
Decimal ReadDecimal(QStringView text) {
    const QRegularExpressionMatch match = NumberPattern().match(text.toString());
    Decimal number;
    number.negative = match.capturedView(1) == u"-";
    const QStringView whole = match.capturedView(2);
    QString digits = whole.toString() + match.captured(3);
    number.point = qint64(whole.size()) + SaturatedExponent(match.capturedView(4));
    qsizetype leading = 0;
    while (leading < digits.size() && digits[leading] == u'0')
        ++leading;
    number.point -= leading;
    digits.remove(0, leading);
    while (!digits.isEmpty() && digits.back() == u'0')
        digits.chop(1);
    number.digits = digits;
    return number;
}

int CompareMagnitudes(const Decimal& a, const Decimal& b) {
    // Zero has to be settled first, because its point means nothing: "0e5" ends with point 5 and
    // no digits.
    if (a.digits.isEmpty() || b.digits.isEmpty())
        return a.digits.isEmpty() ? (b.digits.isEmpty() ? 0 : -1) : 1;
    if (a.point != b.point)
        return a.point < b.point ? -1 : 1;
    // With equal points, text order is number order: "15" sorts before "2" as 0.15 is below 0.2,
    // and a prefix such as "1" sorts before "15".
    const int order = a.digits.compare(b.digits);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

QString NumberTextForJson(QStringView typed, bool wholeOnly) {
    const QStringView text = typed.trimmed();
    const QRegularExpressionMatch match = NumberPattern().match(text.toString());
    if (!match.hasMatch())
        return {};
    QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    const bool hasPoint = text.contains(u'.');
    // The pattern also matches an empty text, "." and "5.", none of which JSON accepts.
    if ((whole.isEmpty() && fraction.isEmpty()) || (hasPoint && fraction.isEmpty()))
        return {};
    if (wholeOnly && (hasPoint || match.hasCaptured(4)))
        return {};
    // Keeps the last digit, so "000" becomes "0".
    while (whole.size() > 1 && whole.front() == u'0')
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    QString result = (match.capturedView(1) == u"-" ? QStringLiteral("-") : QString()) + whole;
    if (hasPoint)
        result += QLatin1Char('.') + fraction;
    if (match.hasCaptured(4))
        result += QLatin1Char('e') + match.captured(4);
    return result;
}

bool IsWholeNumberText(QStringView text) {
    static const QRegularExpression pattern(QStringLiteral("^-?(0|[1-9][0-9]*)$"));
    return pattern.match(text.toString()).hasMatch();
}

bool FitsInWholeNumberBox(QStringView text) {
    bool ok = false;
    (void)text.toLongLong(&ok);
    // The conversion checks the range only; the pattern turns away forms it would accept but JSON
    // does not, such as "+5" or "007".
    return ok && IsWholeNumberText(text);
}

int CompareNumberTexts(QStringView a, QStringView b) {
    const Decimal left = ReadDecimal(a);
    const Decimal right = ReadDecimal(b);
    // A zero loses its sign here, which makes "-0" equal to "0".
    const bool leftNegative = left.negative && !left.digits.isEmpty();
    const bool rightNegative = right.negative && !right.digits.isEmpty();
    if (leftNegative != rightNegative)
        return leftNegative ? -1 : 1;
    const int magnitude = CompareMagnitudes(left, right);
    // Between two negative numbers the larger magnitude is the smaller value, so the order is
    // turned round.
    return leftNegative ? -magnitude : magnitude;
}

} // namespace larkspan
