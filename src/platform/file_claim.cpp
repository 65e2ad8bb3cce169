#include "platform/file_claim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace larkspan {

#ifdef _WIN32

bool FileClaim::Take(const QString& path) {
    Release();
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED first{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
        CloseHandle(handle);
        return false;
    }
    handle_ = handle;
    return true;
}

void FileClaim::Release() {
    if (handle_)
        CloseHandle(handle_); // closing lets go of the lock
    handle_ = nullptr;
}

bool FileClaim::IsHeld() const {
    return handle_ != nullptr;
}

#else

namespace {

// True when `path` names the very file that `fd` has open: nobody removed, renamed or
// replaced it in the meantime (a removed file's inode cannot be reused while it is open).
bool NamesOpenFile(const QByteArray& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool LockNow(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace

bool FileClaim::Take(const QString& path) {
    Release();
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: a FIFO that happens to bear such a name must not hold the caller.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status {};
    // A file removed (or replaced) before the lock was had is nobody's to claim.
    if (!LockNow(fd) || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !NamesOpenFile(name, fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool FileClaim::TakeOpen(int fd, const QString& path) {
    Release();
    // A duplicate shares the open file, and with it the lock, which lasts while either
    // descriptor is open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    if (!LockNow(own) || (!path.isEmpty() && !NamesOpenFile(QFile::encodeName(path), own))) {
        ::close(own);
        return false;
    }
    fd_ = own;
    return true;
}

void FileClaim::Release() {
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor of the claim lets go of the lock
    fd_ = -1;
}

bool FileClaim::IsHeld() const {
    return fd_ >= 0;
}

#endif

namespace {

bool OwnedByThisUser(const QFileInfo& entry) {
#ifdef _WIN32
    Q_UNUSED(entry);
    return true;
#else
    return entry.ownerId() == ::geteuid();
#endif
}

} // namespace

int RemoveUnclaimedFiles(const QString& folder, const QRegularExpression& name, FileOwners owners) {
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !name.match(entry.fileName()).hasMatch() ||
            (owners == FileOwners::ThisUserOnly && !OwnedByThisUser(entry)))
            continue;
        FileClaim claim;
        if (!claim.Take(entry.filePath()))
            continue; // a running copy still writes it
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace larkspan
