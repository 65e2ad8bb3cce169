#include "named_mutex.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace larkspan {

#ifdef _WIN32

NamedMutex::NamedMutex(const QString& name) : systemName_(name) {
    // Not owned; whether it existed already is not examined.
    handle_ = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
}

NamedMutex::~NamedMutex() {
    if (handle_)
        CloseHandle(handle_);
}

bool NamedMutex::IsHeld() const {
    return handle_ != nullptr;
}

#else

namespace {

QString LockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

} // namespace

NamedMutex::NamedMutex(const QString& name) {
    // Outside the per-user runtime folder the name carries the user id, so that users
    // of one machine do not share (or block) each other's file.
    const QString folder = LockFolder();
    QString fileName = name;
    if (folder == QDir::tempPath())
        fileName += QLatin1Char('-') + QString::number(getuid());
    systemName_ = folder + QLatin1Char('/') + fileName + QStringLiteral(".lock");

    const QByteArray path = QFile::encodeName(systemName_);
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        return;
    // A shared lock: every running copy holds one. Never waits; a refusal is not examined.
    if (::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0)
        ::close(fd_); // releases the lock; the file stays for the next run
}

bool NamedMutex::IsHeld() const {
    return fd_ >= 0;
}

#endif

} // namespace larkspan
