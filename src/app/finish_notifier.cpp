#include "app/finish_notifier.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace larkspan {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// How long the desktop shows it: -1 leaves that to the notification service.
constexpr int kServerDefaultTimeout = -1;

} // namespace

FinishNotifier::FinishNotifier(QWidget* window, QAction* option, QObject* parent)
    : QObject(parent), window_(window), option_(option) {}

bool FinishNotifier::JobEnded(JobKind kind, JobOutcome outcome, qint64 elapsedMs) {
    if (!option_->isChecked() || elapsedMs < minimumMs_ || window_->isActiveWindow())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(LARKSPAN_APP_ID)}};
    notify << QGuiApplication::applicationDisplayName() << uint(0)
           << QStringLiteral(LARKSPAN_APP_ID) << FinishedSummary(kind, outcome)
           << JobLine(kind, elapsedMs) << QStringList() << hints << kServerDefaultTimeout;
    // Sent without waiting for an answer: a bus without a notification service answers
    // with an error that nobody needs to see.
    return bus.send(notify);
}

} // namespace larkspan
