#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

namespace larkspan {

// What reading a whole file gave.
struct RegularFileRead {
    enum class Result {
        Read,       // `bytes` holds the file
        Missing,    // nothing at the path
        NotAFile,   // a folder, a FIFO, a device or a socket: refused, `error` says which
        CannotOpen, // `error` has the system's words
        CannotRead  // opened, but reading failed; `error` has the system's words
    };
    Result result = Result::CannotOpen;
    QByteArray bytes;
    QString error;

    bool Ok() const { return result == Result::Read; }
};

// Reads the whole of the regular file at `path`. Anything else at the path is refused
// before a byte is read: opening a FIFO would wait for a writer for ever, and a device
// may never end. Symbolic links are followed.
RegularFileRead ReadRegularFile(const QString& path);

// Opens the regular file at `path` for reading into `file`, refusing anything else as
// ReadRegularFile does, for a file that is read in pieces. The result is Read when the
// file is open; `bytes` stays empty.
RegularFileRead OpenRegularFile(const QString& path, QFile& file);

// The same for a caller that only needs the open file: nothing when the path names no
// regular file or it cannot be opened.
std::unique_ptr<QFile> OpenRegularFile(const QString& path);

} // namespace larkspan
