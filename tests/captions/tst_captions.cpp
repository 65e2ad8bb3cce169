// The titles of the program's windows, boxes and dialogs as the window system receives
// them (read back from the X server, as a task bar or a window manager reads them):
// each caption exactly as the program writes it, with nothing appended.

#include "about/about_box.h"
#include "app/application_setup.h"
#include "app/main_window.h"
#include "app/token_store.h"
#include "feedback/feedback_form.h"
#include "modes/file_dialogs.h"
#include "platform/desktop.h"
#include "platform/widgets/general_error.h"
#include "platform/widgets/message_box.h"
#include "replicate/curl_transport.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace larkspan;

namespace {

// The title the X server holds for `window`; "<unreadable>" when it cannot be read.
QString WindowSystemTitle(const QWidget* window) {
    // The tool runs as a process with its own X connection, so it reports what the server holds,
    // not what Qt remembers in windowTitle(). winId() hands it the native window number in
    // decimal.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowname"), QString::number(window->winId())});
    // waitForFinished() is also false when the program could not be started, so a missing tool and
    // one that hangs for 20 seconds both end in the marker text.
    if (!xdotool.waitForFinished(20000) || xdotool.exitCode() != 0)
        return QStringLiteral("<unreadable>");
    QString title = QString::fromUtf8(xdotool.readAllStandardOutput());
    // One line feed is taken off, the one the tool prints after the name. Trimming all white space
    // would hide a blank appended to the caption.
    if (title.endsWith(QLatin1Char('\n')))
        title.chop(1);
    return title;
}

// Calls `open`, which shows a modal box or dialog and returns once it is closed, and
// returns the title the window system held for it while it was on screen.
QString TitleOfModal(const std::function<void()>& open) {
    // Returned unchanged when `open` comes back before any tick has met an exposed dialog, so the
    // comparison fails with a readable text.
    QString title = QStringLiteral("<no modal window>");
    QTimer timer;
    timer.setInterval(20);
    // `open` blocks in the dialog's own event loop, and this timer fires inside that loop.
    // Capturing by reference is sound because the timer is a local that dies before this function
    // returns.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A dialog has no window handle until its native window is created, and it may be active
        // before it is on screen. Such a tick does nothing and the next one, 20 ms later, looks
        // again.
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return;
        // Stopped at the first dialog found, so a single call reads and closes one dialog.
        timer.stop();
        title = WindowSystemTitle(dialog);
        // Ends the dialog's event loop as a cancel would, which lets `open` return. It comes after
        // the title is read, because the window must still exist for the query.
        dialog->reject();
    });
    // Has to run before `open`, which does not return until the dialog has been closed from the
    // timer.
    timer.start();
    open();
    return title;
}

// A secret store that holds nothing and accepts everything.
class EmptyTokenStore : public TokenStore {
public:
    // Leaves both output strings untouched. Written tokens are dropped, so a read after a write
    // still finds nothing.
    Result Read(QString&, QString&) override { return Result::NotFound; }
    Result Write(const QString&, QString&) override { return Result::Ok; }
    Result Remove(QString&) override { return Result::Ok; }
};

} // namespace

// Checks captions in two table-driven tests. Modal windows block their caller and are read from a
// timer, while ordinary windows are shown, waited for and read directly.
class CaptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip here skips the whole class. The platform must be xcb because winId() is passed on
        // as an X window number, which it is not on other Qt platforms.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run through the test wrapper with --xvfb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is not installed");
        // As the program itself starts.
        SetUpApplication();
        // Puts a default-constructed set of services in place, so the rows do not depend on what
        // was set there before.
        Desktop() = DesktopServices{};
    }

    // `window` is a key that modalCaptions() turns into a call. A key it does not know falls
    // through to the folder chooser, so a new row needs a branch of its own there.
    void modalCaptions_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("title");
        QTest::newRow("message box") << "message"
                                     << "WARNING";
        QTest::newRow("standard message dialog") << "ask"
                                                 << "Confirmation";
        // No caption is passed in for this row. The title is the program name, supplied by
        // ShowGeneralError() itself.
        QTest::newRow("general error display") << "error"
                                               << "Larkspan";
        QTest::newRow("save dialog: the system's own title") << "save"
                                                             << "Save As";
        QTest::newRow("folder chooser") << "folder"
                                        << "Select folder:";
    }
    void modalCaptions() {
        QFETCH(QString, window);
        QFETCH(QString, title);
        QTemporaryDir dir;
        // The lambda is called before TitleOfModal() returns, so its references to the fetched
        // values and to `dir` stay valid.
        const QString shown = TitleOfModal([&] {
            if (window == QLatin1String("message")) {
                MessageBoxDisplay().ShowMessage(QStringLiteral("Please enter any text."),
                                                QStringLiteral("WARNING"),
                                                MessageDisplay::Icon::Warning);
            } else if (window == QLatin1String("ask")) {
                AskWithButtons(QStringLiteral("Restart Application?"), DialogKind::Confirmation,
                               QMessageBox::Yes | QMessageBox::No, QStringLiteral("Confirmation"),
                               {QStringLiteral("Yes"), QStringLiteral("No")});
            } else if (window == QLatin1String("error")) {
                ShowGeneralError(nullptr, QStringLiteral("Disk full"));
            } else if (window == QLatin1String("save")) {
                // Never shown; it serves as the parent and stays alive until Execute() has
                // returned.
                QWidget owner;
                FileDialog(FileDialog::Kind::Save, &owner).Execute();
            } else {
                ChooseFolder(nullptr, dir.path());
            }
        });
        QCOMPARE(shown, title);
    }

    void windowCaptions_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("title");
        QTest::newRow("main window in the demo") << "main"
                                                 << "ZORVANE - Larkspan (demo)";
        QTest::newRow("feedback window") << "feedback"
                                         << "Larkspan feedback";
        QTest::newRow("About window") << "about"
                                      << "About Larkspan";
    }
    void windowCaptions() {
        QFETCH(QString, window);
        QFETCH(QString, title);
        // Locals are destroyed in reverse order, so the window goes first, then the transport and
        // the store it was given, and the directory is removed last. Keep `shown` declared after
        // them.
        QTemporaryDir dataDir;
        qputenv("LARKSPAN_DATA_DIR", dataDir.path().toUtf8());
        // Both variables are set before the window is built. The demo flag goes with the "(demo)"
        // ending expected of the main window.
        qputenv("LARKSPAN_DEMO", "1");
        EmptyTokenStore store;
        CurlTransport transport;
        std::unique_ptr<QWidget> shown;
        if (window == QLatin1String("main"))
            shown = std::make_unique<TAppForm>(store, dataDir.path());
        else if (window == QLatin1String("feedback"))
            shown = std::make_unique<TFeedbackForm>(
                FeedbackInfo{QStringLiteral("Larkspan"), QStringLiteral("ZORVANE - Larkspan"),
                             QStringLiteral("1.7")},
                transport);
        else
            shown = std::make_unique<TAboutBox>(
                AboutInfo{QStringLiteral("Larkspan"), QStringLiteral("1.7"), QIcon()});
        // Cleared before the checks, because a failing QVERIFY returns from the function at once
        // and would leave the flag set for the following rows.
        qunsetenv("LARKSPAN_DEMO");
        shown->show();
        // show() only asks for the window. Waiting for exposure makes sure the native window is on
        // screen before its title is queried.
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        QCOMPARE(WindowSystemTitle(shown.get()), title);
    }
};

// This variant creates a QApplication, which the widgets here need. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(CaptionsTest)
#include "tst_captions.moc"
