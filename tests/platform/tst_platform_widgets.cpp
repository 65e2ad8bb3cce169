/*
 * Opens real message boxes, runs failing handlers and starts stand-alone opener scripts, then
 * compares what a user would have seen with the expected result. A box test arms WhenModalBox
 * before the blocking call, because the answer has to come from a timer inside the box's own event
 * loop; what it copied from the box is compared once the call returns. Where the message itself is
 * under test, a recording display is put into the global Desktop() instead. That global is shared
 * by the tests, so cleanup() resets it between rows. The opener tests also change PATH or write an
 * executable script before starting anything.
 */
#include "file_bytes.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/widgets/desktop_services.h"
#include "platform/widgets/general_error.h"
#include "platform/widgets/message_box.h"
#include "recording_message_display.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace larkspan;

// The data tables carry these enums as columns, which requires types known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(MessageDisplay::Icon)
Q_DECLARE_METATYPE(DialogKind)

namespace {

// Answers the next modal message box the way a person would, once it is on screen.
// Returns a flag that tells whether it was answered.
std::shared_ptr<bool> WhenModalBox(std::function<void(QMessageBox*)> answer) {
    // Shared with the timer's lambda, which may run after this function has returned.
    auto answered = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    timer->setInterval(20);
    // Call this before the code that opens the box: that code blocks, and the ticks are delivered
    // by the event loop the box runs.
    QObject::connect(timer, &QTimer::timeout, [timer, answer, answered] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks before the box is up end here and the timer tries again 20 ms later. The cast
        // passes a null widget through as null, so one test covers no modal widget and a modal
        // widget of another class.
        if (!box || !box->isVisible())
            return;
        // Stopping comes before the answer, so that events processed during the answer cannot
        // bring a second tick for the same box. The timer is in the middle of its own signal and
        // owns this lambda, hence deleteLater rather than delete.
        timer->stop();
        timer->deleteLater();
        *answered = true;
        answer(box);
    });
    timer->start();
    return answered;
}

// The caption a standard button carries when nobody renames it.
QString StandardCaption(QMessageBox::StandardButton button) {
    // The caption depends on Qt's translation and style, so it is read from a box that is not
    // shown instead of being written into the tests.
    QMessageBox box;
    return box.addButton(button)->text();
}

// Copies of a box's properties, needed because the box may be gone when the test compares them.
// The defaults AutoText and NoIcon differ from what the tests expect, so an unfilled capture does
// not pass.
struct ShownBox {
    QString text;
    QString caption;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString objectName;
};

// The values are in the order of ShownBox's fields; reordering the struct means reordering them
// here.
ShownBox Capture(QMessageBox* box) {
    return {box->text(), box->windowTitle(), box->textFormat(), box->icon(), box->objectName()};
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a test once for each row of
// the slot with the same name plus _data.
class PlatformWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The error tests expect this name as the caption of their
    // messages.
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Larkspan")); }
    // Runs after each row, also when a check failed and left the test early. Tests point
    // Desktop().messages at a local recorder, and that pointer would dangle in the next row
    // without this reset.
    void cleanup() { Desktop() = DesktopServices{}; }

    void textForDisplay_data();
    void textForDisplay();
    void messageBoxDisplayShowsPlainText_data();
    void messageBoxDisplayShowsPlainText();
    void detailsAreTheInformativeText_data();
    void detailsAreTheInformativeText();
    void askWithButtons_data();
    void askWithButtons();

    void runGuarded_data();
    void runGuarded();
    void generalErrorWithoutInstalledDisplay();

    void openUrlRefusesOtherSchemes_data();
    void openUrlRefusesOtherSchemes();
    void startProgramPassesArgumentsWithoutShell();
    void desktopThatCannotOpenSaysSo_data();
    void desktopThatCannotOpenSaysSo();
    void quittingWhileTheOpenerRunsShowsNothing();
    void installRealDesktopServices();
};

