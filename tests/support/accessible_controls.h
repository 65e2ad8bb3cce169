#pragma once

// What the accessibility walks of the window tests share: the name a screen reader
// reads out, and the controls of a part of the window that the keyboard can reach.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QList>
#include <QString>
#include <QWidget>

namespace larkspan::test {

// What a screen reader reads out as the control's name.
inline QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

// Every control of `root` that the keyboard can reach, shown now or not.
inline QList<QWidget*> Controls(QWidget* root) {
    QList<QWidget*> controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // The parts inside a composite control (a list's editor, a spin box's field,
        // a scroll area's viewport) are named by the control.
        if (widget->focusProxy() || !(widget->focusPolicy() & Qt::TabFocus) ||
            widget->window() != root->window())
            continue;
        if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget()) ||
            widget->parentWidget()->inherits("QComboBox") ||
            widget->parentWidget()->inherits("QAbstractSpinBox"))
            continue;
        controls << widget;
    }
    return controls;
}

} // namespace larkspan::test
