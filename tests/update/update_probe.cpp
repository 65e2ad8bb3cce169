// A helper program of the update tests, for what needs a process of its own:
//   update_probe locale
//       prints the locale code of the environment it was started in
//   update_probe exit-while-checking <store file> (exit | wait)
//       runs the update check the way the main window does; when "quit" arrives on
//       stdin the event loop ends and "loop-ended" is printed. "exit" then returns
//       from main at once; "wait" waits up to a minute for the check to finish and
//       prints "finished notices=<n>" or "stuck".
#include "recording_message_display.h"
#include "update/maker_service.h"
#include "update/update_check_controller.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <unistd.h>

using namespace larkspan;

namespace {

int ExitWhileChecking(QApplication& app, const QString& storePath, bool waitForCheck) {
    QTextStream out(stdout);
    test::RecordingMessageDisplay messages;

    QMainWindow window;
    QAction* item = window.menuBar()->addMenu("&Help")->addAction("Update Notifications");
    item->setCheckable(true);
    item->setChecked(true);
    item->setEnabled(false);
    auto* timer = new QTimer(&window);
    timer->setInterval(50);
    UpdateCheckConfig config;
    config.app = {"ZORVANE - Larkspan", "1.7", "Larkspan"};
    config.openStore = [storePath] {
        return UpdateStore::OpenFile(storePath);
    };
    config.messages = &messages;
    config.timeoutMs = 120000; // far longer than the test waits for the exit
    new UpdateCheckController(&window, timer, item, config, &window);
    window.show();
    timer->start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, int(n)).contains("quit"))
            app.quit();
    });
    app.exec();
    out << "loop-ended" << Qt::endl;
    if (!waitForCheck)
        return 0;

    for (int i = 0; i < 1200 && !SharedUpdateCheck().CheckFinished.load(); ++i)
        QThread::msleep(50);
    if (SharedUpdateCheck().CheckFinished.load())
        out << "finished notices=" << messages.Count() << Qt::endl;
    else
        out << "stuck" << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.value(1) == QLatin1String("locale")) {
        out << ReadLocaleCode() << '\n';
        return 0;
    }
    if (args.value(1) == QLatin1String("exit-while-checking") && args.size() == 4)
        return ExitWhileChecking(app, args[2], args[3] == QLatin1String("wait"));
    return 2;
}
