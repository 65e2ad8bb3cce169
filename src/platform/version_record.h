#pragma once

// Layout of the version record that the build embeds in the program file. The
// generator (app/version_record.cpp.in, compiled into the executable) and the reader
// (ReadVersionData) both use this header, so it depends on the standard library only.
//
// The record is a list of entries, each found by a path in the style of a Windows
// version resource:
//   "\"                                        the fixed file version: four 16-bit numbers
//                                              (major, minor, release, build)
//   "\VarFileInfo\Translation"                 language id and code page, 16 bits each
//   "\StringFileInfo\<language><codepage>\<Name>"  a text in UTF-8, e.g. the key of
//                                              "CompanyName" for language 0x0409 and
//                                              code page 0x04b0 is
//                                              "\StringFileInfo\040904b0\CompanyName"
//
// Bytes: the magic "LKVR", the 16-bit format number, then the entries. An entry is its
// path in UTF-8 and a NUL, the length of its value (16 bits), then the value. An empty
// path ends the list. Every number is little-endian. On Linux the record lives in the
// ELF section kSectionName; on Windows the ordinary version resource is used instead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace larkspan::version_record {

inline constexpr std::string_view kSectionName = ".larkspan_version";
inline constexpr std::array<char, 4> kMagic = {'L', 'K', 'V', 'R'};
inline constexpr std::uint16_t kFormat = 1;

inline constexpr std::string_view kRootPath = "\\";
inline constexpr std::string_view kTranslationPath = "\\VarFileInfo\\Translation";
inline constexpr std::string_view kStringTablePrefix = "\\StringFileInfo\\";

// Language and code page of the string table: U.S. English, Unicode.
inline constexpr std::uint16_t kLanguageEnglishUS = 0x0409;
inline constexpr std::uint16_t kCodePageUnicode = 0x04b0;

struct FixedVersion {
    std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};

struct StringEntry {
    std::string_view name;
    std::string_view value;
};

namespace detail {

// "<4 hex digits of language><4 hex digits of code page>\": 9 characters.
inline constexpr std::size_t kTableKeyLength = 9;

constexpr std::size_t EntrySize(std::size_t pathLength, std::size_t valueLength) {
    return pathLength + 1 + 2 + valueLength;
}

template <std::size_t Size> struct Writer {
    std::array<unsigned char, Size> bytes{};
    std::size_t at = 0;

    constexpr void Byte(unsigned value) {
        if (at >= Size)
            throw "version record: size mismatch";
        bytes[at++] = static_cast<unsigned char>(value & 0xffu);
    }
    constexpr void Word(std::uint16_t value) {
        Byte(value);
        Byte(value >> 8);
    }
    constexpr void Text(std::string_view text) {
        for (char c : text)
            Byte(static_cast<unsigned char>(c));
    }
    constexpr void Hex4(std::uint16_t value) {
        constexpr std::string_view digits = "0123456789abcdef";
        for (int shift = 12; shift >= 0; shift -= 4)
            Byte(static_cast<unsigned char>(digits[(value >> shift) & 0xf]));
    }
    constexpr void BeginEntry(std::size_t valueLength) {
        Byte(0); // end of the path
        if (valueLength > 0xffff)
            throw "version record: value too long";
        Word(static_cast<std::uint16_t>(valueLength));
    }
};

} // namespace detail

// Number of bytes of a record holding the fixed version, one translation and `strings`.
template <std::size_t N>
constexpr std::size_t RecordSize(const std::array<StringEntry, N>& strings) {
    std::size_t size = kMagic.size() + 2;
    size += detail::EntrySize(kRootPath.size(), 8);
    size += detail::EntrySize(kTranslationPath.size(), 4);
    for (const StringEntry& entry : strings) {
        const std::size_t path =
            kStringTablePrefix.size() + detail::kTableKeyLength + entry.name.size();
        size += detail::EntrySize(path, entry.value.size());
    }
    return size + 1; // the empty path that ends the list
}

// The record's bytes; evaluated at compile time by the generator.
template <std::size_t Size, std::size_t N>
constexpr std::array<unsigned char, Size>
BuildRecord(const FixedVersion& version, std::uint16_t language, std::uint16_t codePage,
            const std::array<StringEntry, N>& strings) {
    detail::Writer<Size> out;
    for (char c : kMagic)
        out.Byte(static_cast<unsigned char>(c));
    out.Word(kFormat);

    out.Text(kRootPath);
    out.BeginEntry(8);
    out.Word(version.major);
    out.Word(version.minor);
    out.Word(version.release);
    out.Word(version.build);

    out.Text(kTranslationPath);
    out.BeginEntry(4);
    out.Word(language);
    out.Word(codePage);

    for (const StringEntry& entry : strings) {
        out.Text(kStringTablePrefix);
        out.Hex4(language);
        out.Hex4(codePage);
        out.Byte('\\');
        out.Text(entry.name);
        out.BeginEntry(entry.value.size());
        out.Text(entry.value);
    }
    out.Byte(0);
    if (out.at != Size)
        throw "version record: size mismatch";
    return out.bytes;
}

} // namespace larkspan::version_record
