#pragma once

#include <QString>
#include <QStringList>

namespace larkspan {

class MessageDisplay;

// The desktop shell: open an address in the browser, a file in its default
// application, start a program. Each returns false when the shell refused.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    virtual bool OpenUrl(const QString& url) = 0;
    virtual bool OpenFile(const QString& path) = 0;
    virtual bool StartProgram(const QString& program, const QStringList& arguments) = 0;
};

// The default system sound ("ding" on a refused action).
class SystemSound {
public:
    virtual ~SystemSound() = default;
    virtual void Play() = 0;
};

// The side effects a window reaches for. main() installs the real implementations
// (platform/widgets); tests install recording ones where nothing real can run,
// e.g. a person dismissing a modal box.
struct DesktopServices {
    MessageDisplay* messages = nullptr;
    DesktopShell* shell = nullptr;
    SystemSound* sound = nullptr;
};

DesktopServices& Desktop();

} // namespace larkspan
