// The diagnostic log, written only when the program cannot start, and the native error box.
#pragma once

#include <QString>
#include <chrono>
#include <exception>

namespace tk {

// Appends one entry for `failure` to ERROR_LOG_FILE. Never throws; a log that cannot be written
// is given up silently.
void write_error_log(const QString& title, std::exception_ptr failure);
void write_error_log(const QString& title, std::exception_ptr failure,
                     std::chrono::system_clock::time_point now);

// Native error box on Windows ("Tunekite startup error"), nothing elsewhere. Needs no Qt object,
// returns when the user has closed it, never throws.
void show_windows_error_message(const QString& message);

// Local time of `now` as "YYYY-MM-DD HH:MM:SS.ffffff"; the fraction is left out when the
// microseconds are exactly zero.
QString log_time_text(std::chrono::system_clock::time_point now);

}  // namespace tk
