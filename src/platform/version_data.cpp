/*
 * Reads the version strings and the fixed version number embedded in a program file. Each public
 * function builds a VersionBlock, which loads the record in its constructor, and passes it to
 * VersionDataOf or VersionNumberOf, which ask it for values by path. Windows builds take the
 * record from the system's version functions; other builds find a named ELF section and parse its
 * entries. Both variants of VersionBlock offer the same queries, so the code after them is shared.
 * A missing value comes back from a query as an empty optional, while a file that cannot be read
 * or parsed throws Error.
 */
#include "version_data.h"

#include "error.h"
#include "text_decoding.h"
#include "version_record.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include <cstring>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#ifdef _MSC_VER
#pragma comment(lib, "version.lib")
#endif
#endif

namespace larkspan {
namespace {

const QString kNoVersionInformation =
    QStringLiteral("The specified file has no version information.");
const QString kDamagedVersionInformation =
    QStringLiteral("The version information of the specified file is damaged.");
const QString kNoTranslationTable =
    QStringLiteral("The version information of the specified file has no translation table.");

// The names of TEXEVersionData, in its order.
struct NamedField {
    const char* name;
    QString TEXEVersionData::*field;
};
// Each name is the last part of a string's path, and the member pointer beside it says where the
// text goes. A new string needs a member in TEXEVersionData and a row here; the loop in
// VersionDataOf does the rest.
constexpr NamedField kFields[] = {
    {"CompanyName", &TEXEVersionData::CompanyName},
    {"FileDescription", &TEXEVersionData::FileDescription},
    {"FileVersion", &TEXEVersionData::FileVersion},
    {"InternalName", &TEXEVersionData::InternalName},
    {"LegalCopyright", &TEXEVersionData::LegalCopyright},
    {"LegalTrademarks", &TEXEVersionData::LegalTrademarks},
    {"OriginalFileName", &TEXEVersionData::OriginalFileName},
    {"ProductName", &TEXEVersionData::ProductName},
    {"ProductVersion", &TEXEVersionData::ProductVersion},
    {"Comments", &TEXEVersionData::Comments},
    {"PrivateBuild", &TEXEVersionData::PrivateBuild},
    {"SpecialBuild", &TEXEVersionData::SpecialBuild},
};

// "%.4x%.4x": the string table's key for a language id and a code page.
QString StringTableKey(quint16 language, quint16 codePage) {
    // Zero padding to four digits matters: 0x409 has to give "0409", or the key would not match
    // the table's name.
    return QStringLiteral("%1%2")
        .arg(language, 4, 16, QLatin1Char('0'))
        .arg(codePage, 4, 16, QLatin1Char('0'));
}

#ifdef _WIN32

// The ordinary version resource of a Windows program file.
class VersionBlock {
public:
    explicit VersionBlock(const QString& path) {
        const std::wstring file = path.toStdWString();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        // Zero means failure here, and the reason must be taken from GetLastError before another
        // system call replaces it.
        if (size == 0)
            throw Error(qt_error_string(int(GetLastError())));
        data_.resize(int(size));
        if (!GetFileVersionInfoW(file.c_str(), 0, size, data_.data()))
            throw Error(qt_error_string(int(GetLastError())));
    }

    // The system hands back a pointer into data_, so the bytes are copied out and the result does
    // not depend on the block's lifetime. For binary values the length is in bytes.
    std::optional<QByteArray> Query(const QString& path) const {
        const std::wstring subBlock = path.toStdWString();
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.constData(), subBlock.c_str(), &value, &length) || !value)
            return std::nullopt;
        return QByteArray(static_cast<const char*>(value), int(length));
    }

    std::optional<QString> QueryText(const QString& path) const {
        const std::wstring subBlock = path.toStdWString();
        void* value = nullptr;
        UINT length = 0; // in characters, with the closing NUL
        if (!VerQueryValueW(data_.constData(), subBlock.c_str(), &value, &length) || !value)
            return std::nullopt;
        QString text = QString::fromWCharArray(static_cast<const wchar_t*>(value), int(length));
        // The reported length includes the closing NUL, which would otherwise become a character
        // of the QString.
        while (text.endsWith(QChar(0)))
            text.chop(1);
        return text;
    }

