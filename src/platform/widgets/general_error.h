#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace larkspan {

// The window's general error display: a message box with the error's text, captioned
// with the application's title, with the error icon. Goes through Desktop().messages
// (a modal QMessageBox on `parent` when no display is installed).
void ShowGeneralError(QWidget* parent, const QString& text);

// Runs an event handler. A larkspan::Error or std::exception that escapes it is shown
// by the general error display and the handler ends there; the window stays open.
// Returns true when the handler ran to its end.
bool RunGuarded(QWidget* parent, const std::function<void()>& handler);

} // namespace larkspan