void PlatformWidgetsTest::textForDisplay_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lone CR") << "Line one\rLine two"
                             << "Line one\nLine two";
    // The pair counts as one line break. Replacing each CR on its own would give two line feeds
    // here, while the next row does expect two, from two separate CRs.
    QTest::newRow("CR LF") << "Line one\r\nLine two"
                           << "Line one\nLine two";
    QTest::newRow("two CRs") << "a\r\rb"
                             << "a\n\nb";
    QTest::newRow("LF stays") << "a\nb"
                              << "a\nb";
    // Tags and entities are neither stripped nor escaped; the boxes show them literally because
    // their format is plain text.
    QTest::newRow("markup stays") << "<b>bold</b> &amp;"
                                  << "<b>bold</b> &amp;";
}

void PlatformWidgetsTest::textForDisplay() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(TextForDisplay(text), shown);
}

void PlatformWidgetsTest::messageBoxDisplayShowsPlainText_data() {
    QTest::addColumn<MessageDisplay::Icon>("icon");
    QTest::addColumn<QMessageBox::Icon>("boxIcon");
    QTest::newRow("information") << MessageDisplay::Icon::Information << QMessageBox::Information;
    QTest::newRow("warning") << MessageDisplay::Icon::Warning << QMessageBox::Warning;
    QTest::newRow("error") << MessageDisplay::Icon::Error << QMessageBox::Critical;
}

void PlatformWidgetsTest::messageBoxDisplayShowsPlainText() {
    QFETCH(MessageDisplay::Icon, icon);
    QFETCH(QMessageBox::Icon, boxIcon);
    ShownBox shown;
    const auto answered = WhenModalBox([&](QMessageBox* box) {
        shown = Capture(box);
        box->button(QMessageBox::Ok)->click();
    });
    MessageBoxDisplay display;
    // The text holds both a lone CR and a tag, so one message checks the line-break conversion and
    // the plain-text format together.
    display.ShowMessage(QStringLiteral("Status 401\r<b>Unauthenticated</b>"),
                        QStringLiteral("WARNING"), icon);
    // Checked first, since without an answered box the captured values are just the defaults and
    // the later comparisons would mislead.
    QVERIFY(*answered);
    QCOMPARE(shown.text, QStringLiteral("Status 401\n<b>Unauthenticated</b>"));
    QCOMPARE(shown.format, Qt::PlainText);
    QCOMPARE(shown.caption, QStringLiteral("WARNING"));
    QCOMPARE(shown.icon, boxIcon);
}

void PlatformWidgetsTest::detailsAreTheInformativeText_data() {
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the service's explanation") << "You have insufficient credit to run this model."
                                               << "You have insufficient credit to run this model.";
    QTest::newRow("plain text, CR as a line break") << "<b>first</b>\rsecond"
                                                    << "<b>first</b>\nsecond";
    // Empty details must leave the informative text empty too.
    QTest::newRow("none") << ""
                          << "";
}

