#pragma once

#include <QString>
#include <stdexcept>

namespace larkspan {

// An error that escapes an event handler: the window's general error display
// shows its text in a message box and the handler ends there.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

} // namespace larkspan