    std::optional<FileVersionNumber> Fixed() const {
        const auto fixed = Query(QStringLiteral("\\"));
        if (!fixed || fixed->size() < int(sizeof(VS_FIXEDFILEINFO)))
            return std::nullopt;
        // Copying into a local structure avoids reading it through a byte pointer that may not be
        // suitably aligned. Each 32-bit half holds two numbers, high word first: dwFileVersionMS
        // 0x00020005 gives major 2 and minor 5.
        VS_FIXEDFILEINFO info;
        memcpy(&info, fixed->constData(), sizeof info);
        return FileVersionNumber{
            int(HIWORD(info.dwFileVersionMS)), int(LOWORD(info.dwFileVersionMS)),
            int(HIWORD(info.dwFileVersionLS)), int(LOWORD(info.dwFileVersionLS))};
    }

private:
    QByteArray data_;
};

#else

// Reads numbers of the file's byte order out of raw bytes.
class Bytes {
public:
    // Only a reference to the data is kept, so the byte array must outlive this reader.
    Bytes(const QByteArray& data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

    // Subtracting from the size, after the offset is known to fit, avoids the wraparound that
    // offset + length could suffer with huge values from a file.
    bool Has(quint64 offset, quint64 length) const {
        const auto size = quint64(data_.size());
        return offset <= size && length <= size - offset;
    }
    // Builds the value from its most significant byte down and checks no bounds, so callers must
    // establish the range first. For little-endian bytes 34 12 and width 2, it reads index 1, then
    // index 0, giving 0x1234.
    quint64 Number(quint64 offset, int width) const {
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            const int at = bigEndian_ ? i : width - 1 - i;
            value = (value << 8) | quint8(data_[qsizetype(offset) + at]);
        }
        return value;
    }

private:
    const QByteArray& data_;
    bool bigEndian_;
};

QByteArray ReadAt(QIODevice& file, quint64 offset, quint64 length) {
    // The range is checked before reading, so a corrupt length cannot ask for more memory than the
    // file's own size.
    if (offset > quint64(file.size()) || length > quint64(file.size()) - offset)
        throw Error(kDamagedVersionInformation);
    if (!file.seek(qint64(offset)))
        throw Error(file.errorString());
    QByteArray data = file.read(qint64(length));
    if (quint64(data.size()) != length)
        throw Error(file.errorString());
    return data;
}

