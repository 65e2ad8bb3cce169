#pragma once

// The real main window against the stand-in prediction service over HTTPS on loopback,
// with what a person does in the window's save dialog.

#include "../app_window/window_fixture.h"
#include "standin_server.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace larkspan::test {

inline const QString kTestToken = QStringLiteral("r8_test_token");

// Points the program's prediction service at `server`, started here over HTTPS with
// the test CA.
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

// What a person did in the next save dialog.
struct SaveDialogSeen {
    bool shown = false;
    QString defaultSuffix;
    QStringList nameFilters;
};

// Answers the next save dialog with the full path `path`. `replacing`: the file exists,
// and the person answers Yes when the dialog asks whether to replace it.
inline std::shared_ptr<SaveDialogSeen> SaveAs(const QString& path, bool replacing = false) {
    auto seen = std::make_shared<SaveDialogSeen>();
    OnNextModal<QFileDialog>([seen, path, replacing](QFileDialog* dialog) {
        seen->shown = true;
        seen->defaultSuffix = dialog->defaultSuffix();
        seen->nameFilters = dialog->nameFilters();
        if (replacing)
            OnNextModal<QMessageBox>([](QMessageBox* box) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
            });
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!field || !buttons) {
            dialog->reject();
            return;
        }
        field->setText(path);
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                button->click();
    });
    return seen;
}

} // namespace larkspan::test
