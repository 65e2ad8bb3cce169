/*
 * Gives a test class deriving from the fixture a local service, a transport and recording doubles,
 * so that it can drive the real feedback window and compare what was sent, shown and played with
 * fixed expectations. StartService comes first, because it publishes the server's address in the
 * environment and points the process-wide desktop services at the fixture's own members. Open then
 * makes windows on the shared transport, while ResetService and CloseWindows clear what one test
 * would leave to the next. StopService has to run before the fixture goes away, since the desktop
 * services hold plain pointers into it.
 */
#pragma once

// The feedback window's tests share this: the stand-in maker service over HTTPS, the
// main window's kind of transport, a recording message display and system sound, and
// the window's controls by name.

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

namespace feedback_test {

class RecordingSound : public SystemSound {
public:
    int plays = 0;
    void Play() override { ++plays; }
};

// The second and third values come back in ExpectedFields as appname and version, so change them
// together.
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
inline QStringList FieldTexts(const standin::MakerRequest& request) {
    QStringList texts;
    for (const auto& [name, value] : request.fields)
        texts.append(name + QLatin1Char('=') + value);
    return texts;
}

// Keeps the sending order, so it can be compared with FieldTexts directly. No email leaves the
// field out, whereas an empty one still adds "email=".
inline QStringList ExpectedFields(const QString& feedback, const std::optional<QString>& email) {
    QStringList fields{"cmd=feedback", "appname=Test Maker - Larkspan", "version=1.7",
                       "feedback=" + feedback};
    if (email)
        fields.append("email=" + *email);
    return fields;
}

// Searches nested children by object name and type. A miss aborts the whole test program through
// qFatal, so callers need no null check.
template <typename T> T* Child(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

inline void UnloadLanguage() {
    LoadLanguage(QString(), QStringLiteral("/nonexistent/Languages"), QStringLiteral("1033"));
}

} // namespace feedback_test

using namespace feedback_test;

class FeedbackFormFixture : public QObject {
protected:
    StandinServer server;
    // Declared before the transport built on it, so it is constructed first and destroyed last.
    CurlTransport curl;
    WindowTransport transport{curl};
    RecordingMessageDisplay messages;
    RecordingSound sound;

    // A new window, shown (not modally) and exposed.
    QPointer<TFeedbackForm> Open() {
        // The window has no parent. The QPointer turns null once the window is deleted, for
        // instance by CloseWindows.
        QPointer<TFeedbackForm> form = new TFeedbackForm(kInfo, transport);
        form->show();
        if (!QTest::qWaitForWindowExposed(form))
            qWarning("feedback window not exposed");
        return form;
    }

    QPlainTextEdit* Memo1(QWidget* form) { return Child<QPlainTextEdit>(form, "Memo1"); }
    QLineEdit* Edit1(QWidget* form) { return Child<QLineEdit>(form, "Edit1"); }
    QPushButton* BitBtn1(QWidget* form) { return Child<QPushButton>(form, "BitBtn1"); }
    // Anything other than "like" gives Panel5, a misspelling included.
    QLabel* Panel(QWidget* form, const QString& which) {
        return Child<QLabel>(form, which == QLatin1String("like") ? "Panel4" : "Panel5");
    }

    void StartService() {
        // A failure here returns at once, leaving the environment and the desktop services as they
        // were.
        QVERIFY2(StartOverHttps(server), qPrintable(server.LastError()));
        qputenv("LARKSPAN_MAKER_HOST", server.HostPort().toUtf8());
        Desktop().messages = &messages;
        Desktop().sound = &sound;
        UnloadLanguage();
    }

    void ResetService() {
        server.ClearRecords();
        server.ClearFaults();
        server.SetRefusing(false);
        server.SetFeedbackAnswer("OK");
        messages.Clear();
        sound.plays = 0;
    }

    void CloseWindows() {
        UnloadLanguage();
        // The loop walks a returned list of all top-level widgets, so the cast picks out the
        // feedback windows and spares others.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFeedbackForm*>(w))
                delete w;
    }

    void StopService() {
        server.Stop();
        // Drops the pointers to the messages and sound members before these are destroyed.
        Desktop() = DesktopServices{};
    }
};
