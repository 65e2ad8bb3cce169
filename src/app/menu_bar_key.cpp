/*
 * Ties F10 to a shortcut owned by the window; the menu bar is looked up at each press, and one
 * without entries is left alone.
 */
#include "app/menu_bar_key.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>

namespace larkspan {

void OpenMenuBarWithF10(QMainWindow* window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F10), window);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        QMenuBar* bar = window->menuBar();
        if (!bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().constFirst());
    });
}

} // namespace larkspan
