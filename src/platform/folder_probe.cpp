#include "folder_probe.h"

#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace larkspan {

bool IsFolderWritable(const QString& folder) {
    if (folder.isEmpty())
        return false;
    QString probe = folder;
    if (!probe.endsWith(QLatin1Char('/')) && !probe.endsWith(QLatin1Char('\\')))
        probe += QLatin1Char('/');
    probe += QStringLiteral("chk.tmp");

#ifdef _WIN32
    // Exclusive, only if new, temporary and deleted when closed.
    const std::wstring path = probe.toStdWString();
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
#else
    // Created only if no file of that name exists (O_EXCL also refuses a symbolic link),
    // then removed at once.
    const QByteArray path = QFile::encodeName(probe);
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    ::unlink(path.constData());
    ::close(fd);
    return true;
#endif
}

} // namespace larkspan
