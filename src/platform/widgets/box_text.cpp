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

} // namespace larkspan
