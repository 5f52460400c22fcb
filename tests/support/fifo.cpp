#include "tests/support/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <chrono>

namespace tk::test {

bool make_fifo(const QString& path) {
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

FifoWatchdog::FifoWatchdog(const QString& fifo, int deadline_ms) {
    thread_ = std::thread([this, name = QFile::encodeName(fifo), deadline_ms] {
        std::unique_lock lock(mutex_);
        auto wait = std::chrono::milliseconds(deadline_ms);
        // Past the deadline every later reader is released too, so the test ends.
        while (!stop_.wait_for(lock, wait, [this] { return stopping_; })) {
            // Without a reader waiting, a non-blocking open for writing fails (ENXIO).
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                released_ = true;
                ::close(fd);
            }
            wait = std::chrono::milliseconds(20);
        }
    });
}

FifoWatchdog::~FifoWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
}

}  // namespace tk::test
