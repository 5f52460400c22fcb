// The diagnostic log, written only when the program cannot start, and the native error box.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>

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

// The failure report, one line per item: the stages the failure passed through, outermost first,
// then its kind and message.
QStringList failure_report(std::exception_ptr failure);

// The failure's own message: the innermost exception's text.
QString failure_message(std::exception_ptr failure);
