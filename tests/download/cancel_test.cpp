// A wait that a cancel request ends at once.
#include "download/cancel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <thread>

namespace tk::test {
namespace {

TEST(Cancel, ACancelEndsTheWaitAtOnce) {
    std::stop_source cancel;
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.request_stop();
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(wait_unless_cancelled(60000, cancel.get_token()));
    canceller.join();
    EXPECT_LT(timer.elapsed(), 5000);
    // Already requested: no wait at all; no source: only the time.
    EXPECT_FALSE(wait_unless_cancelled(60000, cancel.get_token()));
    EXPECT_TRUE(wait_unless_cancelled(10, {}));
}

}  // namespace
}  // namespace tk::test
