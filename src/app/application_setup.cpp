#include "app/application_setup.h"

#include "app/main_window.h"

#include <QApplication>

namespace larkspan {

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    QApplication::setWindowIcon(TAppForm::Picture(QStringLiteral("app")));
    // The launcher entry's name: docks match the window to it (and to its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral(LARKSPAN_APP_ID));
}

} // namespace larkspan
