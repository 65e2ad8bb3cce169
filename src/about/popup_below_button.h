#pragma once

#include <QtGlobal>

#include <functional>

class QMenu;
class QWidget;

namespace larkspan {

// Milliseconds of a monotonic clock, wrapping round like a 32-bit tick counter.
quint32 TickCount();

// Drops `menu` down below `button` (at the button's bottom-left corner) and
// returns when the menu has closed. A click on the button that closed the menu
// arrives right after it closed: when the same button and menu come back within
// 100 ms of the last close, the menu is not shown again and the pair is
// forgotten, so the next click opens it. Returns whether the menu was shown.
bool PopupBelowButton(QWidget* button, QMenu* menu,
                      const std::function<quint32()>& tickCount = TickCount);

} // namespace larkspan
