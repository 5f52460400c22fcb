/*
 * Repeats an attempt until it is done, fails for good, is cancelled or the policy leaves no room
 * for another try. Each round works out the attempt's time limit, and the returned TryResult
 * decides whether to finish, go round at once or wait first. The counter tries ties it together:
 * it indexes waits_ms, is handed to both callbacks and gives the count in the failure message.
 */
#include "download/retry_loop.h"

#include <algorithm>
#include <chrono>

#include "download/cancel.h"
#include "download/media_error.h"
#include "download/retry_wait.h"

namespace tk {
namespace {

// tries counts retries, hence the + 1: after two retries it is 2 and the text says 3 times.
RetryEnd failed(const QString& reason, int tries) {
    if (tries == 0) return {RetryEnd::How::Failed, reason};
    return {RetryEnd::How::Failed,
            reason + QStringLiteral(" It was tried %1 times.").arg(tries + 1)};
}

}  // namespace

RetryClock RetryClock::real() {
    return {[] {
                return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
            },
            [] { return QDateTime::currentDateTimeUtc(); }, &wait_unless_cancelled};
}

RetryEnd run_with_retries(const RetryPolicy& policy, const std::stop_token& cancel,
                          const std::function<TryResult(int tries, qint64 try_ms)>& attempt,
                          const std::function<void(int retry)>& before_retry,
                          const RetryClock& clock) {
    const qint64 start = clock.steady_ms();
    const auto elapsed = [&] { return clock.steady_ms() - start; };
    for (int tries = 0;;) {
        if (cancel.stop_requested()) throw_cancelled();
        qint64 try_ms = policy.try_ms;
        if (policy.total_ms > 0) {
            // At least a moment: a try that has none fails as timed out, and the bound ends it.
            const qint64 left = std::max<qint64>(1, policy.total_ms - elapsed());
            // With 10000 in total, 7000 gone and a try_ms of 4000, the try gets 3000. A try_ms of
            // 0 means no limit, so it must not reach min().
            try_ms = try_ms > 0 ? std::min(try_ms, left) : left;
        }
        const TryResult result = attempt(tries, try_ms);
        switch (result.next) {
            case TryResult::Next::Done:
                return {};
            case TryResult::Next::AskOn:
                // Leaves tries alone, so progress uses up none of the planned waits.
                continue;
            case TryResult::Next::Fail:
                return failed(result.reason, tries);
            case TryResult::Next::Retry:
                break;
        }
        // Guards waits_ms.at(tries) below: with two waits, tries 0 and 1 go on and 2 ends.
        if (tries >= policy.waits_ms.size()) return failed(result.reason, tries);
        // A server that asks for longer than the policy ever waits is not asked again: the
        // tries end now, not after the longest waits.
        if (const std::optional<qint64> asked = retry_after_ms(result.retry_after, clock.now());
            asked && *asked > policy.max_wait_ms) {
            return failed(
                result.reason +
                    QStringLiteral(" It asked to be asked again in %1, longer than the "
                                   "%2 the download waits at most, so it was not asked again.")
                        .arg(duration_in_words(*asked), duration_in_words(policy.max_wait_ms)),
                tries);
        }
        const qint64 wait = wait_before_retry(policy.waits_ms.at(tries), result.retry_after,
                                              policy.max_wait_ms, clock.now());
        // With 10000 in total, 7000 gone and a min_try_ms of 1000, a wait of 2000 still fits and
        // 2001 does not.
        if (policy.total_ms > 0 && elapsed() + wait + policy.min_try_ms > policy.total_ms)
            return failed(result.reason, tries);
        ++tries;
        if (before_retry) before_retry(tries);
        if (!clock.wait(wait, cancel)) throw_cancelled();
    }
}

}  // namespace tk
