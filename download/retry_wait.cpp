/*
 * Turns a server's Retry-After text into milliseconds, combines it with the planned wait, and puts
 * spans of time into words for messages.
 */
#include "download/retry_wait.h"

#include <QLocale>
#include <algorithm>

namespace tk {

std::optional<qint64> retry_after_ms(const QString& value, const QDateTime& now) {
    const QString text = value.trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool number = false;
    const qint64 seconds = text.toLongLong(&number);
    // "120" gives 120000; a negative count is treated like an unreadable value.
    if (number) return seconds < 0 ? std::nullopt : std::optional<qint64>(seconds * 1000);
    // "Sun, 06 Nov 1994 08:49:37 GMT", the only date form HTTP senders may use.
    QDateTime date = QLocale::c().toDateTime(text.left(text.lastIndexOf(QLatin1Char(' '))),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // The parse above dropped the last word, so the zone is checked here on the full text.
    if (!date.isValid() || !text.endsWith(QLatin1String(" GMT"))) return std::nullopt;
    // Relabels the parsed clock time as UTC without shifting it; left as local time, the wait
    // would be off by the zone's offset.
    date.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, now.msecsTo(date));
}

QString duration_in_words(qint64 ms) {
    const auto whole = [ms](qint64 unit, const char* name) {
        const qint64 count = qRound64(double(ms) / double(unit));
        return QStringLiteral("%1 %2%3")
            .arg(count)
            .arg(QLatin1String(name))
            .arg(count == 1 ? QString() : QStringLiteral("s"));
    };
    constexpr qint64 MINUTE = 60000;
    constexpr qint64 HOUR = 60 * MINUTE;
    constexpr qint64 DAY = 24 * HOUR;
    // Starting each unit at two keeps rounding mild: 90000 stays "90 seconds", and 60 hours is 2.5
    // days, so "3 days".
    if (ms >= 2 * DAY) return whole(DAY, "day");
    if (ms >= 2 * HOUR) return whole(HOUR, "hour");
    if (ms >= 2 * MINUTE) return whole(MINUTE, "minute");
    if (ms % 1000 == 0) return whole(1000, "second");
    return QStringLiteral("%1 seconds").arg(double(ms) / 1000.0);
}

qint64 wait_before_retry(qint64 planned_ms, const QString& retry_after, qint64 limit_ms,
                         const QDateTime& now) {
    // An absent or unreadable value becomes 0, so the planned wait wins.
    const qint64 asked = retry_after_ms(retry_after, now).value_or(0);
    return std::min(std::max(planned_ms, asked), limit_ms);
}

}  // namespace tk
