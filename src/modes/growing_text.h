#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;

namespace larkspan {

// Shows a text that is polled again and again and mostly only grows, such as a chat
// answer while the model writes. When the new text begins with the text shown last,
// only the rest is inserted at the end of the box; otherwise the box's text is replaced.
// Either way the box holds exactly what setPlainText(text) would give it, but a growing
// text costs in proportion to what is new instead of to the whole text.
//
// Any other change of the box's text (setPlainText, clear, typing) is noticed, and the
// next Show replaces the text again. Appending keeps the box's cursor, selection and
// scroll position, where a replacement moves the cursor to the start. The same text
// again changes nothing.
class GrowingText : public QObject {
public:
    explicit GrowingText(QPlainTextEdit* box);

    void Show(const QString& text);

private:
    // True when `text` is the text shown last with more at its end, and inserting only
    // that rest gives the box the same text as a replacement would.
    bool CanAppend(const QString& text) const;
    void Append(QStringView rest);

    QPlainTextEdit* box_;
    QString shown_;        // the text given to the box by the last Show
    bool current_ = false; // the box has not been changed by anyone else since
    bool updating_ = false;
};

} // namespace larkspan
