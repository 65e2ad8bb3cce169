#include "app/application_setup.h"

#include "app/main_window.h"

#include <QApplication>

namespace larkspan {

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    QApplication::setWindowIcon(TAppForm::Picture(QStringLiteral("app")));
}

} // namespace larkspan
