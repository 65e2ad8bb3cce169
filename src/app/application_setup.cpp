#include "app/application_setup.h"

#include "app/deferred_icon_style.h"
#include "app/main_window.h"

#include <QApplication>

namespace larkspan {

void SetUpApplication() {
    // Before the first widget: the menu bar asks for its style icon when it is made.
    QApplication::setStyle(new DeferredIconStyle);
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    QApplication::setWindowIcon(TAppForm::Picture(QStringLiteral("app")));
    // The launcher entry's name: docks match the window to it (and to its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral(LARKSPAN_APP_ID));
}

} // namespace larkspan