// The bytes of the version section of an ELF file (32 or 64 bits, either byte order),
// found through the section headers. Files that are not ELF, or ELF files without the
// section, have no version information. `file` is open for reading.
QByteArray ReadElfVersionSection(QIODevice& file) {
    // 64 bytes cover the 64-bit ELF header; the 32-bit one needs only 52, hence the two separate
    // size checks. The read starts at the current position, so the device must be at its
    // beginning.
    const QByteArray header = file.read(64);
    if (header.size() < 52 || !header.startsWith("\x7f"
                                                 "ELF"))
        throw Error(kNoVersionInformation);
    // Class 1 is 32-bit and 2 is 64-bit; data encoding 1 is little-endian and 2 is big-endian.
    const char elfClass = header[4];
    const char elfData = header[5];
    if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2))
        throw Error(kNoVersionInformation);
    const bool is64 = elfClass == 2;
    if (is64 && header.size() < 64)
        throw Error(kNoVersionInformation);
    const bool bigEndian = elfData == 2;
    const Bytes h(header, bigEndian);

    const quint64 shoff = is64 ? h.Number(0x28, 8) : h.Number(0x20, 4);
    const quint64 shentsize = h.Number(is64 ? 0x3a : 0x2e, 2);
    quint64 shnum = h.Number(is64 ? 0x3c : 0x30, 2);
    quint64 shstrndx = h.Number(is64 ? 0x3e : 0x32, 2);
    const quint64 minEntry = is64 ? 64 : 40;
    // An offset of zero means that the file has no section header table, which is legitimate and
    // not damage.
    if (shoff == 0)
        throw Error(kNoVersionInformation);
    // Entries larger than the known layout are accepted, because shentsize serves as the stride
    // between headers and only the leading fields are read.
    if (shentsize < minEntry)
        throw Error(kDamagedVersionInformation);

    struct SectionHeader {
        quint64 name, type, offset, size, link;
    };
    // Does no range check: the table must hold the whole entry at this index. The field offsets
    // differ by class because flags and address, which precede the file offset, are 8 bytes wide
    // in 64-bit files and 4 in 32-bit ones.
    auto sectionAt = [&](const QByteArray& table, quint64 index) {
        const Bytes s(table, bigEndian);
        const quint64 at = index * shentsize;
        if (is64)
            return SectionHeader{s.Number(at, 4), s.Number(at + 4, 4), s.Number(at + 24, 8),
                                 s.Number(at + 32, 8), s.Number(at + 40, 4)};
        return SectionHeader{s.Number(at, 4), s.Number(at + 4, 4), s.Number(at + 16, 4),
                             s.Number(at + 20, 4), s.Number(at + 24, 4)};
    };

    // Large files keep the section count and the name table's index in section 0.
    if (shnum == 0 || shstrndx == 0xffff) {
        // Section 0 describes no real section; its size field carries the count and its link field
        // the name table's index when the header's 16-bit fields cannot.
        const SectionHeader first = sectionAt(ReadAt(file, shoff, shentsize), 0);
        if (shnum == 0)
            shnum = first.size;
        if (shstrndx == 0xffff)
            shstrndx = first.link;
    }
    // Dividing the file size, not multiplying the count, keeps shnum * shentsize below from
    // overflowing. A 1000-byte file with 64-byte entries can have at most 15 headers. The index
    // check keeps the lookup of the name table inside the table.
    if (shnum == 0 || shnum > quint64(file.size()) / shentsize || shstrndx >= shnum)
        throw Error(kDamagedVersionInformation);

    const QByteArray table = ReadAt(file, shoff, shnum * shentsize);
    // The ELF section type for sections that occupy no bytes in the file, so their offset and size
    // cannot be used for reading.
    constexpr quint64 kNoBits = 8;
    const SectionHeader names = sectionAt(table, shstrndx);
    if (names.type == kNoBits)
        throw Error(kDamagedVersionInformation);
    const QByteArray nameTable = ReadAt(file, names.offset, names.size);

    const QByteArray wanted(version_record::kSectionName.data(),
                            qsizetype(version_record::kSectionName.size()));
    for (quint64 i = 0; i < shnum; ++i) {
        const SectionHeader section = sectionAt(table, i);
        // A header's name is an offset into the name table. A bad offset or an unterminated name
        // only skips that section, so an odd unrelated section does not hide the version record.
        if (section.name >= quint64(nameTable.size()))
            continue;
        const qsizetype end = nameTable.indexOf('\0', qsizetype(section.name));
        if (end < 0)
            continue;
        if (nameTable.mid(qsizetype(section.name), end - qsizetype(section.name)) != wanted)
            continue;
        // The size limit of 1 MiB applies before the section is read into memory. The first
        // section with the wanted name decides the outcome; later ones are not tried.
        if (section.type == kNoBits || section.size > 1024 * 1024)
            throw Error(kDamagedVersionInformation);
        return ReadAt(file, section.offset, section.size);
    }
    throw Error(kNoVersionInformation);
}

// The version record's entries, looked up by path without regard to case.
class VersionBlock {
public:
    explicit VersionBlock(const QString& path) : VersionBlock(OpenProgram(path)) {}
    explicit VersionBlock(const QByteArray& program) : VersionBlock(OpenBytes(program)) {}

    // The other two constructors delegate here with a temporary device, which is closed once the
    // construction ends. That is enough because the section's bytes are copied into data_ first.
    explicit VersionBlock(const std::unique_ptr<QIODevice>& program)
        : data_(ReadElfVersionSection(*program)) {
        // The record is little-endian even inside a big-endian ELF file, so the byte order found
        // in the ELF header is not used here.
        const Bytes b(data_, false);
        const qsizetype magicSize = qsizetype(version_record::kMagic.size());
        // The length test has to come first, since Number would otherwise read past the end of a
        // short section.
        if (!b.Has(0, quint64(magicSize) + 2) ||
            data_.left(magicSize) != QByteArray(version_record::kMagic.data(), magicSize) ||
            b.Number(quint64(magicSize), 2) != version_record::kFormat)
            throw Error(kDamagedVersionInformation);
        // With the 4-byte magic, the first path starts at 6. For the path "\" and an 8-byte value,
        // the NUL is at 7, the length at 8, the value at 10, and the next entry at 18. A list that
        // runs out without an empty path counts as damaged; bytes after that path are ignored.
        quint64 at = quint64(magicSize) + 2;
        for (;;) {
            const qsizetype end = data_.indexOf('\0', qsizetype(at));
            if (end < 0)
                throw Error(kDamagedVersionInformation);
            if (quint64(end) == at)
                break; // the empty path ends the list
            const QString entryPath = Utf8Content(data_.mid(qsizetype(at), end - qsizetype(at)));
            at = quint64(end) + 1;
            if (!b.Has(at, 2))
                throw Error(kDamagedVersionInformation);
            const quint64 length = b.Number(at, 2);
            at += 2;
            if (!b.Has(at, length))
                throw Error(kDamagedVersionInformation);
            entries_.append({entryPath, data_.mid(qsizetype(at), qsizetype(length))});
            at += length;
        }
    }

