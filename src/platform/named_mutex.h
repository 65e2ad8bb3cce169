#pragma once

#include <QString>

namespace larkspan {

// A system-wide named object that the process holds for its whole run, so that other
// programs (an installer, an updater) can tell that a copy of the client is running.
// Creating it never fails the caller and never examines whether it existed already:
// every running copy holds it side by side.
//
// Windows: a named mutex, not owned, whose handle stays open.
// Linux: a lock file "<name>.lock" in $XDG_RUNTIME_DIR (else the temporary folder)
// held open with a shared flock(2) lock; a program that wants to know whether any copy
// runs asks for an exclusive lock without waiting.
class NamedMutex {
public:
    explicit NamedMutex(const QString& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when the system object was created or opened (informational only).
    bool IsHeld() const;
    // Linux: the lock file's path. Windows: the mutex's name.
    QString SystemName() const { return systemName_; }

private:
    QString systemName_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace larkspan
