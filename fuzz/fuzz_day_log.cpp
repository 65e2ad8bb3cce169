// The day's log: any file's bytes are read; what is read is saved and read back the
// same, a leading U+FEFF included; lines survive joining and splitting. The log view's
// own way to the file (its whole text at once, or only what was appended) gives the
// same bytes as joining its lines.
#include "fuzz_support.h"

#include "log/log_file.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace larkspan;
using namespace larkspan::fuzz;

namespace {

// The file the view's text makes when split into the editor's lines and joined again.
QByteArray JoinedFileBytes(const QByteArray& viewUtf8) {
    return TextFileBytes(
        JoinLogLines(SplitLogLines(Utf8Content(viewUtf8), LineBreaks::EditorOnly)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = Bytes(data, size);
    const QString text = LogTextFromBytes(bytes);
    const QStringList lines = SplitLogLines(text);
    Check(SplitLogLines(JoinLogLines(lines)) == lines, "join, split: the same lines");
    // A lone surrogate (from UTF-16 bytes) has no UTF-8 form to be saved in.
    if (QStringView(text).isValidUtf16())
        Check(LogTextFromBytes(TextFileBytes(text)) == text, "save, read: the same text");

    Check(DailyLogFileBytes(bytes) == JoinedFileBytes(bytes),
          "the view's whole text gives the bytes of its joined lines");
    FuzzedDataProvider provider(data, size);
    const QByteArray before = Bytes(provider.ConsumeRandomLengthString());
    const QByteArray appended = Bytes(provider.ConsumeRemainingBytesAsString());
    if (!before.isEmpty() && IsValidUtf8(before) && IsValidUtf8(appended))
        Check(DailyLogFileBytes(before) +
                      DailyLogBytesOfAppendedText(appended, before.endsWith('\r')) ==
                  DailyLogFileBytes(before + appended),
              "appending gives the bytes of writing the whole text");
    return 0;
}
