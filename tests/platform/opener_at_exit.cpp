// Opens an address with the real desktop services, then quits while the opener still
// runs, as a user who clicks Online Help and closes the window at once. Its exit code
// is the application's.

#include "platform/widgets/desktop_services.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    larkspan::InstallRealDesktopServices();
    larkspan::SystemDesktopShell shell;
    if (!shell.OpenUrl(QStringLiteral("https://127.0.0.1:9/help/")))
        return 2;
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
