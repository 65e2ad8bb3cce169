#include "save_file.h"

#include <QBuffer>
#include <QSaveFile>

#include <cerrno>

namespace larkspan {
namespace {

constexpr qint64 kPieceSize = 1 << 16;

// Why a write came up short: the file's own error, else the system's code (a short
// write sets no error of the file's own).
QString ShortWriteReason(const QSaveFile& file, int code) {
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (code != 0)
        return qt_error_string(code);
    return QStringLiteral("The file was not written in full.");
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
        errno = 0;
        const qint64 written = file.write(piece.constData(), read);
        const int code = errno;
        if (written != read)
            return abandon(ShortWriteReason(file, code));
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace larkspan
