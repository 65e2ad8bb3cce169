/*
 * Opens a path only when it leads to a regular file, and reports anything else as a result value
 * with a text. ReadRegularFile and the pointer-returning overload both go through the two-argument
 * OpenRegularFile, so the check on the kind of file is made in one place. On Windows the path is
 * examined before the open; elsewhere the descriptor is opened first, examined, and then handed to
 * the QFile.
 */
#include "platform/regular_file.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace larkspan {
namespace {

RegularFileRead Refused(const QString& what) {
    RegularFileRead read;
    read.result = RegularFileRead::Result::NotAFile;
    read.error = what;
    return read;
}

RegularFileRead Failed(RegularFileRead::Result result, const QString& error) {
    RegularFileRead read;
    read.result = result;
    read.error = error;
    return read;
}

#ifndef Q_OS_WIN
QString KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("It is a folder, not a file.");
    if (S_ISFIFO(mode))
        return QStringLiteral("It is a named pipe (FIFO), not a file.");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("It is a device, not a file.");
    if (S_ISSOCK(mode))
        return QStringLiteral("It is a socket, not a file.");
    return QStringLiteral("It is not a regular file.");
}
#endif

// readAll() reports no failure itself and may return the part read before one, so the file's error
// state decides. On an error the partial bytes are dropped, because Failed() builds a new result
// without them.
RegularFileRead ReadOpenFile(QFile& file) {
    RegularFileRead read;
    read.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Failed(RegularFileRead::Result::CannotRead, file.errorString());
    read.result = RegularFileRead::Result::Read;
    return read;
}

} // namespace

RegularFileRead ReadRegularFile(const QString& path) {
    // Local, so the file is closed again on every return.
    QFile file;
    const RegularFileRead opened = OpenRegularFile(path, file);
    if (!opened.Ok())
        return opened;
    return ReadOpenFile(file);
}

RegularFileRead OpenRegularFile(const QString& path, QFile& file) {
    const RegularFileRead opened{RegularFileRead::Result::Read, {}, {}};
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists())
        return RegularFileRead{RegularFileRead::Result::Missing, {}, {}};
    if (!info.isFile())
        return Refused(info.isDir() ? QStringLiteral("It is a folder, not a file.")
                                    : QStringLiteral("It is not a regular file."));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(RegularFileRead::Result::CannotOpen, file.errorString());
    return opened;
#else
    // Opened without waiting (a FIFO would otherwise block here until a writer comes),
    // then checked on the open descriptor, so that what is checked is what is read.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, since later calls may overwrite errno. ENOENT alone counts as Missing; a
        // refused permission, for example, ends as CannotOpen with the system's text.
        const int code = errno;
        if (code == ENOENT)
            return RegularFileRead{RegularFileRead::Result::Missing, {}, {}};
        return Failed(RegularFileRead::Result::CannotOpen, qt_error_string(code));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved before close(), which can set errno itself.
        const int code = errno;
        ::close(fd);
        return Failed(RegularFileRead::Result::CannotOpen, qt_error_string(code));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return Refused(KindOf(status.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the QFile owns the descriptor once this succeeds and closes it with
    // itself. Until then it belongs to this function, which is why each failing branch closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failed(RegularFileRead::Result::CannotOpen, file.errorString());
    }
    return opened;
#endif
}

// The reason for a failure is lost here; a caller that must tell a missing file from a refused one
// needs the other overload.
std::unique_ptr<QFile> OpenRegularFile(const QString& path) {
    auto file = std::make_unique<QFile>();
    if (!OpenRegularFile(path, *file).Ok())
        return nullptr;
    return file;
}

} // namespace larkspan
