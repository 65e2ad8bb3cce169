#pragma once

#include "platform/message_display.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace larkspan {

// The text of a message as the screen shows it: a lone CR (and a CR LF) becomes a line
// break; everything else is kept as it is. The message's own text is never changed.
QString TextForDisplay(const QString& text);

// The real message display: a modal QMessageBox that shows the text as plain text,
// with the caption and icon given. Without a parent the box belongs to the active
// window.
class MessageBoxDisplay : public MessageDisplay {
public:
    explicit MessageBoxDisplay(QWidget* parent = nullptr) : parent_(parent) {}
    void ShowMessage(const QString& text, const QString& caption, Icon icon) override;
    // The details are the box's informative text, plain text too.
    void ShowDetailedMessage(const QString& text, const QString& details, const QString& caption,
                             Icon icon) override;

private:
    QWidget* parent_;
};

// Kind of a standard message dialog; it chooses the dialog's icon.
enum class DialogKind { Warning, Error, Information, Confirmation, Custom };

// Shows the standard message dialog for `text` with the icon of `kind` and the standard
// `buttons`, captioned `caption`. The buttons are created in a fixed order (Yes, No, OK,
// Cancel, Abort, Retry, Ignore, Yes to All, No to All, Help, Close, then any other) and
// the n-th created button gets the n-th of `buttonCaptions`, as long as captions remain;
// surplus buttons keep their standard captions. Shown modally; returns the button that
// closed the dialog (the escape button when it was closed otherwise, NoButton if none).
//
// The dialog carries the objectName "AskWithButtonsDialog"; a test answers it by
// clicking one of its buttons once it is QApplication::activeModalWidget().
QMessageBox::StandardButton AskWithButtons(const QString& text, DialogKind kind,
                                           QMessageBox::StandardButtons buttons,
                                           const QString& caption,
                                           const QStringList& buttonCaptions,
                                           QWidget* parent = nullptr);

} // namespace larkspan
