#include "modes/growing_text.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace larkspan {

GrowingText::GrowingText(QPlainTextEdit* box) : QObject(box), box_(box) {
    connect(box_->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!updating_)
            current_ = false;
    });
}

void GrowingText::Show(const QString& text) {
    if (current_ && text == shown_)
        return;
    updating_ = true;
    if (CanAppend(text)) {
        Append(QStringView(text).mid(shown_.size()));
    } else {
        box_->setPlainText(text);
    }
    updating_ = false;
    shown_ = text;
    current_ = true;
}

bool GrowingText::CanAppend(const QString& text) const {
    if (!current_ || shown_.isEmpty() || text.size() <= shown_.size() || !text.startsWith(shown_))
        return false;
    // A CR LF pair is one line break: split across two texts it would make two.
    return !(shown_.endsWith(u'\r') && text.at(shown_.size()) == u'\n');
}

void GrowingText::Append(QStringView rest) {
    QTextDocument* document = box_->document();
    // A replacement leaves nothing to undo; neither does an append.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(rest.toString());
    document->setUndoRedoEnabled(undo);
}

} // namespace larkspan
