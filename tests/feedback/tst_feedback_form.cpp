// The feedback window offscreen: what it sends to the stand-in maker service over HTTPS
// (through the main window's kind of transport), how it judges the answer, what it
// refuses to send, the choice panels, the text limits, the keyboard and its closing.

#include "feedback/feedback_form.h"
#include "feedback/feedback_text.h"
#include "lang/language.h"
#include "modes/window_transport.h"
#include "platform/desktop.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "standin/standin_server.h"
#include "standin_https.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace larkspan;
using larkspan::standin::Fault;
using larkspan::standin::FaultKind;
using larkspan::standin::Route;
using larkspan::standin::StandinServer;
using larkspan::test::RecordedMessage;
using larkspan::test::RecordingMessageDisplay;
using larkspan::test::StartOverHttps;

namespace {

class RecordingSound : public SystemSound {
public:
    int plays = 0;
    void Play() override { ++plays; }
};

const FeedbackInfo kInfo{QStringLiteral("Larkspan"), QStringLiteral("Test Maker - Larkspan"),
                         QStringLiteral("1.7")};

const RecordedMessage kReceived{QStringLiteral("Your feedback is received.\r\rThank you!"),
                                QStringLiteral("Success"), MessageDisplay::Icon::Information};
const RecordedMessage kNotDelivered{
    QStringLiteral("Something went wrong. Your feedback could not be delivered.\r\r"
                   "Please try again later."),
    QStringLiteral("Failure"), MessageDisplay::Icon::Error};
const RecordedMessage kInvalidEmail{QStringLiteral("Invalid e-mail address!"),
                                    QStringLiteral("Failure"), MessageDisplay::Icon::Error};

// The recorded fields as "name=value" texts, in the order sent.
QStringList FieldTexts(const standin::MakerRequest& request) {
    QStringList texts;
    for (const auto& [name, value] : request.fields)
        texts.append(name + QLatin1Char('=') + value);
    return texts;
}

QStringList ExpectedFields(const QString& feedback, const std::optional<QString>& email) {
    QStringList fields{"cmd=feedback", "appname=Test Maker - Larkspan", "version=1.7",
                       "feedback=" + feedback};
    if (email)
        fields.append("email=" + *email);
    return fields;
}

template <typename T> T* Child(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

void UnloadLanguage() {
    LoadLanguage(QString(), QStringLiteral("/nonexistent/Languages"), QStringLiteral("1033"));
}

} // namespace

class FeedbackFormTest : public QObject {
    Q_OBJECT

private:
    StandinServer server;
    CurlTransport curl;
    WindowTransport transport{curl};
    RecordingMessageDisplay messages;
    RecordingSound sound;

    // A new window, shown (not modally) and exposed.
    QPointer<TFeedbackForm> Open() {
        QPointer<TFeedbackForm> form = new TFeedbackForm(kInfo, transport);
        form->show();
        if (!QTest::qWaitForWindowExposed(form))
            qWarning("feedback window not exposed");
        return form;
    }

    QPlainTextEdit* Memo1(QWidget* form) { return Child<QPlainTextEdit>(form, "Memo1"); }
    QLineEdit* Edit1(QWidget* form) { return Child<QLineEdit>(form, "Edit1"); }
    QPushButton* BitBtn1(QWidget* form) { return Child<QPushButton>(form, "BitBtn1"); }
    QLabel* Panel(QWidget* form, const QString& which) {
        return Child<QLabel>(form, which == QLatin1String("like") ? "Panel4" : "Panel5");
    }

private slots:
    void initTestCase() {
        QVERIFY2(StartOverHttps(server), qPrintable(server.LastError()));
        qputenv("LARKSPAN_MAKER_HOST", server.HostPort().toUtf8());
        Desktop().messages = &messages;
        Desktop().sound = &sound;
        UnloadLanguage();
    }

    void init() {
        server.ClearRecords();
        server.ClearFaults();
        server.SetRefusing(false);
        server.SetFeedbackAnswer("OK");
        messages.Clear();
        sound.plays = 0;
    }

    void cleanup() {
        UnloadLanguage();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFeedbackForm*>(w))
                delete w;
    }

    void cleanupTestCase() {
        server.Stop();
        Desktop() = DesktopServices{};
    }

