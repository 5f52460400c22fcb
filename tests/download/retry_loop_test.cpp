// The one retry loop: which answers are asked again, the waits between them, the bounds, and
// that a cancel ends a wait.
#include "download/retry_loop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <thread>
#include <vector>

#include "download/media_error.h"

namespace tk::test {
namespace {

using Next = TryResult::Next;
using How = RetryEnd::How;

// One try's answer, and how long the try took.
struct Answer {
    Next next;
    const char* retry_after = "";
    qint64 takes_ms = 0;
};

const RetryPolicy AUDIO = {{1000, 2000, 4000, 8000, 8000}, 30000};
const RetryPolicy PAGE = {{1000, 2000}, 10000, 45000, 20000};

TEST(RetryLoop, AsksAgainAsThePolicyAndTheAnswersSay) {
    const QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(18, 0, 0), Qt::UTC);
    const struct Case {
        const char* name;
        RetryPolicy policy;
        std::vector<Answer> answers;  // in the order the tries get them; each reason "answer N"
        How how;
        QString reason;
        std::vector<qint64> waits;
        std::vector<qint64> try_ms;  // the time each try was given; empty: not checked
        std::vector<int> tries;      // the count each try was told; empty: not checked
    } cases[] = {
        {"done at once", AUDIO, {{Next::Done}}, How::Done, {}, {}, {0}},
        {"a passing fault, then done",
         AUDIO,
         {{Next::Retry}, {Next::Done}},
         How::Done,
         {},
         {1000},
         {0, 0},
         {0, 1}},
        {"every retry used",
         AUDIO,
         {{Next::Retry}, {Next::Retry}, {Next::Retry}, {Next::Retry}, {Next::Retry}, {Next::Retry}},
         How::Failed,
         "answer 6 It was tried 6 times.",
         {1000, 2000, 4000, 8000, 8000}},
        {"a lasting fault is not asked again", AUDIO, {{Next::Fail}}, How::Failed, "answer 1", {}},
        {"a lasting fault after passing ones",
         AUDIO,
         {{Next::Retry}, {Next::Retry}, {Next::Fail}},
         How::Failed,
         "answer 3 It was tried 3 times.",
         {1000, 2000}},
        {"Retry-After lengthens a wait",
         AUDIO,
         {{Next::Retry, "5"}, {Next::Done}},
         How::Done,
         {},
         {5000}},
        {"Retry-After as a date, from the clock's now",
         AUDIO,
         {{Next::Retry, "", 3000}, {Next::Retry, "Wed, 16 Dec 2026 18:00:10 GMT"}, {Next::Done}},
         How::Done,
         {},
         {1000, 6000}},
        {"Retry-After up to max_wait",
         AUDIO,
         {{Next::Retry, "30"}, {Next::Done}},
         How::Done,
         {},
         {30000}},
        {"Retry-After longer than max_wait ends the tries at once, naming it",
         AUDIO,
         {{Next::Retry}, {Next::Retry, "86400"}},
         How::Failed,
         "answer 2 It asked to be asked again in 24 hours, longer than the 30 seconds the "
         "download waits at most, so it was not asked again. It was tried 2 times.",
         {1000}},
        {"Retry-After as a date longer than the page's max_wait",
         PAGE,
         {{Next::Retry, "Wed, 16 Dec 2026 18:10:00 GMT"}},
         How::Failed,
         "answer 1 It asked to be asked again in 10 minutes, longer than the 10 seconds the "
         "download waits at most, so it was not asked again.",
         {}},
        {"Retry-After shorter than planned",
         AUDIO,
         {{Next::Retry}, {Next::Retry, "1"}, {Next::Done}},
         How::Done,
         {},
         {1000, 2000}},
        {"asking on does not count as a try",
         {{1000}, 30000},
         {{Next::AskOn}, {Next::AskOn}, {Next::Retry}, {Next::AskOn}, {Next::Retry}},
         How::Failed,
         "answer 5 It was tried 2 times.",
         {1000},
         {},
         {0, 0, 0, 1, 1}},
        {"one try within a bound",
         RetryPolicy::once_within(5000),
         {{Next::Retry}},
         How::Failed,
         "answer 1",
         {},
         {5000}},
        {"one try: asking on gets the bound again",
         RetryPolicy::once_within(5000),
         {{Next::AskOn, "", 4000}, {Next::Done}},
         How::Done,
         {},
         {},
         {5000, 5000}},
        {"page: the last try gets what is left of the total",
         PAGE,
         {{Next::Retry, "", 20000}, {Next::Retry, "", 20000}, {Next::Retry, "", 2000}},
         How::Failed,
         "answer 3 It was tried 3 times.",
         {1000, 2000},
         {20000, 20000, 2000}},
        {"page: no retry without a whole try's time left",
         PAGE,
         {{Next::Retry, "10", 20000}, {Next::Retry, "", 15000}},
         How::Failed,
         "answer 2 It was tried 2 times.",
         {10000},
         {20000, 15000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 now_ms = 0;
        std::vector<qint64> waits, try_ms;
        std::vector<int> tries, announced;
        const RetryClock clock{[&] { return now_ms; }, [&] { return start.addMSecs(now_ms); },
                               [&](qint64 ms, const std::stop_token&) {
                                   // Each retry is announced before its wait.
                                   EXPECT_EQ(announced.size(), waits.size() + 1);
                                   waits.push_back(ms);
                                   now_ms += ms;
                                   return true;
                               }};
        const RetryEnd end = run_with_retries(
            c.policy, {},
            [&](int counted, qint64 given_ms) {
                const size_t i = tries.size();
                tries.push_back(counted);
                try_ms.push_back(given_ms);
                if (i >= c.answers.size()) {
                    ADD_FAILURE() << "asked again after the last answer";
                    return TryResult{};
                }
                now_ms += c.answers[i].takes_ms;
                return TryResult{c.answers[i].next, QStringLiteral("answer %1").arg(i + 1),
                                 QString::fromLatin1(c.answers[i].retry_after)};
            },
            [&](int retry) { announced.push_back(retry); }, clock);
        EXPECT_EQ(end.how, c.how);
        EXPECT_EQ(end.reason, c.reason);
        EXPECT_EQ(tries.size(), c.answers.size());
        EXPECT_EQ(waits, c.waits);
        std::vector<int> expected_announcements;
        for (size_t i = 1; i <= c.waits.size(); ++i) expected_announcements.push_back(int(i));
        EXPECT_EQ(announced, expected_announcements);
        if (!c.try_ms.empty()) EXPECT_EQ(try_ms, c.try_ms);
        if (!c.tries.empty()) EXPECT_EQ(tries, c.tries);
    }
}

TEST(RetryLoop, ACancelEndsAWaitAtOnceAndAsksNothingMore) {
    std::stop_source cancel;
    int tries = 0;
    const auto busy = [&tries](int, qint64) {
        ++tries;
        return TryResult{Next::Retry, QStringLiteral("busy"), {}};
    };
    const RetryPolicy policy = {{60000}, 60000};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.request_stop();
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(run_with_retries(policy, cancel.get_token(), busy), MediaError);
    canceller.join();
    EXPECT_LT(timer.elapsed(), 60000);  // the planned wait did not run its course
    EXPECT_EQ(tries, 1);

    // Cancelled before the first try: there is none.
    EXPECT_THROW(run_with_retries(policy, cancel.get_token(), busy), MediaError);
    EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace tk::test
