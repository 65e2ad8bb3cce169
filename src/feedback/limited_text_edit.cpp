#include "feedback/limited_text_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace larkspan {
namespace {

bool IsBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Walks back from `end` towards `start` of a plain text (line breaks as single LFs)
// until `excess` is covered or `start` is reached; returns where to cut, never inside a
// surrogate pair, and lowers `excess` by what the cut covers.
qsizetype CutPoint(const QString& text, qsizetype start, qsizetype end, qsizetype& excess) {
    qsizetype cut = end;
    while (cut > start && excess > 0) {
        --cut;
        excess -= text.at(cut) == u'\n' ? 2 : 1;
    }
    if (cut > 0 && cut < text.size() && text.at(cut).isLowSurrogate() &&
        text.at(cut - 1).isHighSurrogate()) {
        --cut;
        --excess;
    }
    return cut;
}

} // namespace

LimitedPlainTextEdit::LimitedPlainTextEdit(int maxChars, QWidget* parent)
    : QPlainTextEdit(parent), maxChars_(maxChars) {
    // The safety net for text that did not come through the input paths below; it runs
    // once a change is complete and laid out, not in the middle of it.
    connect(document(), &QTextDocument::contentsChanged, this, &LimitedPlainTextEdit::CutBack);
}

qsizetype LimitedPlainTextEdit::CountedLength(const QString& text) {
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (IsBreak(text.at(i))) {
            if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            length += 2;
        } else {
            ++length;
        }
    }
    return length;
}

QString LimitedPlainTextEdit::FittingPart(const QString& text, qsizetype room) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype next = i + 1;
        qsizetype counts = 1;
        if (IsBreak(text.at(i))) {
            if (text.at(i) == u'\r' && next < text.size() && text.at(next) == u'\n')
                ++next;
            counts = 2;
        } else if (text.at(i).isHighSurrogate() && next < text.size() &&
                   text.at(next).isLowSurrogate()) {
            ++next;
            counts = 2;
        }
        if (used + counts > room)
            break;
        used += counts;
        i = next;
    }
    return text.left(i);
}

qsizetype LimitedPlainTextEdit::Room() const {
    const QTextCursor cursor = textCursor();
    const QString selected = cursor.selection().toPlainText();
    return std::max<qsizetype>(0, maxChars_ -
                                      (CountedLength(toPlainText()) - CountedLength(selected)));
}

void LimitedPlainTextEdit::keyPressEvent(QKeyEvent* event) {
    // The keys that type text, as the box handles them: Enter starts a new line (Shift
    // + Enter a new line within the paragraph), and a printable character or a tab
    // (when tabs are typed rather than moving the focus) is inserted.
    QString typed;
    const Qt::KeyboardModifiers others =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        others == Qt::NoModifier && !isReadOnly()) {
        typed = QStringLiteral("\n");
    } else if (!isReadOnly() && !event->text().isEmpty() &&
               (event->text().at(0).isPrint() ||
                (event->text().at(0) == u'\t' && !tabChangesFocus())) &&
               !event->matches(QKeySequence::Paste)) {
        typed = event->text();
    }
    if (!typed.isEmpty()) {
        const QString fitting = FittingPart(typed, Room());
        if (fitting.isEmpty()) {
            event->accept(); // refused: nothing fits
            return;
        }
        if (fitting.size() < typed.size()) {
            insertPlainText(fitting);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LimitedPlainTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (commit.isEmpty() || isReadOnly()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const QString fitting = FittingPart(commit, Room());
    if (fitting.size() == commit.size()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent shorter(event->preeditString(), event->attributes());
    shorter.setCommitString(fitting, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&shorter);
    event->accept();
}

void LimitedPlainTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = source->text();
    const QString fitting = FittingPart(text, Room());
    if (fitting.size() == text.size()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    if (fitting.isEmpty())
        return;
    QMimeData shorter;
    shorter.setText(fitting);
    QPlainTextEdit::insertFromMimeData(&shorter);
}

void LimitedPlainTextEdit::CutBack() {
    if (cutting_)
        return;
    // Positions in a plain document are indexes into its plain text (every line break,
    // a paragraph's end included, is one position and one LF).
    const QString text = toPlainText();
    qsizetype excess = CountedLength(text) - maxChars_;
    if (excess <= 0) {
        previous_ = text;
        return;
    }

    // What was added: the text between the parts that the change left alone. (The
    // document's own report of a change can span far more than what changed.)
    const qsizetype shorter = std::min(previous_.size(), text.size());
    qsizetype start = 0;
    while (start < shorter && previous_.at(start) == text.at(start))
        ++start;
    qsizetype kept = 0;
    while (kept < shorter - start &&
           previous_.at(previous_.size() - 1 - kept) == text.at(text.size() - 1 - kept))
        ++kept;
    const qsizetype end = text.size() - kept;
    const qsizetype cut = CutPoint(text, start, end, excess);

    cutting_ = true;
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    cursor.setPosition(int(cut));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (excess > 0) {
        // The text was too long before this change already: cut its end as well.
        const QString rest = toPlainText();
        const qsizetype tail = CutPoint(rest, 0, rest.size(), excess);
        cursor.setPosition(int(tail));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    cutting_ = false;
    previous_ = toPlainText();
}

} // namespace larkspan