void PlatformWidgetsTest::detailsAreTheInformativeText() {
    QFETCH(QString, details);
    QFETCH(QString, shown);
    ShownBox box;
    QString informative;
    // Starts as the expected value because Qt creates no informative label for empty text, and the
    // row without details would otherwise fail.
    Qt::TextFormat informativeFormat = Qt::PlainText;
    const auto answered = WhenModalBox([&](QMessageBox* open) {
        box = Capture(open);
        informative = open->informativeText();
        // QMessageBox::textFormat() speaks for the main text, so the format of the details is read
        // from Qt's inner label, found by its object name.
        if (auto* label = open->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informativeFormat = label->textFormat();
        open->button(QMessageBox::Ok)->click();
    });
    MessageBoxDisplay display;
    display.ShowDetailedMessage(QStringLiteral("HTTP response code: 402\r\rPayment Required!"),
                                details, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning);
    QVERIFY(*answered);
    // The box's own text stays exactly as it was; the details go below it.
    QCOMPARE(box.text, QStringLiteral("HTTP response code: 402\n\nPayment Required!"));
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(informative, shown);
    QCOMPARE(informativeFormat, Qt::PlainText);
}

void PlatformWidgetsTest::askWithButtons_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<DialogKind>("kind");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QList<int>>("checked");       // buttons whose caption is checked
    QTest::addColumn<QStringList>("checkedTexts"); // their captions; empty: the standard one
    QTest::addColumn<int>("press"); // the button pressed; NoButton: the dialog is closed
    QTest::addColumn<int>("result");

    // Standard buttons are bit flags, so a set of them fits the int column.
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("Yes pressed") << yesNo << QStringList{"Ja", "Nein"} << DialogKind::Confirmation
                                 << QMessageBox::Question
                                 << QList<int>{QMessageBox::Yes, QMessageBox::No}
                                 << QStringList{"Ja", "Nein"} << int(QMessageBox::Yes)
                                 << int(QMessageBox::Yes);
    QTest::newRow("No pressed") << yesNo << QStringList{"Ja", "Nein"} << DialogKind::Confirmation
                                << QMessageBox::Question
                                << QList<int>{QMessageBox::Yes, QMessageBox::No}
                                << QStringList{"Ja", "Nein"} << int(QMessageBox::No)
                                << int(QMessageBox::No);
    // With Yes and No in the box, Escape counts as No. No caption is checked in this row.
    QTest::newRow("closed without an answer")
        << yesNo << QStringList{"Ja", "Nein"} << DialogKind::Confirmation << QMessageBox::Question
        << QList<int>{} << QStringList{} << int(QMessageBox::NoButton) << int(QMessageBox::No);
    // One caption for two buttons: Yes becomes "Oui" and No keeps its standard caption, which the
    // empty string in the expected list stands for.
    QTest::newRow("fewer captions than buttons")
        << yesNo << QStringList{"Oui"} << DialogKind::Information << QMessageBox::Information
        << QList<int>{QMessageBox::Yes, QMessageBox::No} << QStringList{"Oui", ""}
        << int(QMessageBox::Yes) << int(QMessageBox::Yes);
    // Captions go to the buttons in creation order, not in the order they are named in the set or
    // by their flag value. OK has the lower flag, yet "first" lands on Yes and "second" on OK.
    QTest::newRow("Yes is created before OK")
        << int(QMessageBox::Ok | QMessageBox::Yes) << QStringList{"first", "second"}
        << DialogKind::Warning << QMessageBox::Warning
        << QList<int>{QMessageBox::Yes, QMessageBox::Ok} << QStringList{"first", "second"}
        << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    // Three buttons take "1", "2" and "3"; the fourth caption is ignored and must not add a
    // button.
    QTest::newRow("Yes, No, Cancel")
        << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
        << QStringList{"1", "2", "3", "surplus"} << DialogKind::Error << QMessageBox::Critical
        << QList<int>{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}
        << QStringList{"1", "2", "3"} << int(QMessageBox::Cancel) << int(QMessageBox::Cancel);
}

