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
    // The same with `details` shown below the text, apart from it (the explanation that
    // another party, the service say, gave). A display without room for them shows the
    // text alone; empty details are the plain message.
    virtual void ShowDetailedMessage(const QString& text, const QString& details,
                                     const QString& caption, Icon icon) {
        Q_UNUSED(details);
        ShowMessage(text, caption, icon);
    }
};

} // namespace larkspan
