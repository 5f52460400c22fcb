// How long a passing fault waits before the next try.
#include "download/retry_wait.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

TEST(RetryWait, TheServersRetryAfterLengthensTheWaitUpToTheLimit) {
    const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(18, 0, 0), Qt::UTC);
    const struct {
        const char* retry_after;
        qint64 planned_ms;
        qint64 expected_ms;
    } cases[] = {
        {"", 1000, 1000},
        {"3", 1000, 3000},
        {"0", 2000, 2000},  // never shorter than planned
        {"3600", 1000, 10000},
        {"Wed, 16 Dec 2026 18:00:05 GMT", 1000, 5000},
        {"Wed, 16 Dec 2026 17:00:00 GMT", 1000, 1000},  // already past
        {"-5", 1000, 1000},
        {"soon", 1000, 1000},
        {"Wed, 16 Dec 2026 18:00:05", 1000, 1000},  // no zone: not an HTTP date
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry_after);
        EXPECT_EQ(wait_before_retry(c.planned_ms, QString::fromLatin1(c.retry_after), 10000, now),
                  c.expected_ms);
    }
}

}  // namespace
}  // namespace tk::test
