#include "app/main_window.h"

#include "app/app_globals.h"
#include "app/settled_layouts.h"
#include "app/window_settings.h"
#include "pages/api_settings_panel.h"
#include "platform/build_settings.h"
#include "platform/message_display.h"
#include "platform/widgets/general_error.h"

#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <utility>

// The main window's token: read from the secret store at start-up without holding up
// the window, written back whenever the token field changes.

namespace larkspan {
namespace {

// A made-up token that only the local stand-in service accepts; the demo fills it in.
const QString kDemoToken = QStringLiteral("r8_demo_token_not_a_secret");

bool IsLoopbackAddress(const QString& address) {
    const QString host = QUrl(address).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("localhost");
}

} // namespace

void TAppForm::StoreToken() {
    // Writing to the secret store waits for it; a change made meanwhile is picked up
    // by the write loop that is already running instead of starting a second one.
    pendingToken_ = apiPanel->tokenField->text();
    if (tokenWriteRunning_)
        return;
    tokenWriteRunning_ = true;
    const auto done = qScopeGuard([this] { tokenWriteRunning_ = false; });
    while (!storedToken_ || *storedToken_ != pendingToken_) {
        const QString token = pendingToken_;
        QString error;
        const TokenStore::Result result =
            token.isEmpty() ? tokenStore_.Remove(error) : tokenStore_.Write(token, error);
        if (result == TokenStore::Result::Unavailable) {
            // The field keeps the token for this run.
            storedToken_.reset();
            ReportTokenNotRemembered(error);
            return;
        }
        storedToken_ = token;
    }
}

void TAppForm::ReportTokenNotRemembered(const QString& storeError) {
    if (tokenFailureReported_)
        return;
    tokenFailureReported_ = true;
    QString text = QStringLiteral(
        "The API token cannot be remembered on this computer, because no secure storage "
        "for secrets is available. It is kept only until the program ends.");
    if (!storeError.isEmpty())
        text += QStringLiteral("\r\r") + storeError;
    // Told once the window is up, over it, rather than in a box of its own before the
    // window appears; the start-up steps after this one run on meanwhile.
    QTimer::singleShot(0, this, [this, text] {
        messages_->ShowMessage(text, AppTitle(), MessageDisplay::Icon::Warning);
    });
}

void TAppForm::LoadToken() {
    tokenLoading_ = true;
    // Opening the secret store loads its client library and talks over D-Bus, which
    // the first frame does not need: the read starts once the window has been drawn
    // (see eventFilter). A window that is not shown asks right away.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            StartAfterFirstFrame();
    });
}

void TAppForm::StartTokenRead() {
    if (tokenReadStarted_)
        return;
    tokenReadStarted_ = true;
    // The store may take long to answer (it may even start first); the window is
    // used meanwhile.
    tokenStore_.ReadLater([window = QPointer<TAppForm>(this)](TokenStore::Result read,
                                                              const QString& stored,
                                                              const QString& error) {
        if (window)
            window->RunHandler([&] { window->TokenRead(read, stored, error); });
    });
}

// The first expose of the window draws its first frame; the token is asked for from
// the event loop after that.
bool TAppForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        // The layouts settle before the first frame, so that it is the last one.
        SettlePendingLayouts();
        QTimer::singleShot(0, this, [this] { StartAfterFirstFrame(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TAppForm::TokenRead(TokenStore::Result read, const QString& stored, const QString& error) {
    tokenLoading_ = false;
    const auto answered = qScopeGuard([this] { emit tokenLoaded(); });
    const StartupToken start = StartupTokenFromRead(settingsFile, tokenStore_, read, stored, error);
    if (start.cannotRemember)
        ReportTokenNotRemembered(start.storeError);
    if (!start.settingsError.isEmpty())
        if (const std::optional<QString> report = settings_->FailureToReport(start.settingsError))
            ShowGeneralError(this, *report);
    // A token typed while the store was being asked is the one that counts (its change
    // handler has stored it already).
    if (apiPanel->tokenField->text().isEmpty()) {
        // The store has just been asked: the same text is not written back to it.
        storedToken_ = start.token;
        apiPanel->tokenField->setText(start.token);
    }
    FillDemoToken();
}

void TAppForm::WaitForToken() {
    if (!tokenLoading_)
        return;
    StartTokenRead();
    if (!tokenLoading_) // a store that answers at once
        return;
    // User input waits meanwhile, as during a request.
    QEventLoop loop;
    connect(this, &TAppForm::tokenLoaded, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TAppForm::FillDemoToken() {
    if (qEnvironmentVariable("LARKSPAN_DEMO") != QLatin1String("1") || tokenLoading_)
        return;
    // Only a service on this computer gets the made-up token.
    // It fills the field for this run only and is never written to the secret store.
    if (apiPanel->tokenField->text().isEmpty() && IsLoopbackAddress(ReplicateApiBase())) {
        storedToken_ = kDemoToken;
        apiPanel->tokenField->setText(kDemoToken);
    }
}

// The first frame needs neither the secret store (its client library and D-Bus) nor the
// history (SQLite, its file, the background follower) nor the language file: they start
// once it is drawn, in the order start-up reached them.
void TAppForm::StartAfterFirstFrame() {
    if (std::exchange(afterFirstFrameStarted_, true))
        return;
    StartTokenRead();
    for (const std::function<void()>& step : std::exchange(afterFirstFrame_, {}))
        step();
}

} // namespace larkspan
