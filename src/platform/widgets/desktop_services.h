#pragma once

#include "platform/desktop.h"

namespace larkspan {

// The desktop shell of the running desktop session. When the desktop cannot open an
// address or a file (no browser, no program for the file's type), the general error
// display says so, naming it: the callers need not check.
class SystemDesktopShell : public DesktopShell {
public:
    // Opens an http or https address in the user's browser; any other scheme is refused
    // (silently: such an address never reaches the desktop).
    bool OpenUrl(const QString& url) override;
    // Opens an existing local file with its default application.
    bool OpenFile(const QString& path) override;
    // Starts `program` detached from this process, with `arguments` passed as they are
    // (no shell in between).
    bool StartProgram(const QString& program, const QStringList& arguments) override;
};

// The default system sound.
class SystemBeep : public SystemSound {
public:
    void Play() override;
};

// Fills Desktop() with the real message display, desktop shell and system sound.
// Called once by the process entry, after the QApplication exists.
void InstallRealDesktopServices();

} // namespace larkspan
