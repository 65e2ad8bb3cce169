#include "log/daily_log_save.h"

#include "platform/file_claim.h"
#include "platform/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace larkspan {

namespace {

constexpr int kSuffixLength = 6;
constexpr int kNameAttempts = 16;

QString RandomSuffix() {
    static const char kLettersAndDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < kSuffixLength; ++i)
        suffix += QLatin1Char(kLettersAndDigits[QRandomGenerator::global()->bounded(62)]);
    return suffix;
}

const QRegularExpression& DailyLogSaveName() {
    static const QRegularExpression kName(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.txt%1[A-Za-z0-9]{%2}$")
            .arg(QRegularExpression::escape(QLatin1String(kDailyLogSaveMarker)))
            .arg(kSuffixLength));
    return kName;
}

#ifndef _WIN32

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool WriteAll(int fd, QByteArrayView bytes) {
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// A file without a name in `folder`, or -1 where the system cannot make one.
int OpenUnnamed(const QByteArray& folder, mode_t mode) {
#ifdef O_TMPFILE
    return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Gives the unnamed file `fd` a temporary name beginning with `base`.
bool GiveName(int fd, const QString& base, QByteArray& name) {
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = Native(base + RandomSuffix());
        if (::linkat(AT_FDCWD, procPath.constData(), AT_FDCWD, name.constData(),
                     AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return false;
}

// Creates a file with a temporary name beginning with `base` and claims it.
int CreateNamed(const QString& base, mode_t mode, QByteArray& name, FileClaim& claim) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = Native(base + RandomSuffix());
        const int fd =
            ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // Another copy's clean-up may have taken the file for a stale one in the moment
        // before the claim: then it is gone, or about to be, and another name is tried.
        if (claim.TakeOpen(fd, QFile::decodeName(name)))
            return fd;
        ::close(fd);
    }
    name.clear();
    return -1;
}

bool WriteAll(int fd, const DailyLogPieces& pieces) {
    return pieces([fd](QByteArrayView piece) { return WriteAll(fd, piece); });
}

bool SaveLocked(const QString& path, const DailyLogPieces& bytes, QString& error) {
    const QByteArray target = Native(path);
    const QFileInfo info(path);
    const QString base = info.absoluteFilePath() + QLatin1String(kDailyLogSaveMarker);
    struct stat existing {};
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    // Only this user can read the new bytes until they get the old file's permissions.
    const mode_t mode = replacing ? 0600 : 0666;

    QByteArray name;
    FileClaim claim;
    int fd = OpenUnnamed(Native(info.absolutePath()), mode);
    // Claimed before it has a name; nothing else can have opened it yet.
    const bool unnamed = fd >= 0 && claim.TakeOpen(fd);
    if (!unnamed) {
        if (fd >= 0)
            ::close(fd);
        fd = CreateNamed(base, mode, name, claim);
    }
    if (fd < 0) {
        error = qt_error_string(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && (!replacing || ::fchmod(fd, existing.st_mode & 07777) == 0) &&
              ::fdatasync(fd) == 0;
    // Named only now, with every byte on the disk and still locked.
    if (ok && unnamed && !GiveName(fd, base, name)) {
        // Without /proc the unnamed file cannot be named: a named one instead.
        ::close(fd);
        claim.Release();
        fd = CreateNamed(base, mode, name, claim);
        ok = fd >= 0 && WriteAll(fd, bytes) &&
             (!replacing || ::fchmod(fd, existing.st_mode & 07777) == 0) && ::fdatasync(fd) == 0;
    }
    if (ok)
        ok = ::rename(name.constData(), target.constData()) == 0;
    if (!ok) {
        error = qt_error_string(errno);
        if (!name.isEmpty())
            ::unlink(name.constData());
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

#endif

} // namespace

bool IsDailyLogSaveName(const QString& fileName) {
    return DailyLogSaveName().match(fileName).hasMatch();
}

bool SaveDailyLogFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
    return SaveDailyLogFileAtomically(
        path, [&bytes](const auto& write) { return write(QByteArrayView(bytes)); }, error);
}

#ifdef _WIN32

bool SaveDailyLogFileAtomically(const QString& path, const DailyLogPieces& pieces, QString& error) {
    QByteArray bytes;
    pieces([&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    });
    return SaveFileAtomically(path, bytes, error);
}

int RemoveStaleDailyLogSaves(const QString&) {
    return 0;
}

#else

bool SaveDailyLogFileAtomically(const QString& path, const DailyLogPieces& pieces, QString& error) {
    return SaveLocked(path, pieces, error);
}

int RemoveStaleDailyLogSaves(const QString& folder) {
    // A running copy claims its file from before it has such a name until it is renamed
    // or removed.
    return RemoveUnclaimedFiles(folder, DailyLogSaveName(), FileOwners::ThisUserOnly);
}

#endif

} // namespace larkspan
