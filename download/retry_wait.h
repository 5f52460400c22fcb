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

// The wait before the next try: the planned one, or what the server asked for when that is
// longer, but never more than `limit_ms`.
qint64 wait_before_retry(qint64 planned_ms, const QString& retry_after, qint64 limit_ms,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace tk