void PlatformWidgetsTest::askWithButtons() {
    QFETCH(int, buttons);
    QFETCH(QStringList, captions);
    QFETCH(DialogKind, kind);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QList<int>, checked);
    QFETCH(QStringList, checkedTexts);
    QFETCH(int, press);
    QFETCH(int, result);

    ShownBox shown;
    QStringList texts;
    int buttonCount = 0;
    const auto answered = WhenModalBox([&](QMessageBox* box) {
        shown = Capture(box);
        buttonCount = int(box->buttons().size());
        // Appended in the order of checked, so that index i means the same button in both lists
        // during the comparison below.
        for (int button : checked)
            texts.append(box->button(QMessageBox::StandardButton(button))->text());
        // Escape closes the dialog by its own route instead of clicking a button chosen here,
        // which is what the row without an answer is about.
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(press))->click();
    });
    const QMessageBox::StandardButton pressed = AskWithButtons(
        QStringLiteral("Restart Application?\rAll settings are lost."), kind,
        QMessageBox::StandardButtons(buttons), QStringLiteral("Confirmation"), captions);
    QVERIFY(*answered);
    QCOMPARE(int(pressed), result);
    QCOMPARE(shown.objectName, QStringLiteral("AskWithButtonsDialog"));
    QCOMPARE(shown.text, QStringLiteral("Restart Application?\nAll settings are lost."));
    QCOMPARE(shown.format, Qt::PlainText);
    QCOMPARE(shown.caption, QStringLiteral("Confirmation"));
    QCOMPARE(shown.icon, icon);
    // Each standard button is one bit, so the number of set bits is the number of buttons
    // expected: Yes, No and Cancel give 3.
    QCOMPARE(buttonCount, int(qPopulationCount(quint32(buttons))));
    for (qsizetype i = 0; i < checked.size(); ++i) {
        const QString expected = checkedTexts.at(i).isEmpty()
                                     ? StandardCaption(QMessageBox::StandardButton(checked.at(i)))
                                     : checkedTexts.at(i);
        QCOMPARE(texts.at(i), expected);
    }
}

void PlatformWidgetsTest::runGuarded_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("text");
    QTest::newRow("handler ends normally") << "none" << true << QString();
    // The CR is expected unchanged in the recorded message: RunGuarded passes the text on as it
    // is, and turning CR into a line feed is left to the display.
    QTest::newRow("larkspan::Error")
        << "error" << false << QStringLiteral("Cannot create file \"/x/temp.png\".\rAccess denied");
    // The accented letter goes through toStdString() as UTF-8 bytes, so it survives only if what()
    // is decoded as UTF-8.
    QTest::newRow("std::exception") << "std" << false << QStringLiteral("bad gateway \u00e9");
    QTest::newRow("anything else")
        << "other" << false << QStringLiteral("An unknown error occurred.");
}

void PlatformWidgetsTest::runGuarded() {
    QFETCH(QString, kind);
    QFETCH(bool, completed);
    QFETCH(QString, text);
    test::RecordingMessageDisplay messages;
    // The recorder lives on this function's stack; cleanup() takes the pointer out again after the
    // row.
    Desktop().messages = &messages;

    bool reachedEnd = false;
    const bool result = RunGuarded(nullptr, [&] {
        if (kind == QLatin1String("error"))
            throw Error(text);
        if (kind == QLatin1String("std"))
            throw std::runtime_error(text.toStdString());
        // An int is no std::exception and carries no text, so only a catch-all can stop it and the
        // message has to be the fixed sentence.
        if (kind == QLatin1String("other"))
            throw 42;
        // Set after the throws, so it tells whether the handler really ran to its end,
        // independently of what RunGuarded reports.
        reachedEnd = true;
    });
    QCOMPARE(result, completed);
    QCOMPARE(reachedEnd, completed);
    if (completed) {
        QCOMPARE(messages.Count(), 0);
    } else {
        QCOMPARE(messages.Count(), 1);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(messages.Last(), (test::RecordedMessage{text, QStringLiteral("Larkspan"),
                                                         MessageDisplay::Icon::Error}));
    }
}

// Nothing is put into Desktop().messages here, so the error has to reach the user through a real
// message box, with the CR converted this time.
void PlatformWidgetsTest::generalErrorWithoutInstalledDisplay() {
    ShownBox shown;
    const auto answered = WhenModalBox([&](QMessageBox* box) {
        shown = Capture(box);
        box->button(QMessageBox::Ok)->click();
    });
    QVERIFY(!RunGuarded(nullptr, [] { throw Error(QStringLiteral("Disk full\rTry again")); }));
    QVERIFY(*answered);
    QCOMPARE(shown.text, QStringLiteral("Disk full\nTry again"));
    QCOMPARE(shown.caption, QStringLiteral("Larkspan"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.format, Qt::PlainText);
}

void PlatformWidgetsTest::openUrlRefusesOtherSchemes_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("script") << "javascript:alert(1)";
    // This row and the empty one have no scheme at all, and they must be refused like a wrong
    // scheme.
    QTest::newRow("program name") << "notepad.exe";
    QTest::newRow("other protocol") << "ftp://127.0.0.1/file";
    QTest::newRow("empty") << "";
}

