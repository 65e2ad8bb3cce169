#pragma once

#include "update/checker.h"
#include "update/new_ver.h"

#include <QObject>
#include <QPointer>

class QAction;
class QTimer;
class QWidget;

namespace larkspan {

// What the main window calls for the update check. The window keeps its timer
// TimerChecker (1000 ms, running from creation) and its Help menu item
// UpdateNotifications1 ("Update Notifications", checkable, ticked and disabled at
// creation), and makes one controller for the run:
//
//     new UpdateCheckController(this, TimerChecker, UpdateNotifications1,
//                               {{AppTitle, AppVersion, ProductName}}, this);
//
// The controller connects TimerChecker's timeout to TimerCheckerTimer() and the
// item's triggered signal to UpdateNotifications1Click(); the window connects
// neither itself. The first tick starts the check thread; the tick that finds it
// finished stops the timer, enables the item (unticking it when notifications are
// off) and opens the update popup when another version was found.
class UpdateCheckController : public QObject {
    Q_OBJECT
public:
    // `state` null: the process-wide SharedUpdateCheck().
    UpdateCheckController(QWidget* mainWindow, QTimer* timerChecker, QAction* updateNotifications1,
                          UpdateCheckConfig config, QObject* parent = nullptr,
                          UpdateCheckState* state = nullptr);

    void TimerCheckerTimer();
    // Runs on the item's triggered signal. Qt has already flipped the tick of the
    // checkable item by then, so the tick shows the user's new choice: store it as
    // "ShowUpdate" (1 ticked, 0 unticked). It takes effect at the next start.
    void UpdateNotifications1Click();

    // The popup of this run, once it has been made (null before and without one).
    TNewVer* Popup() const { return popup_; }

private:
    QPointer<QWidget> mainWindow_;
    QPointer<QTimer> timerChecker_;
    QPointer<QAction> updateNotifications1_;
    UpdateCheckConfig config_;
    UpdateCheckState* state_;
    QPointer<TNewVer> popup_;
};

} // namespace larkspan
