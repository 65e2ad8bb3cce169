#include "save_file.h"

#include <QSaveFile>

#include <cerrno>
#include <csignal>

namespace larkspan {

bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
    QSaveFile file(path);
    // Unbuffered: a short write shows in write()'s count, before anything is renamed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    errno = 0;
    const qint64 written = file.write(bytes);
    const int code = errno;
    if (written != bytes.size()) {
        // A short write sets no error of the file's own; the system's code says why.
        if (file.error() != QFileDevice::NoError)
            error = file.errorString();
        else if (code != 0)
            error = qt_error_string(code);
        else
            error = QStringLiteral("The file was not written in full.");
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void IgnoreFileSizeLimitSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace larkspan
