// Real keyboard input sent to the main window while a request is under way (under a
// private X display, typed with xdotool) waits until the request has returned; the
// window handles it afterwards. Escape ends the wait at once. What was typed during the
// wait reaches the window only once the real message box that followed it is closed.

#include "app/main_window.h"
#include "modes/box_text.h"
#include "modes/window_transport.h"
#include "platform/desktop.h"
#include "standin_window_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

class InputWaitsTest : public QObject {
    Q_OBJECT

private:
    StandinServer server_;

    std::unique_ptr<QTemporaryDir> dataDir_;
    std::unique_ptr<RecordingDesktop> desktop_;
    MemoryTokenStore store_;
    std::unique_ptr<TAppForm> form_;

    // Gives the window the X input focus, then the prompt box the keyboard focus.
    static bool FocusPrompt(TAppForm& form) {
        QProcess focus;
        focus.start(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                     QString::number(form.winId())});
        if (!focus.waitForFinished(20000) || focus.exitCode() != 0)
            return false;
        if (!QTest::qWaitFor([&] { return form.isActiveWindow(); }, 10000))
            return false;
        form.chatPage->promptBox->setFocus();
        form.chatPage->promptBox->moveCursor(QTextCursor::End);
        return true;
    }

    // The service keeps silent for `ms` before it answers the next start of a prediction.
    void HoldNextCreate(int ms) {
        Fault hold;
        hold.kind = FaultKind::Delay;
        hold.delayMs = ms;
        hold.count = 1;
        server_.SetFault(Route::Create, hold);
    }

    // Starts `script` (xdotool commands; %1 is the window) a little after the SEND.
    void StartTypist(QProcess& typist, const QString& script) {
        typist.setProgram(QStringLiteral("sh"));
        typist.setArguments(
            {QStringLiteral("-c"), QStringLiteral("sleep 1.5; ") + script.arg(form_->winId())});
        typist.start();
    }

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display (run through the test wrapper with --xvfb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is not installed");
        QVERIFY2(StartStandin(server_), qPrintable(server_.LastError()));
    }

    void init() {
        dataDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dataDir_->isValid());
        qputenv("LARKSPAN_DATA_DIR", dataDir_->path().toUtf8());
        desktop_ = std::make_unique<RecordingDesktop>();
        store_.token_ = kTestToken;
        form_ = std::make_unique<TAppForm>(store_, dataDir_->path());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QVERIFY(FocusPrompt(*form_));
    }

    void cleanup() {
        server_.ClearFaults();
        form_.reset();
        desktop_.reset();
        dataDir_.reset();
    }

    void typedKeysWaitForTheRequest() {
        TAppForm& form = *form_;
        // The keys arrive while the service holds the start of the prediction.
        HoldNextCreate(6000);
        QProcess typist;
        QStringList promptDuringWait;
        bool typedDuringWait = false;
        QTimer watcher;
        watcher.setInterval(100);
        connect(&watcher, &QTimer::timeout, [&] {
            if (!form.Transport().InFlight())
                return;
            promptDuringWait << BoxText(form.chatPage->promptBox);
            if (typist.state() == QProcess::NotRunning &&
                typist.exitStatus() == QProcess::NormalExit)
                typedDuringWait = true;
        });
        StartTypist(typist, QStringLiteral("xdotool type --window %1 --delay 40 zq"));
        QVERIFY(typist.waitForStarted(10000));
        watcher.start();
        form.chatPage->sendButton->click();
        watcher.stop();
        const QString promptAfterCall = BoxText(form.chatPage->promptBox);

        QVERIFY2(typedDuringWait, "xdotool did not finish typing while the request was held");
        QCOMPARE(typist.exitCode(), 0);
        QVERIFY(!promptDuringWait.isEmpty());
        for (const QString& text : promptDuringWait)
            QCOMPARE(text, QStringLiteral("Hello"));
        QCOMPARE(promptAfterCall, QStringLiteral("Hello"));
        QCOMPARE(form.StatusText(), QStringLiteral("Requested. Please Wait..."));

        // Once the call has returned the keys are handled; the sent prompt was left
        // selected, so they replace it.
        QTRY_COMPARE_WITH_TIMEOUT(BoxText(form.chatPage->promptBox), QStringLiteral("zq"), 10000);
        form.Runner().PollTimer()->stop();
    }

    void escapeEndsTheWaitAndTypedKeysFollow() {
        TAppForm& form = *form_;
        // The service stays silent far longer than the test; keys, then Escape, arrive
        // during the wait.
        HoldNextCreate(20000);
        QProcess typist;
        StartTypist(typist, QStringLiteral("xdotool type --window %1 --delay 40 zq; "
                                           "xdotool key --window %1 Escape"));
        QVERIFY(typist.waitForStarted(10000));
        QElapsedTimer call;
        call.start();
        form.chatPage->sendButton->click();
        const qint64 callMs = call.elapsed();
        const QString promptAfterCall = BoxText(form.chatPage->promptBox);
        QVERIFY(typist.state() == QProcess::NotRunning || typist.waitForFinished(10000));
        QCOMPARE(typist.exitCode(), 0);

        QVERIFY2(callMs < 10000, qPrintable(QString::number(callMs)));
        QCOMPARE(desktop_->messages.Last().text, QStringLiteral("Canceled by the user."));
        QCOMPARE(promptAfterCall, QStringLiteral("Hello"));
        // The keys typed before Escape were held, and arrive now.
        QTRY_VERIFY_WITH_TIMEOUT(BoxText(form.chatPage->promptBox).endsWith(QStringLiteral("zq")),
                                 10000);
    }

    // The keys and the Online Help shortcut typed during a wait, then Escape: the box
    // that says so is the real modal one, dismissed with a real key. Nothing typed
    // during the wait reaches the box or runs under it; it all reaches the window once
    // the box is closed and the handler has returned.
    void heldInputWaitsUntilTheBoxThatFollowsIsClosed() {
        TAppForm& form = *form_;
        Desktop().messages = nullptr; // the window's own message box
        HoldNextCreate(20000);
        QProcess typist;
        StartTypist(typist, QStringLiteral("xdotool type --window %1 --delay 40 zq; "
                                           "xdotool key --window %1 F1; "
                                           "xdotool key --window %1 Escape"));
        QVERIFY(typist.waitForStarted(10000));

        // While the box is open: what it says, and what the window has got so far.
        struct WhileBoxOpen {
            QString boxText;
            QString prompt;
            qsizetype helpOpened = -1;
        } seen;
        QElapsedTimer boxOpenFor;
        QProcess dismisser;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || dismisser.state() != QProcess::NotRunning || !seen.boxText.isEmpty())
                return;
            // Long enough for the box's event loop to have delivered what it would.
            if (!boxOpenFor.isValid())
                boxOpenFor.start();
            if (boxOpenFor.elapsed() < 1000)
                return;
            seen.boxText = box->text();
            seen.prompt = BoxText(form.chatPage->promptBox);
            seen.helpOpened = desktop_->shell.urls.size();
            // Typed where the keyboard is, as a person would: the key's release would
            // find the box's window gone if it were sent to the box itself.
            dismisser.start(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("xdotool windowfocus --sync %1 && "
                                                                  "xdotool key Return")
                                                       .arg(box->winId())});
        });
        watcher.start(100);
        form.chatPage->sendButton->click(); // returns once the box has been dismissed
        watcher.stop();
        QVERIFY(typist.state() == QProcess::NotRunning || typist.waitForFinished(10000));
        QCOMPARE(typist.exitCode(), 0);
        QVERIFY(dismisser.state() == QProcess::NotRunning || dismisser.waitForFinished(10000));
        QVERIFY2(dismisser.exitCode() == 0, dismisser.readAllStandardError().constData());

        QCOMPARE(seen.boxText, QStringLiteral("Canceled by the user."));
        QCOMPARE(seen.prompt, QStringLiteral("Hello"));
        QCOMPARE(seen.helpOpened, qsizetype(0));
        QTRY_COMPARE_WITH_TIMEOUT(BoxText(form.chatPage->promptBox), QStringLiteral("Hellozq"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(desktop_->shell.urls.size(), qsizetype(1), 10000);
    }
};

QTEST_MAIN(InputWaitsTest)
#include "tst_input_waits.moc"
