#pragma once

#include "modes/conversation.h"

#include <QString>
#include <QWidget>

class QAction;
class QEvent;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace larkspan {

class GrowingText;
class MarkdownAnswerView;
class PageContext;
class StreamedAnswer;
struct PredictionJob;
class TDailyLogWriter;
class TLogView;

// The chat: the prompt box with its SEND button above the answer box, and the
// conversation log on a tab of its own. A chat job's answer grows in the answer box
// while the model writes and goes into the log (and the day's log file) when it is
// done; the failure of any job is shown in the answer box.
//
// The page owns the behaviour of the Chat options it is given: Enter in the prompt box
// sends while "Enter Key Clicks Send Button" is ticked, and "Save Logs" chooses the
// folder of the daily log files. "Remember the Conversation" sends the session's earlier
// turns with each prompt; "Show Answers as Markdown" shows a finished answer rendered.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QAction* enterKeySends; // tick item, bound to "EnterKeyClicksSendButton"
        QAction* saveLogs;      // tick item: ticked while the daily log files are written
        QAction* rememberConversation; // tick item, bound to "RememberConversation"
        QAction* answerMarkdown;       // tick item, bound to "AnswerMarkdown"
        QAction* streamAnswers; // tick item, bound to "StreamAnswers" (missing: on)
    };

    ChatPage(PageContext& context, const Options& options, QWidget* parent = nullptr);

    void SendChat();
    // The window has been shown: "Hello" in the prompt box, selected, with the focus.
    void FillStartPrompt();
    // Start-up: with a usable log folder in the settings, ticks "Save Logs" and loads
    // the day's log file into the log. A file above kLargeDailyLogBytes is loaded only
    // if the user says Yes; on No nothing is loaded, "Save Logs" is off, and the file is
    // never replaced in this run (switched on again, the option appends to it).
    void LoadDailyLog();

    // The File menu's commands. New Session empties the answer; Load fills the prompt
    // box from a text file; Save writes the answer (`answer` true) or the log to a file.
    // New Session and Load start a fresh conversation.
    void NewSession();
    void LoadPrompt();
    void SaveText(bool answer);

    // The answer as the program reads it, lines separated by CR LF: the text the service
    // sent, whole, where the answer box shows a very long line in pieces or only the
    // beginning of a huge text. What the log, the day's log file and Save take.
    QString AnswerText() const;
    // Puts AnswerText() on the clipboard.
    void CopyAnswer();

    // Ends the answer stream and waits for its thread (the window closes).
    void CloseAnswerStream();

    QSplitter* splitter = nullptr;
    QPlainTextEdit* promptBox = nullptr;
    QPushButton* sendButton = nullptr;
    QPlainTextEdit* answerBox = nullptr; // read-only
    // The finished answer rendered, in place of the answer box while "Show Answers as
    // Markdown" is ticked; `answerStack` shows one of the two.
    MarkdownAnswerView* answerView = nullptr;
    QStackedWidget* answerStack = nullptr;
    QAction* copyAnswerAction = nullptr; // "Copy Answer"
    QToolButton* copyAnswerButton = nullptr;
    // The "Conversation Log" tab, which the window shows beside this page.
    QWidget* logTab = nullptr;
    TLogView* logView = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildAnswerArea();
    void BuildLogTab();
    void ListenToJobs();
    // While the API key field is empty, the empty answer box says where the key goes.
    void ShowKeyHint();
    void CompleteChat();
    // Appends the answer entry to the log, as TLogView::LogAppendAnswer does, without
    // holding the window's thread long for a huge answer.
    void LogAnswer(const QString& answer);
    // The answer as the model wrote it, in the answer box (a SEND, a failure, an answer
    // that grows), or the finished answer rendered when the option says so.
    void ShowPlainAnswer();
    void ShowFinishedAnswer(const QString& answer);
    // "Show Answers as Markdown" was switched: the finished answer shown now is shown
    // rendered or plain at once, as the option says.
    void ShowAnswerAsChosen();
    void ShowAnswerIn(QWidget* shown);
    // The prompt that goes to the model for `prompt`: the prompt itself, or the
    // conversation so far with it.
    QString PromptToSend(const QString& prompt) const;
    void SaveDailyLog();
    void ChooseLogFolder();
    // A key pressed in the prompt box; true when it was consumed.
    bool PromptKeyPress(const QKeyEvent* event);

    PageContext& context_;
    Options options_;
    // The folder chosen last in the folder chooser of "Save Logs", for this run.
    QString lastLogFolder_;
    // The answer box while the answer grows (owned by the box).
    GrowingText* growingAnswer_ = nullptr;
    // This session's turns, since New Session or Load.
    ChatConversation conversation_;
    // Keeps the day's log file in step with the log view (owned by the page).
    TDailyLogWriter* dailyLog_ = nullptr;
    // The answer box holds a finished answer (not one that grows, nor a failure), and
    // the answer that the view holds rendered.
    bool answerFinished_ = false;
    QString renderedAnswer_;
    // The answer while the model writes it: streamed, and polled.
    StreamedAnswer* streamedAnswer_ = nullptr;
};

} // namespace larkspan
