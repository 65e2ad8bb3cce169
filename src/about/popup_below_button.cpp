#include "popup_below_button.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace larkspan {
namespace {

// The last button and menu shown, and the tick count of the moment the menu
// closed; shared by every popup of the process.
struct LastPopup {
    QPointer<QWidget> button;
    QPointer<QMenu> menu;
    quint32 closedAt = 0;
};

LastPopup& Last() {
    static LastPopup last;
    return last;
}

} // namespace

quint32 TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<quint32>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool PopupBelowButton(QWidget* button, QMenu* menu, const std::function<quint32()>& tickCount) {
    LastPopup& last = Last();
    if (last.button == button && last.menu == menu && tickCount() - last.closedAt < 100u) {
        last.button = nullptr;
        last.menu = nullptr;
        return false;
    }

    // An action of the menu may close the button's window while the menu runs.
    const QPointer<QWidget> guardButton(button);
    const QPointer<QMenu> guardMenu(menu);
    menu->exec(button->mapToGlobal(QPoint(0, button->height())));

    last.closedAt = tickCount();
    last.button = guardButton;
    last.menu = guardMenu;
    return true;
}

} // namespace larkspan
