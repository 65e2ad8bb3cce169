#pragma once

#include "update/maker_service.h"
#include "update/update_store.h"

#include <QDate>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace larkspan {

class MessageDisplay;

// Texts of the running program that the update check and the popup use. The main
// window reads them at start-up and hands them over.
struct UpdateAppInfo {
    QString AppTitle;    // CompanyName + " - " + ProductName
    QString AppVersion;  // "major.minor"
    QString ProductName; // shown in the popup
};

// Where the check gets its outside facts from. Empty members take the real ones.
struct UpdateCheckConfig {
    UpdateAppInfo app;
    std::function<QDate()> today;                            // the local date
    std::function<QString()> readMachineId;                  // ReadMachineId()
    std::function<std::unique_ptr<UpdateStore>()> openStore; // UpdateStore::OpenNative()
    MessageDisplay* messages = nullptr;                      // Desktop().messages
    bool allowPlainHttp = MakerPlainHttpFallbackDefault();
    int timeoutMs = kUpdateCheckTimeoutMs;
};

// The results of this run's update check. The check thread writes them and sets
// CheckFinished last (release); the event thread reads CheckFinished (acquire) and
// touches nothing else before it is set, so the rest needs no lock.
struct UpdateCheckState {
    bool CheckStarted = false; // event thread only
    std::atomic<bool> CheckFinished{false};
    bool NewVersionFound = false;
    int ShowUpdateValue = 1;
    QString ServerVersion;
    QString DownloadAddress;
    // The failure record: it keeps the answer from being used and is never shown.
    bool CheckFailed = false;
    QString CheckErrorText;
    // Opened by the check, used afterwards by the "Update Notifications" item; open
    // until the program ends. Null only when the check was not run.
    std::unique_ptr<UpdateStore> Store;

    void RecordCheckError(const QString& message);
    void ClearCheckErrors();
};

// The process-wide results. Never destroyed, so a check still running when the
// program ends does not write into freed memory.
UpdateCheckState& SharedUpdateCheck();

// Today's date as the check stores and compares it: the user's short date format.
QString DateText(const QDate& date);

// True when `text` reads as a whole number (an optional sign and decimal digits
// that fit an int).
bool ReadsAsWholeNumber(const QString& text);

// The update check's thread: run() is Execute(), which runs CheckNow(). Made
// without a parent; it deletes itself once its body has ended (on the event loop
// of the thread that made it, when that loop still runs).
class TChecker : public QThread {
    Q_OBJECT
public:
    TChecker(UpdateCheckState& state, UpdateCheckConfig config);

    void Execute();
    // The whole check; sets CheckFinished as its last step.
    void CheckNow();

protected:
    void run() override;

private:
    void ShowNotice(const QString& notice);

    UpdateCheckState& state_;
    UpdateCheckConfig config_;
};

// Shows a warning box with `text` on the event thread and waits until it is closed.
// From another thread the call blocks until the user has closed the box; once the
// event loop has ended, the notice is dropped and the call returns at once.
void ShowNoticeOnEventThread(MessageDisplay* messages, const QString& text);

} // namespace larkspan
