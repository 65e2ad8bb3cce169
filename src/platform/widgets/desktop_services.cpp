#include "desktop_services.h"

#include "message_box.h"
#include "platform/web_address.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace larkspan {

bool SystemDesktopShell::OpenUrl(const QString& url) {
    if (!IsWebAddress(url))
        return false;
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

bool SystemDesktopShell::OpenFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool SystemDesktopShell::StartProgram(const QString& program, const QStringList& arguments) {
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

void SystemBeep::Play() {
    QApplication::beep();
}

void InstallRealDesktopServices() {
    static MessageBoxDisplay messages;
    static SystemDesktopShell shell;
    static SystemBeep sound;
    DesktopServices& desktop = Desktop();
    desktop.messages = &messages;
    desktop.shell = &shell;
    desktop.sound = &sound;
}

} // namespace larkspan
