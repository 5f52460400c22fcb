// One HTTP(S) GET through libcurl: http and https only (also for every redirect), TLS
// certificates verified, "User-Agent: Mozilla/5.0", cancellable. Blocking; call it from a worker
// thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tk {

// What is known about the response once its headers have arrived (after all redirects).
struct HttpHead {
    long status = 0;
    QString final_url;
    QString content_type;              // as sent, e.g. "audio/mpeg" or "text/html; charset=utf-8"
    std::int64_t content_length = -1;  // -1 when the server did not say
};

struct HttpRequest {
    QString url;
    long timeout_ms = 0;  // whole transfer; 0 = no limit
    long connect_timeout_ms = 15000;
    long low_speed_limit = 0;         // abort when slower than this many bytes/s ...
    long low_speed_time_s = 0;        // ... for this many seconds; 0 = off
    std::int64_t max_body_bytes = 0;  // abort with an error past this size; 0 = no limit
    // A PEM file of the only certificate authorities to trust, in place of the system's. Only
    // tests set it, to show that certificates are checked at all.
    QString ca_file;

    // Body data of a successful (2xx) response, piece by piece; return false to stop the
    // transfer (the result then says cancelled). Bodies of error responses are not delivered.
    std::function<bool(const HttpHead& head, std::string_view chunk)> on_data;
    // Received bytes so far and the size the server announced (0 when unknown), called often.
    std::function<void(std::int64_t received, std::int64_t total)> on_progress;
    // Checked often while the transfer runs; when it becomes true the transfer stops.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResult {
    bool ok = false;         // the whole body arrived and the status was 2xx
    bool cancelled = false;  // stopped by `cancel` or by on_data returning false
    HttpHead head;           // filled as far as the transfer got
    QString error;           // a plain sentence when !ok and !cancelled, naming the address
};

HttpResult http_get(const HttpRequest& request);

// Convenience for small documents: the whole body, up to `max_bytes` (an error past it; the body
// is empty on any failure). `timeout_ms` bounds everything, connecting included.
struct HttpText {
    HttpResult result;
    QByteArray body;
};
HttpText http_get_body(const QString& url, long timeout_ms, std::int64_t max_bytes,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace tk
