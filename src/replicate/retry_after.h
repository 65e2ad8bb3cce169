#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace larkspan {

// The longest wait a Retry-After header can ask for here: a service must not be able
// to stop the client from asking again for longer than a response may take.
inline constexpr qint64 kMaxRetryAfterMs = 10 * 60 * 1000;

// How long, in milliseconds from `now`, a Retry-After header's value asks to wait:
// delta-seconds ("120") or an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", and the two
// obsolete forms that HTTP still requires a reader to take). A date in the past gives
// 0; a wait above kMaxRetryAfterMs gives kMaxRetryAfterMs. Nothing for a value that is
// neither form (or an empty one).
std::optional<qint64> RetryAfterMs(const QByteArray& value, const QDateTime& now);

} // namespace larkspan
