// Asking again after a passing fault: how long to wait.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tk {

// A Retry-After value, seconds ("120") or an HTTP date, as milliseconds from `now`; nothing when
// it is absent or unreadable, 0 for a date already past.
std::optional<qint64> retry_after_ms(const QString& value, const QDateTime& now);

// A span of time in words, as a message names it: "1 second", "2.5 seconds", "30 minutes",
// "28 hours", "3 days" (the unit changes at two of the next; rounded to whole units above
// seconds).
QString duration_in_words(qint64 ms);

// The wait before the next try: the planned one, or what the server asked for when that is
// longer, but never more than `limit_ms`.
qint64 wait_before_retry(qint64 planned_ms, const QString& retry_after, qint64 limit_ms,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace tk
