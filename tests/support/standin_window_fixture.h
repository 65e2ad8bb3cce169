#pragma once

// The real main window against the stand-in prediction service over HTTPS on loopback:
// starting the service, what it has been asked, a window per test with its own data
// folder, and what a person does in the window's save dialog.

#include "../app_window/window_fixture.h"
#include "standin/standin_server.h"
#include "standin_https.h"
#include "user_actions.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace larkspan::test {

inline const QString kTestToken = QStringLiteral("r8_test_token");

// The poll timer's interval while a test follows a prediction. The window's own 3000 ms
// is checked once; the steps of a prediction are the same at any pace.
constexpr int kTestTickMs = 250;
constexpr int kWaitMs = 30000;

// Points the program at `server` (started here over HTTPS with the test CA): the
// prediction service and the maker's service, so that nothing leaves this computer.
inline bool StartStandin(standin::StandinServer& server) {
    qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
    qputenv("no_proxy", "127.0.0.1,localhost,::1");
    server.SetToken(kTestToken);
    if (!StartOverHttps(server))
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
// The requests to cancel a prediction that reached the stand-in.
inline int CancelCount(const standin::StandinServer& server) {
    int count = 0;
    for (const standin::RecordedRequest& request : server.Requests())
        if (request.method == "POST" && request.path.endsWith("/cancel"))
            ++count;
    return count;
}

inline QList<standin::RecordedRequest> CreateRequests(const standin::StandinServer& server) {
    QList<standin::RecordedRequest> found;
    for (const standin::RecordedRequest& request : server.Requests())
        if (request.method == "POST" && request.path.startsWith("/v1/"))
            found << request;
    return found;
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

// The pieces every test of the window against the stand-in service starts from: the
// service, and per test a fresh data folder, recording desktop services and a token
// store that holds the test token.
class StandinWindowFixture {
protected:
    // Readies the next test; the caller checks that `dataDir_` is valid.
    void StartWindowTest() {
        dataDir_ = std::make_unique<QTemporaryDir>();
        qputenv("LARKSPAN_DATA_DIR", dataDir_->path().toUtf8());
        desktop_ = std::make_unique<RecordingDesktop>();
        store_ = MemoryTokenStore();
        store_.token_ = kTestToken;
        server_.ClearFaults();
        server_.ClearRecords();
        server_.SetStepPolls(1);
    }

    void EndWindowTest() {
        desktop_.reset();
        dataDir_.reset();
    }

    // The main window, shown and active. `fastTicks`: it polls every kTestTickMs.
    std::unique_ptr<TAppForm> MakeForm(bool fastTicks = true) {
        auto form = std::make_unique<TAppForm>(store_, dataDir_->path());
        form->show();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("the window did not become active");
        if (fastTicks)
            form->Runner().PollTimer()->setInterval(kTestTickMs);
        return form;
    }

    standin::StandinServer server_;
    std::unique_ptr<QTemporaryDir> dataDir_;
    std::unique_ptr<RecordingDesktop> desktop_;
    MemoryTokenStore store_;
};

// The same with a folder of the user's own beside the data folder, for the files the
// user chooses, drops or saves.
class UserFilesWindowFixture : public StandinWindowFixture {
protected:
    // Readies the next test; false when either folder could not be made.
    bool StartUserFilesTest() {
        StartWindowTest();
        userDir_ = std::make_unique<QTemporaryDir>();
        return dataDir_->isValid() && userDir_->isValid();
    }

    void EndUserFilesTest() {
        EndWindowTest();
        userDir_.reset();
    }

    std::unique_ptr<QTemporaryDir> userDir_;
};

} // namespace larkspan::test
