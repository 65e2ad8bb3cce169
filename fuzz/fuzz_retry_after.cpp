// The Retry-After reader over any header value.
#include "fuzz_support.h"

#include "replicate/retry_after.h"

#include <QTimeZone>

using namespace larkspan;
using namespace larkspan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fixed clock makes an input give the same wait on every run, so a failure can be repeated.
    static const QDateTime now(QDate(2025, 1, 1), QTime(12, 0), QTimeZone::utc());
    const std::optional<qint64> wait = RetryAfterMs(Bytes(data, size), now);
    // No value at all is accepted too; zero and the maximum are both allowed.
    Check(!wait || (*wait >= 0 && *wait <= kMaxRetryAfterMs), "a wait is within its bounds");
    return 0;
}
