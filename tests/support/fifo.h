// A FIFO in place of a file the program reads: opening it for reading waits until a writer
// comes. The watchdog is that writer, arriving only after a deadline, so a test that would
// otherwise hang for ever fails instead.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tk::test {

// Makes a FIFO at `path`; false when it cannot.
bool make_fifo(const QString& path);

class FifoWatchdog {
  public:
    // From `deadline_ms` on, opens `fifo` for writing and closes it again, which releases any
    // reader stuck in open() with an empty read.
    explicit FifoWatchdog(const QString& fifo, int deadline_ms = 5000);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // True when the deadline passed with a reader waiting on the FIFO.
    bool had_to_release() const { return released_; }

  private:
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace tk::test
