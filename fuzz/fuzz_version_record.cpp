// The version record reader over any program file's bytes.
#include "fuzz_support.h"

#include "platform/error.h"
#include "platform/version_data.h"

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray program = Bytes(data, size);
    try {
        VersionDataOfProgram(program);
    } catch (const Error&) {
        // no record, or a damaged one: said in words, which is all that is asked
    }
    try {
        VersionNumberOfProgram(program);
    } catch (const Error&) {
    }
    return 0;
}
