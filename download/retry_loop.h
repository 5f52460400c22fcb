// Asking again after a passing fault: the rules (RetryPolicy) and the one loop that keeps them,
// for the track page and for the media download alike. Blocking; runs on the caller's thread.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <stop_token>

namespace tk {

// The least time a try is given within a bounded total, unless a policy says otherwise.
inline constexpr qint64 MIN_TRY_MS = 1000;

// When a failed try is made again.
struct RetryPolicy {
    // One more try after each of these waits; none: one try only. A server's Retry-After may
    // lengthen a wait, up to max_wait_ms; one that asks for longer ends the tries at once.
    QList<qint64> waits_ms;
    qint64 max_wait_ms = 0;
    // Every try and wait together end within this; 0: no bound. A retry that would leave less
    // than min_try_ms of it for its try is not made.
    qint64 total_ms = 0;
    // The most one try may take (what is left of total_ms, when less); 0: no limit.
    qint64 try_ms = 0;
    qint64 min_try_ms = MIN_TRY_MS;

    // One try within `ms`, and no asking again.
    static RetryPolicy once_within(qint64 ms) { return {{}, 0, 0, ms}; }
};

// What one try leaves to do.
struct TryResult {
    enum class Next {
        Done,   // nothing: the work is done
        AskOn,  // ask again at once: the try made progress, so it does not count as one
        Retry,  // a passing fault: asked again after a wait, while the policy allows
        Fail,   // a lasting fault: asking again is useless
    } next = Next::Done;
    QString reason;       // Retry, Fail: why, a sentence that may reach the user
    QString retry_after;  // Retry: the server's own wait, if it gave one
};

// How the tries ended.
struct RetryEnd {
    enum class How { Done, Failed } how = How::Done;
    // Failed: the last try's reason, followed by "It was tried N times." after more than one.
    QString reason;
};

// The loop's time: the real clock and a wait a cancel wakes, unless a test passes its own.
struct RetryClock {
    std::function<qint64()> steady_ms;  // a monotonic count; the total bound is measured on it
    std::function<QDateTime()> now;     // for a Retry-After given as a date
    std::function<bool(qint64 ms, const std::stop_token& cancel)> wait;  // false on cancel

    static RetryClock real();
};

// Calls `attempt` (with the number of tries counted so far and the time the try may take,
// 0 for no limit) until it is done, fails for good or the policy gives up. `before_retry`, if
// set, hears the number of each retry (1 for the first) before its wait. A cancel ends the
// tries before any try and at once during a wait, by throw_cancelled(); one during a try is the
// attempt's to notice. Whatever `attempt` throws passes through.
RetryEnd run_with_retries(const RetryPolicy& policy, const std::stop_token& cancel,
                          const std::function<TryResult(int tries, qint64 try_ms)>& attempt,
                          const std::function<void(int retry)>& before_retry = {},
                          const RetryClock& clock = RetryClock::real());

}  // namespace tk
