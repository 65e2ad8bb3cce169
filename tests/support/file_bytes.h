#pragma once

// Writing and reading a file's bytes directly, without the program's own file code.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

namespace larkspan::test {

inline const QByteArray kBom("\xEF\xBB\xBF");

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file's bytes, or nothing when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace larkspan::test
