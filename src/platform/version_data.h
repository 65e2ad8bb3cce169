#pragma once

#include <QByteArray>
#include <QString>

namespace larkspan {

// The twelve strings of a program file's version record. A string that the
// record does not hold stays empty.
struct TEXEVersionData {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
};

// The fixed file version number of a program file: major.minor.release.build.
struct FileVersionNumber {
    int major = 0, minor = 0, release = 0, build = 0;
};

// Reads the version record embedded in the program file at `path`.
// Throws larkspan::Error with a clear message when the file has none or cannot be read.
TEXEVersionData ReadVersionData(const QString& path);
FileVersionNumber ReadFileVersionNumber(const QString& path);

#ifndef _WIN32
// The same over the bytes of an ELF program file held in memory.
TEXEVersionData VersionDataOfProgram(const QByteArray& program);
FileVersionNumber VersionNumberOfProgram(const QByteArray& program);
#endif

} // namespace larkspan