    // The fields go out in order, with the choice's label and a single CR before the
    // text, the text's lines joined with CR LF and trimmed, and the e-mail trimmed or
    // left out. "OK" brings the success message and closes (and destroys) the window.
    void sendsFields_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("dislike, one line") << "dislike"
                                           << "Too slow"
                                           << "" << ExpectedFields("I dislike it!\rToo slow", {});
        QTest::newRow("like, lines joined with CR LF, text trimmed")
            << "like"
            << "  \n first line\nsecond line \n\n \t"
            << "" << ExpectedFields("I like it!\rfirst line\r\nsecond line", {});
        QTest::newRow("no choice, e-mail trimmed, characters kept")
            << "" << QStringLiteral("Grüße & a=b+c%20 \u20ac")
            << "  some.one+x@mail-host.example \t"
            << ExpectedFields(QStringLiteral("Grüße & a=b+c%20 \u20ac"),
                              QStringLiteral("some.one+x@mail-host.example"));
        QTest::newRow("blank e-mail is no e-mail")
            << "like"
            << "Nice"
            << "    " << ExpectedFields("I like it!\rNice", {});
    }
    void sendsFields() {
        QFETCH(QString, choice);
        QFETCH(QString, text);
        QFETCH(QString, email);
        QFETCH(QStringList, fields);

        QPointer<TFeedbackForm> form = Open();
        if (!choice.isEmpty())
            QTest::mouseClick(Panel(form, choice), Qt::LeftButton);
        Memo1(form)->setPlainText(text);
        Edit1(form)->setText(email);
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        const QList<standin::MakerRequest> requests = server.MakerRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QByteArray("/php/feedback.php"));
        QCOMPARE(FieldTexts(requests[0]), fields);
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kReceived});
        QTRY_VERIFY(form.isNull());
    }

    // Received exactly when the trimmed answer is "OK"; otherwise, and when the service
    // cannot be reached, the failure message, and the window keeps what was entered.
    void judgesAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("received");
        QTest::newRow("OK") << QByteArray("OK") << false << true;
        QTest::newRow("OK and a line break") << QByteArray("OK\r\n") << false << true;
        QTest::newRow("OK between blanks") << QByteArray(" \tOK ") << false << true;
        QTest::newRow("lower case") << QByteArray("ok") << false << false;
        QTest::newRow("more than OK") << QByteArray("OK.") << false << false;
        QTest::newRow("error text") << QByteArray("ERROR") << false << false;
        QTest::newRow("empty answer") << QByteArray() << false << false;
        QTest::newRow("service unreachable") << QByteArray("OK") << true << false;
    }
    void judgesAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, refuse);
        QFETCH(bool, received);
        server.SetFeedbackAnswer(answer);
        QVERIFY(server.SetRefusing(refuse));

        QPointer<TFeedbackForm> form = Open();
        QTest::mouseClick(Panel(form, "like"), Qt::LeftButton);
        Memo1(form)->setPlainText("Works\nwell");
        Edit1(form)->setText("me@example.org");
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QCOMPARE(server.MakerRequests().size(), refuse ? 0 : 1);
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{received ? kReceived : kNotDelivered});
        if (received) {
            QTRY_VERIFY(form.isNull());
            return;
        }
        QTest::qWait(50);
        QVERIFY(!form.isNull());
        QVERIFY(form->isVisible());
        QCOMPARE(Memo1(form)->toPlainText(), QString("Works\nwell"));
        QCOMPARE(Edit1(form)->text(), QString("me@example.org"));
        QVERIFY(form->IsSelected(Panel(form, "like")));
    }

    // Texts in the user's language, the English words with the translation in
    // parentheses (none when the translation is the same), and a second send after a
    // failed one.
    void translated() {
        LoadLanguage(QStringLiteral("Deutsch.lang.txt"),
                     QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/feedback/Languages"),
                     QStringLiteral("1031"));
        QPointer<TFeedbackForm> form = Open();
        QCOMPARE(form->windowTitle(), QStringLiteral("Larkspan Rückmeldung"));
        QCOMPARE(Child<QLabel>(form, "Label1")->text(),
                 QStringLiteral("Wir freuen uns über Ihre Rückmeldung."));
        QCOMPARE(Child<QLabel>(form, "Label3")->text(), QStringLiteral("Meine E-Mail:"));
        QCOMPARE(BitBtn1(form)->text(), QStringLiteral("Senden"));
        QCOMPARE(Panel(form, "dislike")->text(), QStringLiteral("Gefällt mir nicht!"));

        server.SetFeedbackAnswer("busy");
        QTest::mouseClick(Panel(form, "dislike"), Qt::LeftButton);
        Memo1(form)->setPlainText("Too slow");
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);
        QCOMPARE(messages.Last(),
                 (RecordedMessage{QStringLiteral("Etwas ist schiefgegangen. Ihre Rückmeldung kam "
                                                 "nicht an.\r\rBitte versuchen Sie es später "
                                                 "noch einmal."),
                                  QStringLiteral("Fehler"), MessageDisplay::Icon::Error}));

        server.SetFeedbackAnswer("OK");
        QTest::mouseClick(Panel(form, "like"), Qt::LeftButton);
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);
        QCOMPARE(messages.Last(),
                 (RecordedMessage{QStringLiteral("Ihre Rückmeldung ist angekommen.\r\rDanke!"),
                                  QStringLiteral("Erfolg"), MessageDisplay::Icon::Information}));

        const QList<standin::MakerRequest> requests = server.MakerRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].field("feedback"),
                 QStringLiteral("I dislike it! (Gefällt mir nicht!)\rToo slow"));
        QCOMPARE(requests[1].field("feedback"), QStringLiteral("I like it!\rToo slow"));
        QTRY_VERIFY(form.isNull());
    }

    // Blank text is refused with the system sound, whatever the choice; focus goes to
    // the text box and nothing is sent or shown.
    void emptyTextRefused_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks and line breaks") << ""
                                                << " \n\t\n  \n";
        QTest::newRow("a choice alone") << "like"
                                        << "";
    }
    void emptyTextRefused() {
        QFETCH(QString, choice);
        QFETCH(QString, text);
        QPointer<TFeedbackForm> form = Open();
        if (!choice.isEmpty())
            QTest::mouseClick(Panel(form, choice), Qt::LeftButton);
        Memo1(form)->setPlainText(text);
        Edit1(form)->setText("me@example.org");
        Edit1(form)->setFocus();
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QCOMPARE(sound.plays, 1);
        QCOMPARE(server.MakerRequests().size(), 0);
        QCOMPARE(messages.Count(), 0);
        QCOMPARE(form->focusWidget(), Memo1(form));
        QVERIFY(form->isVisible());
    }

    // A malformed address: the message, the focus in the e-mail field, nothing sent.
    void invalidEmailRefused() {
        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        Edit1(form)->setText(" user@localhost ");
        Memo1(form)->setFocus();
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kInvalidEmail});
        QCOMPARE(server.MakerRequests().size(), 0);
        QCOMPARE(sound.plays, 0);
        QCOMPARE(form->focusWidget(), Edit1(form));
        QVERIFY(form->isVisible());
    }

    // The address pattern, matched against the whole (trimmed) address.
    void emailPattern_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "user@example.com" << true;
        QTest::newRow("shortest") << "a@b.c" << true;
        QTest::newRow("all allowed characters") << "A-z_0.9+x@Sub-Dom.ex-am.PL3" << true;
        QTest::newRow("two dots after the first label") << "user@example..com" << true;
        QTest::newRow("label of a hyphen") << "a@-.b" << true;
        QTest::newRow("no @") << "user.example.com" << false;
        QTest::newRow("two @") << "user@@example.com" << false;
        QTest::newRow("nothing before @") << "@example.com" << false;
        QTest::newRow("no dot after @") << "user@localhost" << false;
        QTest::newRow("dot right after @") << "user@.example.com" << false;
        QTest::newRow("ends in hyphen") << "user@example.com-" << false;
        QTest::newRow("ends in dot") << "user@example.com." << false;
        QTest::newRow("underscore in domain") << "user@ex_ample.com" << false;
        QTest::newRow("blank inside") << "us er@example.com" << false;
        QTest::newRow("text before") << "mail user@example.com" << false;
        QTest::newRow("text after") << "user@example.com x" << false;
        QTest::newRow("line feed at the end") << "user@example.com\n" << false;
        QTest::newRow("non-ASCII letter") << QStringLiteral("jürgen@example.com") << false;
        QTest::newRow("non-ASCII domain") << QStringLiteral("user@exämple.com") << false;
        QTest::newRow("empty") << "" << false;
    }
    void emailPattern() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsValidEmailAddress(address), valid);
    }

    // Clicks on the choice panels or their pictures: the state after a sequence, and
    // the look that goes with it.
    void choicePanels_data() {
        QTest::addColumn<QStringList>("clicks"); // control:button
        QTest::addColumn<bool>("like");
        QTest::addColumn<bool>("dislike");
        QTest::newRow("none") << QStringList{} << false << false;
        QTest::newRow("like") << QStringList{"Panel4:left"} << true << false;
        QTest::newRow("like picture") << QStringList{"Image1:left"} << true << false;
        QTest::newRow("like then dislike")
            << QStringList{"Panel4:left", "Panel5:left"} << false << true;
        QTest::newRow("dislike then like picture")
            << QStringList{"Image2:left", "Image1:left"} << true << false;
        QTest::newRow("dislike twice clears it")
            << QStringList{"Panel5:left", "Image2:left"} << false << false;
        QTest::newRow("right button changes nothing")
            << QStringList{"Panel4:right", "Image2:right"} << false << false;
        QTest::newRow("right button keeps a choice")
            << QStringList{"Panel5:left", "Panel5:right", "Image1:middle"} << false << true;
    }
    void choicePanels() {
        QFETCH(QStringList, clicks);
        QFETCH(bool, like);
        QFETCH(bool, dislike);
        QPointer<TFeedbackForm> form = Open();
        for (const QString& click : clicks) {
            const QStringList parts = click.split(':');
            const Qt::MouseButton button = parts[1] == "left"    ? Qt::LeftButton
                                           : parts[1] == "right" ? Qt::RightButton
                                                                 : Qt::MiddleButton;
            QTest::mouseClick(Child<QWidget>(form, qPrintable(parts[0])), button);
        }
        const QPalette colours = form->palette();
        for (const auto& [panel, selected] :
             {std::pair{Panel(form, "like"), like}, std::pair{Panel(form, "dislike"), dislike}}) {
            QCOMPARE(form->IsSelected(panel), selected);
            const QPalette look = panel->palette();
            QCOMPARE(look.color(QPalette::Window),
                     colours.color(selected ? QPalette::Highlight : QPalette::Button));
            QCOMPARE(look.color(QPalette::WindowText),
                     colours.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
            QCOMPARE(panel->frameShadow(), selected ? QFrame::Sunken : QFrame::Raised);
        }
    }

    // The text box holds at most 10000 characters, line breaks counting as CR LF:
    // what is added keeps what fits of its beginning, never half a surrogate pair.
    void memoLimit_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("atStart"); // where the cursor is when adding
        QTest::addColumn<QString>("how");  // type, key (one key event), paste, set
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("after");
        const QString full(10000, 'a');
        QTest::newRow("long paste keeps its beginning")
            << "" << false << "paste" << QString(10050, 'x') << QString(10000, 'x');
        QTest::newRow("typing at the limit adds nothing") << full << false << "type"
                                                          << "b" << full;
        QTest::newRow("typing up to the limit") << QString(9998, 'a') << false << "type"
                                                << "bcd" << QString(9998, 'a') + "bc";
        QTest::newRow("line break counts as two") << QString(9999, 'a') << false << "type"
                                                  << "\n"
                                                  << QString(9999, 'a');
        QTest::newRow("line break that fits") << QString(9998, 'a') << false << "type"
                                              << "\n"
                                              << QString(9998, 'a') + "\n";
        QTest::newRow("paste at the start is cut at its end")
            << QString(9998, 'a') << true << "paste"
            << "xyz"
            << "xy" + QString(9998, 'a');
        QTest::newRow("pasted lines cut to fit") << QString(9994, 'a') << false << "paste"
                                                 << "1\n2\n3" << QString(9994, 'a') + "1\n2\n";
        QTest::newRow("no half of a surrogate pair, typed")
            << QString(9999, 'a') << false << "key" << QStringLiteral("\U0001F600")
            << QString(9999, 'a');
        QTest::newRow("no half of a surrogate pair, pasted")
            << QString(9998, 'a') << false << "paste" << QStringLiteral("b\U0001F600")
            << QString(9998, 'a') + "b";
        QTest::newRow("pasted CR LF counts as one line break")
            << QString(9996, 'a') << false << "paste"
            << "x\r\ny\r\n"
            << QString(9996, 'a') + "x\ny";
        QTest::newRow("text set by the program")
            << "" << false << "set" << QString(10005, 'y') << QString(10000, 'y');
    }
    void memoLimit() {
        QFETCH(QString, before);
        QFETCH(bool, atStart);
        QFETCH(QString, how);
        QFETCH(QString, added);
        QFETCH(QString, after);
        QPointer<TFeedbackForm> form = Open();
        QPlainTextEdit* memo = Memo1(form);
        memo->setPlainText(before);
        memo->moveCursor(atStart ? QTextCursor::Start : QTextCursor::End);
        memo->setFocus();
        if (how == "type") {
            for (QChar c : added) {
                if (c == '\n')
                    QTest::keyClick(memo, Qt::Key_Return);
                else
                    QTest::keyClicks(memo, QString(c));
            }
        } else if (how == "paste") {
            QApplication::clipboard()->setText(added);
            QCOMPARE(QApplication::clipboard()->text(), added);
            memo->paste();
        } else if (how == "key") {
            QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, added, Qt::NoModifier);
        } else {
            memo->setPlainText(added);
        }
        QCOMPARE(memo->toPlainText().size(), after.size());
        QCOMPARE(memo->toPlainText(), after);
    }

    // Cutting a paste joins its undo step: one undo gives the text before the paste.
    void memoLimitUndo() {
        QPointer<TFeedbackForm> form = Open();
        QPlainTextEdit* memo = Memo1(form);
        const QString before(9990, 'a');
        memo->setPlainText(before);
        memo->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QString(20, 'x'));
        memo->paste();
        QCOMPARE(memo->toPlainText(), before + QString(10, 'x'));
        memo->undo();
        QCOMPARE(memo->toPlainText(), before);
        memo->redo();
        QCOMPARE(memo->toPlainText(), before + QString(10, 'x'));
    }

    void emailFieldLimit() {
        QPointer<TFeedbackForm> form = Open();
        Edit1(form)->setFocus();
        QTest::keyClicks(Edit1(form), QString(120, 'e'));
        QCOMPARE(Edit1(form)->text(), QString(100, 'e'));
    }

    // Enter in the e-mail field or the text box does not send; the button sends with
    // Space or Enter when it has the focus.
    void keyboardSend_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("sends");
        QTest::newRow("Enter in the e-mail field") << "Edit1" << int(Qt::Key_Return) << false;
        QTest::newRow("keypad Enter in the e-mail field") << "Edit1" << int(Qt::Key_Enter) << false;
        QTest::newRow("Enter in the text box") << "Memo1" << int(Qt::Key_Return) << false;
        QTest::newRow("Space on the button") << "BitBtn1" << int(Qt::Key_Space) << true;
        QTest::newRow("Enter on the button") << "BitBtn1" << int(Qt::Key_Return) << true;
    }
    void keyboardSend() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(bool, sends);
        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        Edit1(form)->setText("me@example.org");
        QWidget* target = Child<QWidget>(form, qPrintable(control));
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));

        // A send completes before the key event returns.
        QCOMPARE(server.MakerRequests().size(), sends ? 1 : 0);
        QCOMPARE(messages.Count(), sends ? 1 : 0);
        if (sends) {
            QTRY_VERIFY(form.isNull());
        } else {
            QTest::qWait(50);
            QVERIFY(!form.isNull() && form->isVisible());
        }
    }

    // Escape in the text box, the e-mail field or on the button closes the window
    // without sending, as does closing it; the window is destroyed.
    void closes_data() {
        QTest::addColumn<QString>("control"); // empty: the window's close
        QTest::newRow("Escape in the text box") << "Memo1";
        QTest::newRow("Escape in the e-mail field") << "Edit1";
        QTest::newRow("Escape on the button") << "BitBtn1";
        QTest::newRow("window closed") << "";
    }
    void closes() {
        QFETCH(QString, control);
        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        Edit1(form)->setText("me@example.org");
        if (control.isEmpty()) {
            form->close();
        } else {
            QWidget* target = Child<QWidget>(form, qPrintable(control));
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
        }
        QTRY_VERIFY(form.isNull());
        QCOMPARE(server.MakerRequests().size(), 0);
        QCOMPARE(messages.Count(), 0);
    }

    // Opened modally, as the Help menu opens it: a successful send ends the modal loop,
    // and the window is gone when exec() returns.
    void modalSend() {
        QPointer<TFeedbackForm> form = new TFeedbackForm(kInfo, transport);
        QTimer::singleShot(0, form, [this, form] {
            Memo1(form)->setPlainText("Sent from a modal window");
            QTest::mouseClick(BitBtn1(form), Qt::LeftButton);
        });
        // Ends a window that failed to close itself, so that the test cannot hang.
        QTimer::singleShot(30000, form, [form] { form->reject(); });
        form->exec();

        QVERIFY(form.isNull());
        QCOMPARE(server.MakerRequests().size(), 1);
        QCOMPARE(server.MakerRequests()[0].field("feedback"),
                 QStringLiteral("Sent from a modal window"));
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kReceived});
    }

    // While the request waits for its answer the pointer is busy and the event loop runs;
    // afterwards the pointer is back to normal.
    void busyPointerWhileSending() {
        Fault slow;
        slow.kind = FaultKind::Delay;
        slow.delayMs = 1500;
        server.SetFault(Route::Feedback, slow);

        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        // Once the service holds the request, look at the pointer.
        std::optional<Qt::CursorShape> during;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [this, &during, &watch] {
            if (server.MakerRequests().isEmpty())
                return;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            during = cursor ? cursor->shape() : Qt::ArrowCursor;
            watch.stop();
        });
        watch.start();
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QVERIFY2(during.has_value(), "no timer ran while the request waited");
        QCOMPARE(*during, Qt::BusyCursor);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kReceived});
        QTRY_VERIFY(form.isNull());
    }

    // The bands stack from top to bottom at their heights, the text box takes the rest.
    void layout() {
        QPointer<TFeedbackForm> form = Open();
        QCOMPARE(form->size(), QSize(525, 326));
        const auto frame = [&form](const char* name) {
            QWidget* w = Child<QWidget>(form, name);
            return QRect(w->mapTo(form, QPoint(0, 0)), w->size());
        };
        QCOMPARE(frame("Panel3"), QRect(0, 0, 525, 46));
        QCOMPARE(frame("Panel2"), QRect(0, 326 - 39, 525, 39));
        QCOMPARE(frame("Panel1"), QRect(0, 326 - 39 - 30, 525, 30));
        QCOMPARE(frame("Panel5").width(), 256);
        QCOMPARE(frame("Panel5").right(), 525 - 1 - 3);
        QCOMPARE(frame("Panel4").left(), 3);
        QCOMPARE(frame("Image1").size(), QSize(32, 32));
        QVERIFY(frame("Panel4").contains(frame("Image1")));
        QVERIFY(frame("Panel5").contains(frame("Image2")));
        QCOMPARE(frame("BitBtn1").size(), QSize(172, 33));
        QCOMPARE(frame("BitBtn1").right(), 525 - 1 - 3);
        // 107 pixels wide, wider only when its text needs it.
        QLabel* label3 = Child<QLabel>(form, "Label3");
        QVERIFY(label3->width() >= 107);
        QVERIFY(label3->width() == 107 ||
                label3->width() < label3->fontMetrics().horizontalAdvance(label3->text()) + 10);
        QVERIFY(label3->fontMetrics().horizontalAdvance(label3->text()) <= label3->width());
        QCOMPARE(frame("Edit1").left(), frame("Label3").right() + 1);
        const QRect memo = frame("Memo1");
        QVERIFY(memo.top() > frame("Label2").bottom());
        QCOMPARE(memo.bottom(), frame("Panel1").top() - 1 - 3);
        QCOMPARE(memo.width(), 525 - 6);
        QVERIFY(!Child<QLabel>(form, "Image1")->pixmap().isNull());
    }
};

QTEST_MAIN(FeedbackFormTest)
#include "tst_feedback_form.moc"
