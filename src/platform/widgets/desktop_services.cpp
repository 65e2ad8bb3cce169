#include "desktop_services.h"

#include "general_error.h"
#include "message_box.h"
#include "platform/web_address.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace larkspan {
namespace {

void ReportCannotOpen(const QString& shownName) {
    ShowGeneralError(nullptr, QStringLiteral("%1 could not open %2.")
                                  .arg(QGuiApplication::applicationDisplayName(), shownName));
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// Runs the desktop's opener on `url` and reports when it fails. Qt would start the same
// opener detached and never learn that it found no program for the address or the
// file's type; here its exit code is watched, without waiting for it.
bool StartOpener(const QString& opener, const QUrl& url, const QString& shownName) {
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({QString::fromLatin1(url.toEncoded())});
    // No pipes: the opener (or the program it runs in its place) may outlive this one.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, shownName](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // An opener that waits for the program it started is ended with
                         // the application: nothing is shown once the application closes.
                         if (QCoreApplication::closingDown())
                             return;
                         if (status != QProcess::NormalExit || exitCode != 0)
                             ReportCannotOpen(shownName);
                     });
    // The application quits while the opener still runs: its end is no longer news.
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process,
        [process] { QObject::disconnect(process, &QProcess::finished, nullptr, nullptr); });
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        ReportCannotOpen(shownName);
        return false;
    }
    return true;
}
#endif

bool OpenWithDesktop(const QUrl& url, const QString& shownName) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return StartOpener(opener, url, shownName);
#endif
    // Without xdg-open, Qt looks for a portal or a browser of its own accord.
    if (QDesktopServices::openUrl(url))
        return true;
    ReportCannotOpen(shownName);
    return false;
}

} // namespace

bool SystemDesktopShell::OpenUrl(const QString& url) {
    if (!IsWebAddress(url))
        return false;
    return OpenWithDesktop(QUrl(url, QUrl::StrictMode), url);
}

bool SystemDesktopShell::OpenFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return OpenWithDesktop(QUrl::fromLocalFile(absolute), QDir::toNativeSeparators(absolute));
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
