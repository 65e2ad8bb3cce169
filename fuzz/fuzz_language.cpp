// Language files and the language code table, over any bytes.
#include "fuzz_support.h"

#include "lang/language.h"

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Bytes(data, size);
    const QStringList languageFiles{QStringLiteral("German.lang.txt"),
                                    QStringLiteral("Turkish.lang.txt")};
    // An empty result is a valid outcome, for a table that leads to neither file.
    const QString chosen =
        ChooseFromCodeTable(CodeTableLines(bytes), QStringLiteral("1031"), languageFiles);
    Check(chosen.isEmpty() || languageFiles.contains(chosen), "only a listed file is chosen");

    // Bytes that give no lines are skipped. Otherwise both keys must yield some text, whether or
    // not the file holds them.
    if (const std::optional<QStringList> lines = LanguageFileLines(bytes)) {
        for (const QString& key : {QStringLiteral("Yes"), QStringLiteral("About %s")}) {
            const QString translation = TranslationIn(*lines, key);
            Check(!translation.isEmpty(), "a lookup never gives an empty text");
        }
    }
    // The length is passed along, so zero bytes in the input do not cut the text short. The result
    // is not checked.
    WindowsLanguageId(Text(std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
