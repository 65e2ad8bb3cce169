#pragma once

#include <Qsci/qsciscintilla.h>

#include <QStringList>

#include <functional>

class QAction;
class QMenu;

namespace larkspan {

// The conversation log view: an editable plain-text editor that shows the
// chat's prompts and answers. Monospaced text, a line-number gutter that grows
// with the line count, rectangular selection with Alt, auto-indent, block
// indent with Tab / Shift+Tab, Backspace unindent in leading blanks, a smart
// End key, a top-line hint while the scroll bar is dragged, and its own
// context menu.
class TLogView : public QsciScintilla {
    Q_OBJECT

public:
    // Spaces per indentation level (Tab, Shift+Tab, Backspace in leading blanks).
    static constexpr int kIndentWidth = 2;
    static constexpr int kTabWidth = 8;

    explicit TLogView(QWidget* parent = nullptr);

    // Appends a prompt entry: "> " and the prompt; further lines of a
    // multi-line prompt follow without the marker.
    void LogPrompt(const QString& prompt);
    // Appends an answer entry: an empty line, the answer's lines, an empty line.
    void LogAppendAnswer(const QString& answer);

    // What LogAppendAnswer appends for `answer`, as the editor's bytes: the entry's
    // lines joined by `lineBreak`, after one more `lineBreak` when the view holds text
    // (`afterText`). Touches no view, so it can be made on any thread.
    static QByteArray AnswerEntryBytes(const QString& answer, const QByteArray& lineBreak,
                                       bool afterText);
    // Appends entry bytes as LogAppendAnswer does (undone in one step, the caret kept).
    // An entry longer than kAppendSliceBytes goes in in slices of about that size, never
    // splitting a character or a CR LF pair, and the window's events run between the
    // slices with user input held back: the editor takes a long time over megabytes.
    void AppendEntryBytes(const QByteArray& bytes);
    static constexpr qsizetype kAppendSliceBytes = 256 * 1024;

    // The log's lines; an empty view has none.
    QStringList Lines() const;
    // The text between two byte positions as the editor holds it (UTF-8).
    QByteArray Utf8Bytes(long from, long to) const;
    // The same into `into`, whose memory is used again when no one else shares it: a
    // large log is copied without the cost of fresh pages.
    void CopyUtf8Bytes(long from, long to, QByteArray& into) const;
    // Replaces the whole content by these lines (the undo history starts afresh).
    void SetLines(const QStringList& lines);
    // Replaces the whole content by UTF-8 text that arrives in pieces: `nextPiece` fills
    // its argument and returns false after the last one. Room for `expectedBytes` is
    // made first and nothing goes into the undo history, so a large text costs the
    // editor's own copy and one piece besides. When `nextPiece` throws, the view is left
    // empty and the exception goes on.
    void LoadPieces(qint64 expectedBytes, const std::function<bool(QByteArray& piece)>& nextPiece);
    // The line break the editor puts between the lines it is given (its end-of-line mode).
    QByteArray LineBreakBytes() const;

    // The hint shown beside the scroll bar while it is dragged (line is 1-based).
    static QString ScrollHintText(int topLine);

    // Lines longer than this many bytes are not shown: the editor lays out all of a line
    // to paint any part of it, and a line of megabytes holds the window for seconds.
    // Such a line stays in the log as it is (its bytes, the day's file, Save As), but
    // hidden, with a note under the nearest line above that says so and shows how it
    // begins. The first line is always shown.
    static constexpr long kLongestShownLine = 32 * 1024;
    // The note for a hidden line (0-based) of `bytes` bytes that begins with `start`.
    static QString LongLineNote(long line, long bytes, const QString& start);
    // Whether a line (0-based) is shown; a line too long to show is not.
    bool IsLineShown(long line) const;

    QMenu* PopupMenu1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* SelectAll1 = nullptr;

public slots:
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void SelectAll1Click();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // The line-number margin in the colours of a dark palette; with a light one in the
    // editor's own colours.
    void ApplyMarginColours();
    // The notes on hidden long lines in a quiet colour of the palette, in the log's font
    // (and the marker those lines carry).
    void ApplyNoteStyle();
    // Marks the lines that hold text between the two byte positions and are too long to
    // show, hides them and notes them.
    void HideLongLines(long from, long to);
    // Shows the marked lines that are no longer too long, and writes the notes afresh.
    void UpdateLongLineNotes();
    QString LongLineStart(long line) const;
    // Shows a document that keeps no styles (the view starts with one that does).
    void UseUnstyledDocument();
    void CreatePopupMenu();
    void ApplyFonts();
    void UpdateGutterWidth();
    void AppendLines(const QStringList& lines);
    void AppendQuietly(const QByteArray& bytes);
    void SmartEnd(bool extendSelection);
    void IndentSelectedLines(bool unindentLines);
    void ShowScrollHint(int sliderValue);

    int gutterDigits_ = 0;
    bool longLineNotes_ = false; // a note is shown
    bool updatingNotes_ = false;
    QColor lightMarginBack_; // the editor's own margin colours
    QColor lightMarginFore_;
};

} // namespace larkspan
