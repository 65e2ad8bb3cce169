#pragma once

#include <QObject>
#include <QString>

class QPlainTextEdit;
class QTimer;

namespace larkspan {

// Shows a text that is polled again and again and mostly only grows, such as a chat
// answer while the model writes. The box is given ShownText(text): the text itself,
// unless it has very long lines or very many (see modes/shown_text.h). When the new
// form begins with the form shown last, only the rest is inserted at the end of the
// box; otherwise the box's text is replaced. Either way the box ends up holding exactly
// what setPlainText(ShownText(text)) would give it, but a growing text costs in
// proportion to what is new instead of to the whole text.
//
// A large text goes into the box in steps of a bounded size, one per turn of the event
// loop, so that the window keeps answering while it fills; a small one (any that grows
// by a poll's worth) goes in at once. The form of a text of kShapeAsideChars or more
// is worked out on a thread of its own (RunAside); a Show that comes meanwhile wins.
//
// Any other change of the box's text (setPlainText, clear, typing) is noticed: it ends
// a filling, and the next Show replaces the text again. Appending keeps the box's
// cursor, selection and scroll position, where a replacement moves the cursor to the
// start. The same text again changes nothing.
class GrowingText : public QObject {
public:
    explicit GrowingText(QPlainTextEdit* box);

    static constexpr qsizetype kShapeAsideChars = 256 * 1024;

    void Show(const QString& text);

    // The box's text as BoxText reads it, but with the text given to Show whole: the
    // lines that the box shows in pieces joined, and what it leaves out included.
    QString Text() const;
    // True while part of the text shown last has still to go into the box.
    bool IsFilling() const;

private:
    // True when the box's text is the beginning of `shown` and inserting the rest of
    // `shown` gives the box the same text as a replacement would.
    bool CanAppend(const QString& shown) const;
    // Puts the next step of shown_ into the box; plans the step after it.
    void Fill();
    void Append(QStringView rest);

    QPlainTextEdit* box_;
    QTimer* nextStep_;
    QString text_;          // the text given to the last Show, as it came
    QString shown_;         // ShownText(text_): what the box is to hold
    qsizetype filled_ = 0;  // how much of shown_ the box holds
    bool replace_ = false;  // the next step replaces the box's text
    bool current_ = false;  // the box has not been changed by anyone else since
    bool updating_ = false;
    quint64 shows_ = 0; // Show calls so far
};

} // namespace larkspan
