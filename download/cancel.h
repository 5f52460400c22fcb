// A download's cancel request is a std::stop_token, named `cancel` wherever it is passed. These
// are the waits it ends.
#pragma once

#include <QtGlobal>
#include <stop_token>

namespace tk {

// How often a wait that cannot be woken looks at the cancel request (a process's waitFor...
// calls, libcurl's poll): often enough for a window that is closing.
inline constexpr int CANCEL_POLL_MS = 50;

// Waits `ms`, woken at once by a cancel; false when the cancel was requested, before or during
// the wait. A token without a stop source (the default) only waits.
bool wait_unless_cancelled(qint64 ms, const std::stop_token& cancel);

}  // namespace tk
