#include "replicate/retry_after.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace larkspan {
namespace {

std::optional<qint64> DelaySeconds(const QByteArray& text) {
    if (text.isEmpty())
        return std::nullopt;
    qint64 seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Past the cap the exact number no longer matters (and must not overflow).
        seconds = std::min<qint64>(seconds * 10 + (c - '0'), kMaxRetryAfterMs);
    }
    return seconds;
}

// The three date forms of HTTP, always in GMT: IMF-fixdate ("Sun, 06 Nov 1994
// 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6
// 08:49:37 1994"). The day of the week is left out of the reading: it adds nothing, and
// Qt would refuse a two-digit year's date for not falling on that day in 19yy.
QDateTime HttpDate(const QByteArray& text) {
    const QString date = QString::fromLatin1(text).simplified();
    const qsizetype comma = date.indexOf(u',');
    const qsizetype afterDay = comma >= 0 ? comma + 1 : date.indexOf(u' ') + 1;
    if (afterDay <= 0)
        return QDateTime();
    const QString rest = date.mid(afterDay).trimmed();
    const QLocale c = QLocale::c();
    QDateTime parsed = c.toDateTime(rest, QStringLiteral("dd MMM yyyy hh:mm:ss 'GMT'"));
    if (!parsed.isValid()) {
        parsed = c.toDateTime(rest, QStringLiteral("dd-MMM-yy hh:mm:ss 'GMT'"));
        // A two-digit year is of this century or the last (Qt reads it as 1900 + yy).
        if (parsed.isValid() && parsed.date().year() < 1970)
            parsed = parsed.addYears(100);
    }
    if (!parsed.isValid())
        parsed = c.toDateTime(rest, QStringLiteral("MMM d hh:mm:ss yyyy"));
    // Read as local times above; their fields are GMT.
    if (parsed.isValid())
        parsed = QDateTime(parsed.date(), parsed.time(), QTimeZone::utc());
    return parsed;
}

} // namespace

std::optional<qint64> RetryAfterMs(const QByteArray& value, const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (const std::optional<qint64> seconds = DelaySeconds(text))
        return std::min(*seconds * 1000, kMaxRetryAfterMs);
    const QDateTime date = HttpDate(text);
    if (!date.isValid())
        return std::nullopt;
    return std::clamp<qint64>(now.msecsTo(date), 0, kMaxRetryAfterMs);
}

} // namespace larkspan
