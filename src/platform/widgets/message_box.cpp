/*
 * Puts up modal message boxes, both notices with a single OK button and questions with a chosen
 * set of buttons. Notices go through MessageBoxDisplay, whose short form is the detailed one with
 * empty details; questions go through AskWithButtons, which reports the answer as a standard
 * button value. Both paths normalise line breaks, choose the icon through a BoxIcon overload and
 * settle the owner as the box is built. Both block in exec(), whose nested event loop goes on
 * delivering events, so the caller's surroundings can change before they return.
 */
#include "message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QPushButton>

namespace larkspan {

QString TextForDisplay(const QString& text) {
    QString shown = text;
    // Pairs go first: "a\r\nb\rc" becomes "a\nb\nc", whereas replacing single CRs first would turn
    // the pair into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {

QMessageBox::Icon BoxIcon(MessageDisplay::Icon icon) {
    switch (icon) {
    case MessageDisplay::Icon::Information:
        return QMessageBox::Information;
    case MessageDisplay::Icon::Warning:
        return QMessageBox::Warning;
    case MessageDisplay::Icon::Error:
        return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumerators.
    return QMessageBox::NoIcon;
}

QMessageBox::Icon BoxIcon(DialogKind kind) {
    switch (kind) {
    case DialogKind::Warning:
        return QMessageBox::Warning;
    case DialogKind::Error:
        return QMessageBox::Critical;
    case DialogKind::Information:
        return QMessageBox::Information;
    case DialogKind::Confirmation:
        return QMessageBox::Question;
    case DialogKind::Custom:
        return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// The order in which the dialog's buttons are created; buttons that are not listed
// follow in the order of their values.
constexpr QMessageBox::StandardButton kCreationOrder[] = {
    QMessageBox::Yes,     QMessageBox::No,    QMessageBox::Ok,     QMessageBox::Cancel,
    QMessageBox::Abort,   QMessageBox::Retry, QMessageBox::Ignore, QMessageBox::YesToAll,
    QMessageBox::NoToAll, QMessageBox::Help,  QMessageBox::Close,
};

QList<QMessageBox::StandardButton> ButtonsInCreationOrder(QMessageBox::StandardButtons buttons) {
    QList<QMessageBox::StandardButton> ordered;
    for (QMessageBox::StandardButton button : kCreationOrder) {
        if (buttons.testFlag(button))
            ordered.append(button);
    }
    // Walks the flag bits one at a time to pick up buttons the list above lacks; contains() skips
    // those already placed. Save | Cancel gives Cancel, then Save, although Save has the lower
    // value.
    for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        const auto button = QMessageBox::StandardButton(bit);
        if (buttons.testFlag(button) && !ordered.contains(button))
            ordered.append(button);
    }
    return ordered;
}

// A box without an owner of its own belongs to the active window, so that it opens
// centred over it and not as a window of its own on the task bar.
QWidget* OwnerOrActiveWindow(QWidget* owner) {
    // With no active window either, this is null and the box opens without an owner.
    return owner ? owner : QApplication::activeWindow();
}

} // namespace

void MessageBoxDisplay::ShowMessage(const QString& text, const QString& caption, Icon icon) {
    ShowDetailedMessage(text, QString(), caption, icon);
}

void MessageBoxDisplay::ShowDetailedMessage(const QString& text, const QString& details,
                                            const QString& caption, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, TextForDisplay(text), QMessageBox::Ok,
                    OwnerOrActiveWindow(parent_));
    box.setObjectName(QStringLiteral("MessageBoxDisplay"));
    // The default format guesses, and would render a message that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) {
        // This call creates the label that is looked up next, so the lookup has to come after it.
        box.setInformativeText(TextForDisplay(details));
        // The informative text's label guesses its format: what the service wrote is
        // shown as plain text too.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box.exec();
}

QMessageBox::StandardButton AskWithButtons(const QString& text, DialogKind kind,
                                           QMessageBox::StandardButtons buttons,
                                           const QString& caption,
                                           const QStringList& buttonCaptions, QWidget* parent) {
    QMessageBox box(OwnerOrActiveWindow(parent));
    box.setObjectName(QStringLiteral("AskWithButtonsDialog"));
    box.setIcon(BoxIcon(kind));
    box.setTextFormat(Qt::PlainText);
    box.setText(TextForDisplay(text));
    box.setWindowTitle(caption);

    qsizetype index = 0;
    for (QMessageBox::StandardButton standard : ButtonsInCreationOrder(buttons)) {
        QAbstractButton* button = box.addButton(standard);
        // With Yes, No and Cancel and the captions "Save" and "Discard", Yes reads "Save", No
        // reads "Discard" and Cancel keeps its own text.
        if (button && index < buttonCaptions.size())
            button->setText(buttonCaptions.at(index++));
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Found from the button itself, not its text, so replaced captions don't affect the result.
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

} // namespace larkspan
