// The update check's answer as it arrives: decoded by its declared charset, then read.
#include "fuzz_support.h"

#include "replicate/prediction_client.h"
#include "replicate/text_tools.h"
#include "update/maker_service.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace larkspan;
using namespace larkspan::fuzz;

// Completion and status are fixed, so the input varies only the charset and the body; an exception
// that escapes either call ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    HttpResponse response;
    response.completed = true;
    response.status = 200;
    response.charset = provider.PickValueInArray<const char*>({"", "utf-8", "iso-8859-1"});
    // The body takes every byte the charset choice left over, so it may be empty.
    response.body = Bytes(provider.ConsumeRemainingBytesAsString());
    const QString answer = DecodeResponseBody(response);
    const CheckAnswer read = ReadCheckAnswer(answer);
    // Both checks are one-way: an answer that is neither valid nor refused passes them.
    Check(!(read.valid && read.refused), "a refused answer is never valid");
    Check(!read.valid || SplitTextLines(answer).size() >= 4, "a valid answer has four lines");
    return 0;
}
