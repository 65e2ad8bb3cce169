/*
 * Runs one update check from a repeating timer. The first tick launches a checker, later ticks
 * poll its finished flag, and the tick that finds it set stops the timer, unlocks the menu item
 * and may open the popup. Results travel through the UpdateCheckState shared with the checker, and
 * are read only once that flag is set.
 */
#include "update/update_check_controller.h"

#include "update/new_ver.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace larkspan {

UpdateCheckController::UpdateCheckController(QWidget* mainWindow, QTimer* timerChecker,
                                             QAction* updateNotifications1,
                                             UpdateCheckConfig config, QObject* parent,
                                             UpdateCheckState* state)
    : QObject(parent), mainWindow_(mainWindow), timerChecker_(timerChecker),
      updateNotifications1_(updateNotifications1), config_(std::move(config)),
      state_(state ? state : &SharedUpdateCheck()) {
    if (timerChecker)
        connect(timerChecker, &QTimer::timeout, this, &UpdateCheckController::TimerCheckerTimer);
    if (updateNotifications1) {
        updateNotifications1->setCheckable(true);
        connect(updateNotifications1, &QAction::triggered, this,
                &UpdateCheckController::UpdateNotifications1Click);
    }
}

void UpdateCheckController::TimerCheckerTimer() {
    UpdateCheckState& s = *state_;
    if (!s.CheckStarted) {
        s.CheckStarted = true;
        // Unparented: it deletes itself when its body ends, and the program does not
        // wait for it when it ends first.
        auto* checker = new TChecker(s, config_);
        checker->start();
        return;
    }
    // The acquire load must come before the plain fields below are read: paired with a release
    // store of the flag, it makes the checker's earlier writes visible here.
    if (!s.CheckFinished.load(std::memory_order_acquire))
        return;

    if (timerChecker_)
        timerChecker_->stop();
    if (updateNotifications1_) {
        updateNotifications1_->setEnabled(true);
        if (s.ShowUpdateValue == 0)
            updateNotifications1_->setChecked(false);
    }
    // The popup only hides when closed, so popup_ stays set and a further call does not make a
    // second one.
    if (s.NewVersionFound && !popup_)
        popup_ =
            new TNewVer(mainWindow_, config_.app.ProductName, s.ServerVersion, s.DownloadAddress);
}

void UpdateCheckController::UpdateNotifications1Click() {
    if (!updateNotifications1_)
        return;
    UpdateCheckState& s = *state_;
    try {
        // The store is opened on first need and then kept in the shared state.
        if (!s.Store)
            s.Store = config_.openStore ? config_.openStore() : UpdateStore::OpenNative();
        if (s.Store)
            s.Store->WriteInteger(QStringLiteral("ShowUpdate"),
                                  updateNotifications1_->isChecked() ? 1 : 0);
    } catch (const std::exception&) {
        // The choice could not be stored; the next start keeps the old one.
    }
}

} // namespace larkspan
