#include "platform/text_decoding.h"

#include <QStringDecoder>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <initializer_list>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace larkspan {

namespace {

const char kWindows1252[] = "windows-1252";

bool HasPrefix(const QByteArray& bytes, std::initializer_list<unsigned char> prefix) {
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char c : prefix) {
        if (static_cast<unsigned char>(bytes[i++]) != c)
            return false;
    }
    return true;
}

// UTF-16 after its byte-order mark. The decoder would drop a second mark, which is
// text here; an odd last byte, which it would turn into U+FFFD, stays as the
// character of its number.
QString DecodeUtf16(QStringConverter::Encoding encoding, const QByteArray& bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    const qsizetype even = bytes.size() & ~qsizetype(1);
    QString text = decoder.decode(QByteArrayView(bytes).first(even));
    if (even < bytes.size())
        text += QChar(static_cast<unsigned char>(bytes.back()));
    return text;
}

// Turns every byte that the converter cannot map into the character with the
// byte's number, so that no byte of the file is lost or replaced by U+FFFD.
void KeepUnmappedBytes(const void*, UConverterToUnicodeArgs* args, const char* codeUnits,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason > UCNV_IRREGULAR)
        return;
    std::vector<UChar> chars;
    chars.reserve(size_t(length));
    for (int32_t i = 0; i < length; ++i)
        chars.push_back(static_cast<unsigned char>(codeUnits[i]));
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, chars.data(), length, 0, err);
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &err));
    if (U_FAILURE(err))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), KeepUnmappedBytes, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err))
        return nullptr;
    return converter;
}

} // namespace

bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder converts on assignment; only then is an error known.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

std::optional<QString> DecodeUtf8(const QByteArray& bytes) {
    static const QByteArray kByteOrderMark("\xEF\xBB\xBF");
    const QByteArray text = bytes.startsWith(kByteOrderMark) ? bytes.mid(3) : bytes;
    // Stateless: a sequence cut off at the end is an error too. Only the one mark
    // above is skipped; a second one is text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString DecodeDefault(const QByteArray& bytes) {
    // ICU's UTF-8 converter keeps a U+FEFF after the mark and hands every byte that
    // is not part of valid UTF-8 to the callback that keeps it.
    if (HasPrefix(bytes, {0xEF, 0xBB, 0xBF}))
        return DecodeCodePage(bytes.mid(3), "UTF-8");
    if (HasPrefix(bytes, {0xFF, 0xFE}))
        return DecodeUtf16(QStringConverter::Utf16LE, bytes.mid(2));
    if (HasPrefix(bytes, {0xFE, 0xFF}))
        return DecodeUtf16(QStringConverter::Utf16BE, bytes.mid(2));
    return DecodeCodePage(bytes, SystemCodePage());
}

QString DecodeText(const QByteArray& bytes) {
    // One pass: the strict decoding is the answer unless it met an invalid sequence.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? DecodeDefault(bytes) : text;
}

QString Utf8Content(const char* data, qsizetype size) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

QString Utf8Content(const QByteArray& bytes) {
    return Utf8Content(bytes.constData(), bytes.size());
}

QString DecodeCodePage(const QByteArray& bytes, const QByteArray& codePage) {
    if (bytes.isEmpty())
        return {};
    ConverterPtr converter = OpenConverter(codePage.constData());
    if (!converter)
        converter = OpenConverter(kWindows1252);
    if (!converter)
        return QString::fromLatin1(bytes);

    // A byte gives at most two UTF-16 units; ask again if a converter needs more.
    std::vector<UChar> out(size_t(bytes.size()) * 2 + 1);
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter.get(), out.data(), int32_t(out.size()),
                                   bytes.constData(), int32_t(bytes.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(size_t(length) + 1);
        err = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        length = ucnv_toUChars(converter.get(), out.data(), int32_t(out.size()), bytes.constData(),
                               int32_t(bytes.size()), &err);
    }
    if (U_FAILURE(err))
        return QString::fromLatin1(bytes);
    return QString(reinterpret_cast<const QChar*>(out.data()), length);
}

QByteArray CodePageForLocaleCharset(const QByteArray& charset) {
    QByteArray key = charset.toUpper();
    key.replace('-', QByteArray()).replace('_', QByteArray());
    if (key.isEmpty() || key == "UTF8" || key == "ASCII" || key == "USASCII" ||
        key == "ANSIX3.41968" || key == "646")
        return kWindows1252;
    return charset;
}

QByteArray SystemCodePage() {
#ifdef Q_OS_WIN
    return QByteArray("cp") + QByteArray::number(uint(GetACP()));
#else
    return CodePageForLocaleCharset(QByteArray(nl_langinfo(CODESET)));
#endif
}

} // namespace larkspan
