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

bool FileClaim::Take(const QString& path) {
    Release();
    // Non-blocking: a FIFO that happens to bear such a name must not hold the caller.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status {};
    // A file removed before the lock was had is nobody's: st_nlink is 0 then.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_nlink == 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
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

int RemoveUnclaimedFiles(const QString& folder, const QRegularExpression& name) {
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !name.match(entry.fileName()).hasMatch())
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
