// The day's log: any file's bytes are read; what is read is saved and read back the
// same, a leading U+FEFF included; lines survive joining and splitting.
#include "fuzz_support.h"

#include "log/log_file.h"

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = LogTextFromBytes(Bytes(data, size));
    const QStringList lines = SplitLogLines(text);
    Check(SplitLogLines(JoinLogLines(lines)) == lines, "join, split: the same lines");
    // A lone surrogate (from UTF-16 bytes) has no UTF-8 form to be saved in.
    if (QStringView(text).isValidUtf16())
        Check(LogTextFromBytes(TextFileBytes(text)) == text, "save, read: the same text");
    return 0;
}