    // When a path occurs twice, the first entry wins. An entry with an empty value is still found,
    // unlike a missing one.
    std::optional<QByteArray> Query(const QString& path) const {
        for (const auto& [entryPath, value] : entries_) {
            if (entryPath.compare(path, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    }

    std::optional<QString> QueryText(const QString& path) const {
        const auto value = Query(path);
        if (!value)
            return std::nullopt;
        return Utf8Content(*value);
    }

    std::optional<FileVersionNumber> Fixed() const {
        const auto fixed = Query(QString::fromLatin1(version_record::kRootPath.data(),
                                                     qsizetype(version_record::kRootPath.size())));
        // Four 16-bit numbers need 8 bytes; anything after them is ignored.
        if (!fixed || fixed->size() < 8)
            return std::nullopt;
        const Bytes b(*fixed, false);
        return FileVersionNumber{int(b.Number(0, 2)), int(b.Number(2, 2)), int(b.Number(4, 2)),
                                 int(b.Number(6, 2))};
    }

private:
    static std::unique_ptr<QIODevice> OpenProgram(const QString& path) {
        auto file = std::make_unique<QFile>(path);
        // QFile's text for a missing file is the system's own ("No such file or directory").
        if (!file->open(QIODevice::ReadOnly))
            throw Error(file->errorString());
        return file;
    }
    static std::unique_ptr<QIODevice> OpenBytes(const QByteArray& program) {
        auto buffer = std::make_unique<QBuffer>();
        // The data must be set before opening, because QBuffer ignores setData while it is open.
        // The buffer holds its own QByteArray, so it does not depend on the caller's.
        buffer->setData(program);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }

    QByteArray data_;
    QList<std::pair<QString, QByteArray>> entries_;
};

#endif

TEXEVersionData VersionDataOf(const VersionBlock& block) {
    // The first entry of the translation table names the string table.
    const auto translation = block.Query(QStringLiteral("\\VarFileInfo\\Translation"));
    if (!translation || translation->size() < 4)
        throw Error(kNoTranslationTable);
    // Going through quint8 prevents sign extension: where char is signed, 0xb0 would widen to
    // 0xffb0 and spoil the high byte in the OR below.
    const auto byte = [&](int i) {
        return quint16(quint8(translation->at(i)));
    };
    // The table holds 16-bit numbers in the machine's byte order (little-endian on
    // every platform the program is built for).
    const quint16 language = quint16(byte(0) | (byte(1) << 8));
    // The bytes 09 04 b0 04 give language 0x0409 and code page 0x04b0, so the prefix becomes
    // "\StringFileInfo\040904b0\".
    const quint16 codePage = quint16(byte(2) | (byte(3) << 8));
    const QString prefix =
        QStringLiteral("\\StringFileInfo\\") + StringTableKey(language, codePage) + '\\';

    TEXEVersionData data;
    for (const NamedField& field : kFields) {
        // A string missing from the record is no error; its member keeps its empty default.
        if (const auto text = block.QueryText(prefix + QLatin1String(field.name)))
            data.*field.field = *text;
    }
    return data;
}

// Needs only the fixed version entry, so it succeeds for a record without a translation table,
// where VersionDataOf throws.
FileVersionNumber VersionNumberOf(const VersionBlock& block) {
    const auto fixed = block.Fixed();
    if (!fixed)
        throw Error(kNoVersionInformation);
    return *fixed;
}

} // namespace

// The file is opened and parsed anew on each call, and the block is gone on return; the result
// owns its strings.
TEXEVersionData ReadVersionData(const QString& path) {
    return VersionDataOf(VersionBlock(path));
}

FileVersionNumber ReadFileVersionNumber(const QString& path) {
    return VersionNumberOf(VersionBlock(path));
}

#ifndef _WIN32
// The QByteArray argument selects the constructor that parses these bytes as the program itself; a
// QString would be taken as a path.
TEXEVersionData VersionDataOfProgram(const QByteArray& program) {
    return VersionDataOf(VersionBlock(program));
}

FileVersionNumber VersionNumberOfProgram(const QByteArray& program) {
    return VersionNumberOf(VersionBlock(program));
}
#endif

} // namespace larkspan
