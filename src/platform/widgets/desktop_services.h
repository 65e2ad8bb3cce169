#pragma once

#include "platform/desktop.h"

namespace larkspan {

// The desktop shell of the running desktop session.
class SystemDesktopShell : public DesktopShell {
public:
    // Opens an http or https address in the user's browser; any other scheme is refused.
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
