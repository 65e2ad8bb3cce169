#pragma once

// Shared pieces of the chat window tests: the stand-in service over HTTPS on loopback,
// and what a person does with the window's boxes and dialogs.

#include "../app_window/window_fixture.h"
#include "standin_server.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace larkspan::test {

inline const QString kTestToken = QStringLiteral("r8_test_token");

// Points the program at `server` (started here over HTTPS with the test CA): the
// prediction service and the maker's service, so that nothing leaves this computer.
inline bool StartStandin(standin::StandinServer& server) {
    qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
    qputenv("no_proxy", "127.0.0.1,localhost,::1");
    qputenv("LARKSPAN_CA_FILE", QByteArray(LARKSPAN_TEST_CERT_DIR) + "/ca.pem");
    server.SetToken(kTestToken);
    if (!server.Start(standin::Scheme::Https, QStringLiteral(LARKSPAN_TEST_CERT_DIR)))
        return false;
    qputenv("LARKSPAN_API_BASE", server.BaseUrl().toUtf8());
    qputenv("LARKSPAN_MAKER_HOST", server.HostPort().toUtf8());
    return true;
}

// The prediction GETs the service has answered so far.
inline int FetchCount(const standin::StandinServer& server) {
    int count = 0;
    for (const standin::RecordedRequest& request : server.Requests())
        if (request.method == "GET" && request.path.startsWith("/v1/predictions/"))
            ++count;
    return count;
}

// The POSTs that started (or tried to start) a prediction.
inline QList<standin::RecordedRequest> CreateRequests(const standin::StandinServer& server) {
    QList<standin::RecordedRequest> found;
    for (const standin::RecordedRequest& request : server.Requests())
        if (request.method == "POST" && request.path.startsWith("/v1/"))
            found << request;
    return found;
}

// Runs `act` on the next modal dialog of type T once it is on screen.
template <typename T> void OnNextModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// Types `name` into a file dialog's name field and presses its confirm button.
inline void ConfirmName(QFileDialog* dialog, const QString& name) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->setText(name);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            button->click();
            return;
        }
    }
    QFAIL("the file dialog has no confirm button");
}

// Replaces the text of a one-line field by typing, as a person does.
inline void TypeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

} // namespace larkspan::test
