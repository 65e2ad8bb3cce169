#pragma once

// What this process has handed to write() and the like so far: "wchar" of /proc/self/io.
// Used by the tests and the benchmarks that bound what one action writes.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace larkspan::test {

// The count in bytes, or -1 where the system does not tell it.
inline qint64 BytesWrittenByThisProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace larkspan::test
