#pragma once

#include "feedback/feedback_text.h"

#include <QColor>
#include <QDialog>

class QCloseEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace larkspan {

class HttpTransport;

// The feedback window: a short text for the maker, optionally marked "I like it!" or
// "I dislike it!", with an optional e-mail address for a reply, posted to the maker's
// web service.
//
// The two choice panels show their state: a selected one has the highlight colours and
// a lowered edge, one that is not has the button-face colour and a raised edge. At most
// one is selected.
//
// The send blocks in `transport` (give it the main window's, which keeps the window
// repainting while user input waits) and shows the busy pointer meanwhile.
//
// The window deletes itself when it closes: create it with new and show it with exec().
class TFeedbackForm : public QDialog {
    Q_OBJECT

public:
    TFeedbackForm(const FeedbackInfo& info, HttpTransport& transport, QWidget* parent = nullptr);
    ~TFeedbackForm() override;

    // Whether a choice panel (Panel4 or Panel5) is selected: exactly when its background
    // is not the button-face colour.
    bool IsSelected(const QWidget* panel) const;

    // Event handlers, one per event of the window and its controls.
    void FormCreate();
    void Image1MouseDown(Qt::MouseButton button);
    void Image2MouseDown(Qt::MouseButton button);
    void BitBtn1Click();
    // Each returns true when it has dealt with the key (Escape closes the window).
    bool Memo1KeyDown(QKeyEvent* event);
    bool BitBtn1KeyDown(QKeyEvent* event);
    bool Edit1KeyPress(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    QLabel* NewChoicePanel(const char* name, QWidget* parent);
    void SetSelected(QLabel* panel, bool selected);
    void ChoiceMouseDown(Qt::MouseButton button, QLabel* clicked, QLabel* other);
    void ShowMessage(const QString& text, const QString& caption, bool error);

    FeedbackInfo info;
    HttpTransport& transport;
    QColor buttonFace;
    bool sending = false;

    QFrame* Panel3 = nullptr;
    QLabel* Panel4 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Panel5 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
};

} // namespace larkspan
