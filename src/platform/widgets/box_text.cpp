#include "box_text.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace larkspan {

QString BoxText(const QPlainTextEdit* box) {
    // The raw text separates blocks with U+2029 and keeps a line break made inside a
    // block as U+2028; toPlainText() would also turn no-break spaces into blanks.
    const QString raw = box->document()->toRawText();
    QString text;
    text.reserve(raw.size() + raw.size() / 16);
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            text += QLatin1String("\r\n");
        else
            text += c;
    }
    return text;
}

QString BoxTextOf(const QString& text) {
    QString read;
    read.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            [[fallthrough]];
        case u'\n':
        case 0x2028:
        case 0x2029:
        case 0xFDD0:
        case 0xFDD1:
            read += QLatin1String("\r\n");
            break;
        default:
            read += c;
        }
    }
    return read;
}

} // namespace larkspan
