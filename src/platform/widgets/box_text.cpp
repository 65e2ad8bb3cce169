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

namespace {

bool IsLineBreakOfBox(QChar character) {
    const char16_t c = character.unicode();
    return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

} // namespace

QString BoxTextOf(const QString& text) {
    // Copied a run at a time, and not at all without a line break: an answer can be
    // tens of megabytes on one line.
    const QChar* characters = text.constData();
    const qsizetype size = text.size();
    qsizetype first = 0;
    while (first < size && !IsLineBreakOfBox(characters[first]))
        ++first;
    if (first == size)
        return text;
    QString read;
    read.reserve(size + size / 16);
    qsizetype runStart = 0;
    for (qsizetype i = first; i < size; ++i) {
        if (!IsLineBreakOfBox(characters[i]))
            continue;
        read.append(QStringView(characters + runStart, i - runStart));
        read += QLatin1String("\r\n");
        if (characters[i] == u'\r' && i + 1 < size && characters[i + 1] == u'\n')
            ++i;
        runStart = i + 1;
    }
    read.append(QStringView(characters + runStart, size - runStart));
    return read;
}

} // namespace larkspan
