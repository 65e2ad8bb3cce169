// Response decoding: any Content-Type header and any body.
#include "fuzz_support.h"

#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    HttpResponse response;
    response.charset = CharsetFromContentType(Bytes(provider.ConsumeRandomLengthString()));
    // Trimming and lower-casing a second time must change nothing.
    Check(response.charset == response.charset.trimmed().toLower(),
          "a charset is trimmed and lower-case");
    response.body = Bytes(provider.ConsumeRemainingBytesAsString());
    const QString text = DecodeResponseBody(response);
    // The exact text is known only when no charset was named, the bytes are valid UTF-8 and no
    // byte order mark leads them. For other bodies the decoding above just has to finish.
    if (response.charset.isEmpty() && IsValidUtf8(response.body) &&
        !response.body.startsWith("\xEF\xBB\xBF"))
        Check(text == Utf8Content(response.body), "an unmarked UTF-8 body reads as it is");
    return 0;
}
