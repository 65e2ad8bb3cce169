#pragma once

class QMainWindow;

namespace larkspan {

// F10 opens the first menu of the window's menu bar, as on other desktops; the arrow
// keys then move through the menus and Escape leaves them.
void OpenMenuBarWithF10(QMainWindow* window);

} // namespace larkspan