void PlatformWidgetsTest::openUrlRefusesOtherSchemes() {
    QFETCH(QString, url);
    SystemDesktopShell shell;
    QVERIFY(!shell.OpenUrl(url));
}

void PlatformWidgetsTest::startProgramPassesArgumentsWithoutShell() {
    QTemporaryDir dir;
    // StartProgram is given a full path, so the test does not depend on how it would look up a
    // bare name.
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    QVERIFY(!touch.isEmpty());
    SystemDesktopShell shell;
    // One argument, taken literally: no shell splits it or runs its second command.
    const QString odd = dir.filePath(QStringLiteral("a b; touch injected"));
    // touch creates a file named exactly like its argument. A shell would instead have made "a" in
    // the temporary directory, then "b" and "injected" in the working directory.
    QVERIFY(shell.StartProgram(touch, {odd}));
    // StartProgram may return before touch has done its work, so the file is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(odd), 30000);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("injected"))));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("injected"))));

    // A program or file that does not exist is reported by the return value.
    QVERIFY(!shell.StartProgram(dir.filePath(QStringLiteral("no-such-program")), {}));
    QVERIFY(!shell.OpenFile(dir.filePath(QStringLiteral("no-such-file.wav"))));
}

void PlatformWidgetsTest::desktopThatCannotOpenSaysSo_data() {
    QTest::addColumn<QString>("opener"); // the xdg-open on the PATH: none, failing, working
    QTest::addColumn<bool>("file");      // a file rather than an address
    // Three openers, each with an address and a file, make six rows.
    for (const char* opener : {"none", "failing", "working"}) {
        QTest::addRow("%s opener, address", opener) << QString::fromLatin1(opener) << false;
        QTest::addRow("%s opener, file", opener) << QString::fromLatin1(opener) << true;
    }
}

void PlatformWidgetsTest::desktopThatCannotOpenSaysSo() {
    QFETCH(QString, opener);
    QFETCH(bool, file);
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkdir(bin));
    // The working opener notes what it was given; the failing one says it found no
    // program for it, as xdg-open does.
    const QString opened = dir.filePath(QStringLiteral("opened"));
    // printf repeats its format for each argument, so one argument leaves "x|" and two would leave
    // "x|y|". The comparison with a single trailing bar therefore also proves that the opener got
    // exactly one argument.
    const QByteArray script = opener == QLatin1String("working")
                                  ? "#!/bin/sh\nprintf '%s|' \"$@\" > '" + opened.toUtf8() + "'\n"
                                  : QByteArray("#!/bin/sh\nexit 3\n");
    if (opener != QLatin1String("none")) {
        QFile xdgOpen(bin + QStringLiteral("/xdg-open"));
        QVERIFY(xdgOpen.open(QIODevice::WriteOnly));
        xdgOpen.write(script);
        xdgOpen.close();
        // Without the execute bit the script would not be found as a program, and the row would
        // behave like "none".
        QVERIFY(xdgOpen.setPermissions(xdgOpen.permissions() | QFileDevice::ExeOwner));
    }
    // Nothing else on the PATH or in the environment names a browser.
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    // A guard, because a failing check returns early and the changed environment would leak into
    // later tests. qgetenv gives a null array for an unset variable, so a BROWSER that was not set
    // is not created as an empty one.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        if (!browser.isNull())
            qputenv("BROWSER", browser);
    });
    // The scripts still start with this short PATH, since they name /bin/sh in full.
    qputenv("PATH", bin.toLocal8Bit());
    qunsetenv("BROWSER");

    // The space makes the encoding visible: the working opener must receive "clip%20one.mp4" in a
    // file URL. The file is created because OpenFile fails for a missing one.
    const QString clip = dir.filePath(QStringLiteral("clip one.mp4"));
    QFile(clip).open(QIODevice::WriteOnly);
    const QString address = QStringLiteral("https://127.0.0.1:9/account/api-tokens");
    test::RecordingMessageDisplay messages;
    Desktop().messages = &messages;
    SystemDesktopShell shell;
    const bool started = file ? shell.OpenFile(clip) : shell.OpenUrl(address);
    // The opener's end is awaited by the shell, never by the caller.
    QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QProcess*>().isEmpty(), 20000);

    // The result says only that an opener was started. The failing one therefore gives true here,
    // and its failure arrives later as a message.
    QCOMPARE(started, opener != QLatin1String("none"));
    if (opener == QLatin1String("working")) {
        QCOMPARE(messages.Count(), 0);
        const QUrl url = file ? QUrl::fromLocalFile(clip) : QUrl(address);
        QCOMPARE(QString::fromUtf8(test::ReadFile(opened)),
                 QString::fromLatin1(url.toEncoded()) + '|');
        return;
    }
    // The message names a file by its native path, not by the URL handed to the opener.
    const QString named = file ? QDir::toNativeSeparators(clip) : address;
    // Comparing the whole list demands exactly one message, whether no opener was found or the
    // opener failed.
    QCOMPARE(messages.Messages(), (QList<test::RecordedMessage>{
                                      {QStringLiteral("Larkspan could not open %1.").arg(named),
                                       QStringLiteral("Larkspan"), MessageDisplay::Icon::Error}}));
}

