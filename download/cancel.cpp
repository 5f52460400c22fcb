#include "download/cancel.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tk {

bool wait_unless_cancelled(qint64 ms, const std::stop_token& cancel) {
    // Nothing else notifies this condition: only the stop request (or the time) ends the wait.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, cancel, std::chrono::milliseconds(ms), [] { return false; });
    return !cancel.stop_requested();
}

}  // namespace tk
