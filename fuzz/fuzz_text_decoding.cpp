// Text decoding of files: the decoders agree on valid UTF-8 and lose no byte.
#include "fuzz_support.h"

#include "platform/text_decoding.h"

using namespace larkspan;
using namespace larkspan::fuzz;

namespace {

// U+FFFD may only come out where the bytes held one (as UTF-8 or UTF-16).
bool HoldsReplacementCharacter(const QByteArray& bytes) {
    return bytes.contains("\xEF\xBF\xBD") || bytes.contains("\xFD\xFF") ||
           bytes.contains("\xFF\xFD");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Bytes(data, size);
    const QString text = DecodeText(bytes);
    const QString fallback = DecodeDefault(bytes);
    const std::optional<QString> strict = DecodeUtf8(bytes);

    Check(strict.has_value() == IsValidUtf8(bytes), "DecodeUtf8 succeeds for valid UTF-8 only");
    if (strict) {
        Check(text == *strict, "DecodeText reads valid UTF-8 as DecodeUtf8 does");
        if (bytes.startsWith("\xEF\xBB\xBF"))
            Check(fallback == *strict, "DecodeDefault reads marked UTF-8 as DecodeUtf8 does");
        const QString content = Utf8Content(bytes);
        Check(content.toUtf8() == bytes, "Utf8Content keeps every byte of valid UTF-8");
    }
    if (!HoldsReplacementCharacter(bytes)) {
        Check(!text.contains(QChar(0xFFFD)), "DecodeText replaces no byte");
        Check(!fallback.contains(QChar(0xFFFD)), "DecodeDefault replaces no byte");
    }
    Check(DecodeCodePage(bytes, "windows-1252").size() == bytes.size(),
          "a single-byte code page gives one character per byte");
    return 0;
}