// Quitting ends the application, so the scenario runs in a separate program whose exit and error
// output can be examined.
void PlatformWidgetsTest::quittingWhileTheOpenerRunsShowsNothing() {
    // An opener that waits for the program it started, as some desktops' xdg-open do.
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    QFile xdgOpen(dir.filePath(QStringLiteral("xdg-open")));
    QVERIFY(xdgOpen.open(QIODevice::WriteOnly));
    // The marker file shows that the opener ran. exec lets sleep take over the shell's process, so
    // the opener itself is still alive when the program quits.
    xdgOpen.write("#!/bin/sh\ntouch '" + started.toUtf8() + "'\nexec sleep 30\n");
    xdgOpen.close();
    QVERIFY(xdgOpen.setPermissions(xdgOpen.permissions() | QFileDevice::ExeOwner));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The directory with the script comes first so that its xdg-open wins; the system directories
    // are needed for touch and sleep.
    environment.insert(QStringLiteral("PATH"), dir.path() + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    // LARKSPAN_BIN_DIR must expand to a string literal, as it is joined to the file name at
    // compile time.
    program.start(QStringLiteral(LARKSPAN_BIN_DIR "/opener_at_exit"), {});
    QVERIFY(program.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());

    // Without this check the test would also pass if the opener had not been started at all.
    QVERIFY(QFileInfo::exists(started));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(program.exitCode(), 0);
    // Error output must hold neither the message about the failed opening nor a Qt complaint about
    // a widget, such as one built without an application.
    QVERIFY2(!errors.contains(QStringLiteral("could not open")) &&
                 !errors.contains(QStringLiteral("QWidget")),
             qPrintable(errors));
}

void PlatformWidgetsTest::installRealDesktopServices() {
    InstallRealDesktopServices();
    // dynamic_cast turns a null pointer into null, so a service left empty fails just like one of
    // another class.
    QVERIFY(dynamic_cast<MessageBoxDisplay*>(Desktop().messages));
    QVERIFY(dynamic_cast<SystemDesktopShell*>(Desktop().shell));
    QVERIFY(dynamic_cast<SystemBeep*>(Desktop().sound));
}

// Creates a QApplication, which the message boxes need. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(PlatformWidgetsTest)
#include "tst_platform_widgets.moc"
