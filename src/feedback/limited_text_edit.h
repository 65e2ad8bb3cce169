#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace larkspan {

// A plain-text box that holds at most `maxChars` characters, each line break counting
// as the two characters CR LF, the way the program reads the box's text. (A
// QPlainTextEdit has no limit of its own.)
//
// Input that does not fit is refused before it reaches the text: a key is ignored, a
// paste, a drop or an input method's text keeps what fits of its beginning, so undo
// and redo see only what was inserted. Anything else that makes the text too long
// (text set by the program) is cut back at the end of what it added. A surrogate pair
// is never split.
class LimitedPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    LimitedPlainTextEdit(int maxChars, QWidget* parent = nullptr);


    // How long `text` counts: its characters, each line break (LF, CR LF, a lone CR or a
    // paragraph or line separator) counting two.
    static qsizetype CountedLength(const QString& text);
    // The longest beginning of `text` that counts at most `room`, not ending inside a
    // surrogate pair or between the CR and LF of a line break.
    static QString FittingPart(const QString& text, qsizetype room);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // What may still be added when the selection is replaced.
    qsizetype Room() const;
    void CutBack();

    int maxChars_;
    QString previous_; // the text after the last change
    bool cutting_ = false;
};

} // namespace larkspan
