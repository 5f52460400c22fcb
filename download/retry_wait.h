// Asking again after a passing fault: how long to wait, and a wait that a cancel ends at once.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

namespace tk {

// True when the caller's cancel flag is set; a missing flag never is.
inline bool cancelled(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
}

// How often a wait looks at the cancel flag: often enough for a window that is closing.
inline constexpr int CANCEL_POLL_MS = 50;

// Waits `ms`, looking at `cancel` (may be null) every CANCEL_POLL_MS; false when it was set.
bool wait_unless_cancelled(qint64 ms, const std::atomic<bool>* cancel);

// A Retry-After value, seconds ("120") or an HTTP date, as milliseconds from `now`; nothing when
// it is absent or unreadable, 0 for a date already past.
std::optional<qint64> retry_after_ms(const QString& value, const QDateTime& now);

// The wait before the next try: the planned one, or what the server asked for when that is
// longer, but never more than `limit_ms`.
qint64 wait_before_retry(qint64 planned_ms, const QString& retry_after, qint64 limit_ms,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace tk
