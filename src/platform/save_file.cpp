/*
 * Writes files so that a failure leaves the earlier content in place. Whole saves copy a source
 * piece by piece into a QSaveFile and commit it at the end; appending writes to the file itself
 * and cuts it back on failure. Both compare the written count with the wanted one and pass errno
 * to FileWriteError, which picks the text to show.
 */
#include "save_file.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace larkspan {
namespace {

// 65536 bytes: a source of 150000 bytes that fills each piece goes over as 65536, 65536 and 18928,
// and a last read of 0 ends the loop.
constexpr qint64 kPieceSize = 1 << 16;

bool SyncData(int fd) {
#ifdef _WIN32
    return _commit(fd) == 0;
#else
    return ::fdatasync(fd) == 0;
#endif
}

} // namespace

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return SaveStreamAtomically(path, buffer, error);
}

bool SaveStreamAtomically(const QString& path, QIODevice& source, QString& error) {
    QSaveFile file(path);
    // Unbuffered: a short write shows in write()'s count, before anything is renamed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    // After cancelWriting(), commit() discards the temporary file instead of renaming it. It
    // returns false so that callers can return its result directly.
    const auto abandon = [&](const QString& reason) {
        error = reason;
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    };
    QByteArray piece(kPieceSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(piece.data(), kPieceSize);
        if (read < 0)
            return abandon(source.errorString());
        if (read == 0)
            break;
        // Cleared first, so that a short write that sets no errno is not blamed on an older error.
        errno = 0;
        const qint64 written = file.write(piece.constData(), read);
        const int code = errno;
        if (written != read)
            return abandon(FileWriteError(file, code));
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool AppendToFileDurably(const QString& path, const QByteArray& bytes, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly |
                   QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    // Taken before the write, as the length to go back to.
    const qint64 sizeBefore = file.size();
    errno = 0;
    const bool written = file.write(bytes) == bytes.size();
    const int writeCode = errno;
    errno = 0;
    if (written && SyncData(file.handle()))
        return true;
    // When the write fell short, the sync was never run and writeCode holds the reason; otherwise
    // errno comes from the failed sync. The text is built before resize(), which could change the
    // error state.
    error = FileWriteError(file, written ? errno : writeCode);
    // What did get through is taken back, so the file holds what it held before.
    file.resize(sizeBefore);
    return false;
}

QString FileWriteError(const QFileDevice& file, int code) {
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (code != 0)
        return qt_error_string(code);
    return QStringLiteral("The file was not written in full.");
}

void IgnoreFileSizeLimitSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace larkspan
