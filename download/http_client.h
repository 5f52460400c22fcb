// One HTTP(S) GET through libcurl: http and https only (also for every redirect), TLS
// certificates verified, "User-Agent: Mozilla/5.0", cancellable. Blocking; call it from a worker
// thread.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "download/allowed_origins.h"
#include "download/http_messages.h"

namespace tk {

class ProxyRouter;

// What is known about the response once its headers have arrived (after all redirects).
struct HttpHead {
    long status = 0;
    QString final_address;
    QString content_type;              // as sent, e.g. "audio/mpeg" or "text/html; charset=utf-8"
    std::int64_t content_length = -1;  // -1 when the server did not say
    // Headers a resumed or repeated request depends on, as sent; empty when absent.
    QString etag;
    QString last_modified;
    QString content_range;     // "bytes 100-999/1000" in a 206
    QString content_encoding;  // "gzip" and the like: the body's bytes are not the file's
    QString retry_after;       // seconds or an HTTP date, in a 429 or 503
    QString accept_ranges;     // "bytes" when the server takes "Range: bytes=N-"
    // The body's end was marked only by the connection closing (no length, not chunked, HTTP/1):
    // a cut there looks like a whole body.
    bool ends_by_close = false;
    // Where a redirect that was not followed points, made absolute; empty for none.
    QString redirect_address;
};

struct HttpRequest {
    QString address;
    long timeout_ms = 0;  // whole transfer; 0 = no limit
    long connect_timeout_ms = 15000;
    long low_speed_limit = 0;         // abort when slower than this many bytes/s ...
    long low_speed_time_s = 0;        // ... for this many seconds; 0 = off
    std::int64_t max_body_bytes = 0;  // abort with an error past this size; 0 = no limit
    // Ask for the body from this byte on ("Range: bytes=N-"); 0 asks for all of it. Such a
    // request is sent without Accept-Encoding, since a range counts the file's own bytes.
    std::int64_t range_from = 0;
    // Sent as If-Range with a range: the ETag or Last-Modified of the first response, so a
    // changed file comes whole (200) instead of as a piece of something else.
    QString if_range;
    // A PEM file of the only certificate authorities to trust, in place of the system's. Only
    // tests set it, to show that certificates are checked at all.
    QString ca_file;
    // For an address a web page named: the address and every redirect must be one of these,
    // each redirect checked before it is asked (libcurl does not follow them on its own then).
    // Without it, redirects are followed as usual (and never from https to http).
    std::optional<AllowedOrigins> only_origins;
    // Which ways lead to the server; nullptr for the run's own (ProxyRouter::of_this_run()).
    ProxyRouter* proxy_router = nullptr;

    // Body data of a successful (2xx) response, piece by piece. To stop the transfer it throws
    // MediaError, whose sentence becomes the result's error (HttpFailure::Receiver). Bodies of
    // error responses are not delivered.
    std::function<void(const HttpHead& head, std::string_view chunk)> on_data;
    // Received bytes so far and the size the server announced (0 when unknown), called often.
    // Either of these stops the transfer by throwing: a MediaError becomes the result (as for
    // on_data), anything else is thrown again by http_get once libcurl has let go.
    std::function<void(std::int64_t received, std::int64_t total)> on_progress;
    // Checked often while the transfer runs; once it is requested the transfer stops and
    // http_get ends by throw_cancelled().
    std::stop_token cancel;
};

// Why a transfer did not bring the whole body, so a caller can tell a passing fault from a
// lasting one.
enum class HttpFailure {
    None,         // the whole body arrived and the status was 2xx
    Receiver,     // stopped by a MediaError from on_data or on_progress; `error` is its sentence
    TooLarge,     // the body would pass max_body_bytes
    Interrupted,  // cut, reset, stalled, timed out or shorter than announced: may pass
    ServerBusy,   // 5xx or 429: may pass, after `head.retry_after` when the server gave one
    Unreachable,  // no connection or no such server name
    Final,        // anything else (4xx, certificates, schemes, limits): asking again is useless
};

struct HttpResult {
    HttpFailure failure = HttpFailure::Final;
    HttpHead head;  // filled as far as the transfer got
    // A plain sentence naming the address; empty when the body arrived.
    QString error;

    bool ok() const { return failure == HttpFailure::None; }
};

HttpResult http_get(const HttpRequest& request);

// A web page is read into memory up to this size: a track page, or a page the media download
// meets in place of audio (which then fails like any other failed fetch).
inline constexpr std::int64_t MAX_PAGE_BYTES = 8 * 1024 * 1024;

// Convenience for small documents: the whole body, up to `max_bytes` (a TooLarge failure past
// it; the body is empty on any failure). `timeout_ms` bounds everything, connecting included.
struct HttpText {
    HttpResult result;
    QByteArray body;
};
HttpText http_get_body(const QString& address, long timeout_ms, std::int64_t max_bytes,
                       std::stop_token cancel = {},
                       std::optional<AllowedOrigins> only_origins = std::nullopt);

// True when the same request may well succeed a little later.
bool may_pass(HttpFailure failure);

}  // namespace tk
