/*
 * Makes a bounded text cheap to lay out in one pass that counts lines and line lengths, copying
 * whole runs of characters only where a line is cut.
 */
#include "modes/shown_text.h"

#include "modes/poll_state.h"

namespace larkspan {

bool IsBlockBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

QString ShownText(const QString& text) {
    const QString bounded = ShortenedForDisplay(text);
    const qsizetype size = bounded.size();
    QString shown;
    shown.reserve(size + size / kShownPieceSize + 1);
    qsizetype lines = 1;
    qsizetype lineLength = 0;
    qsizetype runStart = 0; // the characters from here on are still to be copied
    bool cut = false;       // a line has been cut into pieces
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = bounded[i];
        const QChar before = i > 0 ? bounded[i - 1] : QChar();
        // The LF of a CR LF pair starts no line of its own: "a\r\nb" counts as two lines.
        const bool lineBreak = IsBlockBreak(c) && !(c == u'\n' && before == u'\r');
        // The cut comes before the character that would exceed the size: 20000 characters give
        // pieces of 8192, 8192 and 3616, while exactly 8192 stay whole.
        const bool piece = !IsBlockBreak(c) && lineLength >= kShownPieceSize &&
                           !(c.isLowSurrogate() && before.isHighSurrogate());
        if (lineBreak || piece) {
            shown.append(QStringView(bounded).mid(runStart, i - runStart));
            runStart = i;
            if (++lines > kMaxShownLines)
                return shown + QStringLiteral("\r\n") + kTooManyLinesNote;
            lineLength = 0;
            if (piece) {
                shown += u'\n';
                cut = true;
            }
        }
        if (!IsBlockBreak(c))
            ++lineLength;
    }
    if (!cut)
        return bounded;
    shown.append(QStringView(bounded).mid(runStart));
    return shown;
}

} // namespace larkspan
