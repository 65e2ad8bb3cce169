#include "general_error.h"

#include "message_box.h"
#include "platform/desktop.h"
#include "platform/error.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QVariant>
#include <QWidget>

#include <exception>

namespace larkspan {
namespace {

constexpr char kClosingProperty[] = "larkspanClosing";

// Only the event thread runs handlers.
int runningHandlers = 0;

} // namespace

void MarkWindowClosing(QWidget* widget) {
    widget->window()->setProperty(kClosingProperty, true);
}

bool WindowClosing(const QWidget* widget) {
    return widget && widget->window()->property(kClosingProperty).toBool();
}

void ShowGeneralError(QWidget* parent, const QString& text) {
    if (WindowClosing(parent))
        return;
    const QString caption = QGuiApplication::applicationDisplayName();
    if (MessageDisplay* messages = Desktop().messages) {
        messages->ShowMessage(text, caption, MessageDisplay::Icon::Error);
        return;
    }
    MessageBoxDisplay(parent).ShowMessage(text, caption, MessageDisplay::Icon::Error);
}

bool RunGuarded(QWidget* parent, const std::function<void()>& handler) {
    ++runningHandlers;
    const auto done = qScopeGuard([] { --runningHandlers; });
    QString text;
    try {
        handler();
        return true;
    } catch (const Error& error) {
        text = error.Message();
    } catch (const std::exception& error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        // Nothing may unwind through the event loop; show what little is known.
        text = QStringLiteral("An unknown error occurred.");
    }
    // Shown outside the handler's catch block, so that a nested event loop in the box
    // does not run while an exception is still being handled.
    ShowGeneralError(parent, text);
    return false;
}

int RunningHandlers() {
    return runningHandlers;
}

} // namespace larkspan
