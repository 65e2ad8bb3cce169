#pragma once

#include <QString>

namespace larkspan {

// Shows a modal message and returns when the user has dismissed it. The text is
// shown exactly as given (plain text; a lone CR is a line break on screen).
class MessageDisplay {
public:
    enum class Icon { Information, Warning, Error };

    virtual ~MessageDisplay() = default;
    virtual void ShowMessage(const QString& text, const QString& caption, Icon icon) = 0;
};

} // namespace larkspan
