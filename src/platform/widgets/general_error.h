#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace larkspan {

// The window's general error display: a message box with the error's text, captioned
// with the application's title, with the error icon. Goes through Desktop().messages
// (a modal QMessageBox on `parent` when no display is installed). Nothing while the
// window of `parent` is closing.
void ShowGeneralError(QWidget* parent, const QString& text);

// Marks the window of `widget` as closing: what its handlers still have to say is about
// work that the close has cut short, and no box may hold the close up. The window's
// message displays ask WindowClosing and stay quiet.
void MarkWindowClosing(QWidget* widget);
bool WindowClosing(const QWidget* widget);

// Runs an event handler. A larkspan::Error or std::exception that escapes it is shown
// by the general error display and the handler ends there; the window stays open.
// Returns true when the handler ran to its end.
bool RunGuarded(QWidget* parent, const std::function<void()>& handler);

// How many handlers RunGuarded is running on the event thread now, boxes they show
// included: a handler that runs inside another one's nested event loop counts too.
int RunningHandlers();

} // namespace larkspan
