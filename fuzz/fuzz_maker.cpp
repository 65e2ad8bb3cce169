// The maker's pieces of text: unscrambling any stored text, scrambling and unscrambling
// any address, tags, os-release, and form encoding.
#include "fuzz_support.h"

#include "update/maker_service.h"

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Bytes(data, size);
    const QString text = Text(bytes.toStdString());

    UnscrambleText(text);
    Check(UnscrambleText(ScrambleText(text)) == text, "scramble, unscramble: the same text");
    TagValue(text, QStringLiteral("url"));
    OsReleasePrettyName(bytes);
    const QByteArray body = FormEncode({QStringLiteral("v=") + text});
    Check(QByteArray::fromPercentEncoding(body.mid(2)) == text.toUtf8(),
          "form encoding decodes to the text");
    return 0;
}
