#include "download/http_client.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "download/cancel.h"
#include "download/media_error.h"
#include "download/proxy_choice.h"
#include "download/proxy_routes.h"
#include "platform/platform.h"

#ifndef CURL_WRITEFUNC_ERROR
#define CURL_WRITEFUNC_ERROR 0xFFFFFFFF  // any value other than the size is an error before 7.87
#endif

namespace tk {
namespace {

CURLcode ensure_curl_initialised() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

// Everything one transfer's callbacks need.
struct Transfer {
    Transfer(const HttpRequest& request_, CURL* easy_) : request(request_), easy(easy_) {}

    const HttpRequest& request;
    CURL* easy;
    HttpHead head;
    QString reason;  // the phrase of the last status line, e.g. "Not Found"; HTTP/2 sends none
    bool head_known = false;  // set with the first body data of the final response
    bool chunked = false;     // the last response came in chunks, which mark their own end
    QStringList lengths;      // every Content-Length value of the last response, as sent
    QString framing_fault;    // the last response's framing disagrees with itself, and how
    bool status_error = false;
    bool too_large = false;
    bool stopped = false;     // by the cancel request
    QString receiver_reason;  // on_data stopped the transfer, and why
    // Anything else a callback threw, for get_once to throw again once libcurl has returned.
    std::exception_ptr thrown;
    QString proxy;  // the proxy set from the user's Internet settings; empty when none
    std::int64_t delivered = 0;
    std::int64_t reported_now = -1;
    std::int64_t reported_total = -1;

    bool cancel_requested() const { return request.cancel.stop_requested(); }

    void read_head() {
        long status = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            head.status = status;
        char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            head.final_address = QString::fromUtf8(effective);
        char* type = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            head.content_type = QString::fromUtf8(type);
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            head.content_length = length;
        long version = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
        head.ends_by_close = head.content_length < 0 && !chunked &&
                             (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1);
        char* redirect = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
            head.redirect_address = QString::fromUtf8(redirect);
    }

    bool successful_status() const { return head.status >= 200 && head.status < 300; }

    void report_progress(std::int64_t now, std::int64_t total) {
        if (!request.on_progress || (now == reported_now && total == reported_total)) return;
        reported_now = now;
        reported_total = total;
        request.on_progress(now, total);
    }
};

// Every libcurl callback does its work through this: no exception may cross the C library.
// What the work throws is kept, a MediaError's sentence for the result and anything else to be
// thrown again once the transfer returns, and the callback answers `stop`, which ends it.
template <typename Answer, typename Work>
Answer guarded(Transfer& t, Answer stop, Work&& work) noexcept {
    try {
        return work();
    } catch (const MediaError& e) {
        t.receiver_reason = e.message();
    } catch (...) {
        t.thrown = std::current_exception();
    }
    return stop;
}

// Keeps the reason phrase of each status line ("HTTP/1.1 404 Not Found") and the headers a
// caller may resume or wait by; each status line starts afresh, so the last response's count.
void take_header(Transfer& t, const QByteArray& line) {
    if (line.startsWith("HTTP/")) {
        t.reason = QString::fromLatin1(line.split(' ').mid(2).join(' '));
        for (QString* kept : {&t.head.etag, &t.head.last_modified, &t.head.content_range,
                              &t.head.content_encoding, &t.head.retry_after, &t.head.accept_ranges})
            kept->clear();
        t.chunked = false;
        t.lengths.clear();
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
    if (name == "etag")
        t.head.etag = value;
    else if (name == "last-modified")
        t.head.last_modified = value;
    else if (name == "content-range")
        t.head.content_range = value;
    else if (name == "content-encoding")
        t.head.content_encoding = value;
    else if (name == "retry-after")
        t.head.retry_after = value;
    else if (name == "accept-ranges")
        t.head.accept_ranges = value;
    else if (name == "transfer-encoding")
        t.chunked = value.contains(QLatin1String("chunked"), Qt::CaseInsensitive);
    else if (name == "content-length")
        for (const QString& length : value.split(QLatin1Char(','))) t.lengths << length.trimmed();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    return guarded(t, std::size_t(CURL_WRITEFUNC_ERROR), [&] {
        take_header(t, QByteArray(data, static_cast<qsizetype>(bytes)).trimmed());
        return bytes;
    });
}

// RFC 9112, 6.3: a length given together with chunks, or lengths that differ, leave the body's
// end unknown (libcurl would go by one of them), so such a response is refused whole.
QString framing_fault_of(const Transfer& t, const QString& address) {
    if (t.lengths.isEmpty()) return {};
    if (t.chunked) return length_with_chunks_message(address);
    if (t.lengths.count(t.lengths.first()) != t.lengths.size()) return two_lengths_message(address);
    return {};
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    return guarded(t, std::size_t(CURL_WRITEFUNC_ERROR), [&]() -> std::size_t {
        if (!t.head_known) {
            t.read_head();
            t.head_known = true;
            if (t.successful_status()) t.framing_fault = framing_fault_of(t, t.head.final_address);
        }
        if (!t.successful_status()) {
            // The body of an error page is of no use to the caller; stop reading it.
            t.status_error = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!t.framing_fault.isEmpty()) return CURL_WRITEFUNC_ERROR;
        if (t.cancel_requested()) {
            t.stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        const std::int64_t max = t.request.max_body_bytes;
        if (max > 0 &&
            (t.head.content_length > max || t.delivered + static_cast<std::int64_t>(bytes) > max)) {
            t.too_large = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (t.request.on_data) t.request.on_data(t.head, std::string_view(data, bytes));
        t.delivered += static_cast<std::int64_t>(bytes);
        return bytes;
    });
}

int on_xferinfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    return guarded(t, 1, [&] {
        if (t.cancel_requested()) {
            t.stopped = true;
            return 1;
        }
        // Counters of redirect and error responses would only confuse a progress bar.
        if (t.head_known && t.successful_status()) t.report_progress(dlnow, dltotal);
        return 0;
    });
}

// Collects the first failing curl_easy_setopt, so one check after all of them suffices.
struct Options {
    CURL* easy;
    CURLcode failed = CURLE_OK;
    CURLoption failed_option{};

    template <typename T>
    void set(CURLoption option, T value) {
        if (failed != CURLE_OK) return;
        failed = curl_easy_setopt(easy, option, value);
        if (failed != CURLE_OK) failed_option = option;
    }
};

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request's own headers: a range, and what keeps it to the same file.
HeaderList range_headers(const HttpRequest& request) {
    HeaderList list(nullptr, &curl_slist_free_all);
    if (request.range_from <= 0) return list;
    const QByteArray range = "Range: bytes=" + QByteArray::number(request.range_from) + '-';
    curl_slist* head = curl_slist_append(nullptr, range.constData());
    if (head && !request.if_range.isEmpty()) {
        const QByteArray if_range = "If-Range: " + request.if_range.toLatin1();
        if (curl_slist* more = curl_slist_append(head, if_range.constData())) head = more;
    }
    list.reset(head);
    return list;
}

// Whom the connection trusts and which way it goes.
void set_trust_and_proxy(Options& o, const HttpRequest& request, Transfer& transfer) {
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    QString ca_file = request.ca_file;
#ifdef TEST_CA_FILE_VARIABLE
    // Test builds of the Windows program only: Wine's Schannel checks no certificate itself, so
    // its tests hand the chain check to libcurl (and Windows' chain engine) this way.
    if (ca_file.isEmpty())
        ca_file = QString::fromStdString(env_value(TEST_CA_FILE_VARIABLE).value_or(""));
#endif
    if (!ca_file.isEmpty()) o.set(CURLOPT_CAINFO, ca_file.toLocal8Bit().constData());
#ifdef _WIN32
    // Schannel fails every download when a revocation server cannot be reached (offline lists,
    // firewalls, company proxies); a revoked certificate is still refused.
    o.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    // Chosen for the address asked for; libcurl keeps it through any redirect.
    if (!transfer.proxy.isEmpty()) o.set(CURLOPT_PROXY, transfer.proxy.toUtf8().constData());
}

CURLcode configure(CURL* easy, const QByteArray& encoded, const HttpRequest& request,
                   Transfer& transfer, char* error_buffer, curl_slist* headers) {
    Options o{easy};
    o.set(CURLOPT_ERRORBUFFER, error_buffer);
    o.set(CURLOPT_URL, encoded.constData());
    o.set(CURLOPT_HTTPGET, 1L);
    o.set(CURLOPT_USERAGENT, "Mozilla/5.0");
    // Redirects of an address a page named are followed by follow_checked(), one hop at a time.
    o.set(CURLOPT_FOLLOWLOCATION, request.only_origins ? 0L : 1L);
    o.set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // What started secure stays secure: a redirect from https to http would hand the rest of
    // the exchange, and what it brings, to anyone on the way.
    const bool secure = starts_secure(request.address);
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85.0 replaced the bitmask options
    o.set(CURLOPT_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
#else
    o.set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    o.set(CURLOPT_REDIR_PROTOCOLS,
          static_cast<long>(secure ? CURLPROTO_HTTPS : CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    set_trust_and_proxy(o, request, transfer);
    o.set(CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    o.set(CURLOPT_TIMEOUT_MS, request.timeout_ms);
    o.set(CURLOPT_LOW_SPEED_LIMIT, request.low_speed_limit);
    o.set(CURLOPT_LOW_SPEED_TIME, request.low_speed_time_s);
    // A range counts the file's own bytes, so a piece of it is asked for unencoded.
    if (request.range_from <= 0) o.set(CURLOPT_ACCEPT_ENCODING, "");
    if (headers) o.set(CURLOPT_HTTPHEADER, headers);
    o.set(CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700  // 7.87.0
    // libcurl's threaded name lookup cannot be interrupted, and ending a transfer would wait
    // for it: a cancel (a closing window) would then last as long as a slow lookup. With this
    // the lookup thread is left to finish on its own.
    o.set(CURLOPT_QUICK_EXIT, 1L);
#endif
    o.set(CURLOPT_NOPROGRESS, 0L);
    o.set(CURLOPT_XFERINFOFUNCTION, &on_xferinfo);
    o.set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    o.set(CURLOPT_HEADERFUNCTION, &on_header);
    o.set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    o.set(CURLOPT_WRITEFUNCTION, &on_write);
    o.set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    return o.failed;
}

// Runs the transfer, looking at the cancel request between short waits.
CURLcode perform(CURL* easy, Transfer& transfer) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE) code = message->data.result;
            break;
        }
        if (transfer.cancel_requested()) {
            transfer.stopped = true;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
#if LIBCURL_VERSION_NUM >= 0x074200  // curl_multi_poll arrived in 7.66.0
        // libcurl's own wait can last a second; a transfer that receives nothing still looks
        // at the cancel request this often.
        if (curl_multi_poll(multi.get(), nullptr, 0, CANCEL_POLL_MS, nullptr) != CURLM_OK) break;
#else
        if (curl_multi_wait(multi.get(), nullptr, 0, CANCEL_POLL_MS, nullptr) != CURLM_OK) break;
#endif
    }
    curl_multi_remove_handle(multi.get(), easy);
    return code;
}

long connect_os_error(CURL* easy) {
    long os_error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
    return os_error;
}

bool connection_refused(long os_error) {
#ifdef _WIN32
    return os_error == WSAECONNREFUSED;
#else
    return os_error == ECONNREFUSED;
#endif
}

bool connected(CURL* easy) {
    curl_off_t connect_time = 0;
    return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time) == CURLE_OK &&
           connect_time > 0;
}

HttpFailure failure_kind(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpFailure::Interrupted;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::Unreachable;
        default:
            return HttpFailure::Final;
    }
}

HttpFailure status_failure_kind(long status) {
    return status >= 500 || status == 429 ? HttpFailure::ServerBusy : HttpFailure::Final;
}

// The proxy a failed request went through, as "host:port".
QString proxy_of(const Transfer& t, const QString& address) {
    if (!t.proxy.isEmpty()) return host_of(t.proxy);
    return proxy_variable_for(QUrl(address).scheme(), env_value);
}

// The proxy a transfer went through, as "host:port"; empty when it went to the server itself
// (no proxy, or no_proxy). libcurl does not say before 8.7, so the port it connected to is
// compared with the proxy's (libcurl's default 1080 when the proxy names none).
QString proxy_in_the_way(CURL* easy, const Transfer& t, const QString& address) {
    const QString proxy = proxy_of(t, address);
    long port = 0;
    if (proxy.isEmpty() || curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port) != CURLE_OK ||
        port <= 0)
        return {};
    const qsizetype colon = proxy.lastIndexOf(QLatin1Char(':'));
    const bool names_port = colon > 0 && !proxy.endsWith(QLatin1Char(']'));
    return port == (names_port ? proxy.mid(colon + 1).toLong() : 1080L) ? proxy : QString();
}

// The proxy when the transfer failed there, before the server was reached: for http every
// answer comes from the proxy; for https, until the tunnel stands.
QString failing_proxy(CURL* easy, const Transfer& t, const QString& address) {
    const QString proxy = proxy_in_the_way(easy, t, address);
    long tunnel = 0;
    if (!proxy.isEmpty() && starts_secure(address) &&
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel) == CURLE_OK && tunnel == 200)
        return {};
    return proxy;
}

FailedTransfer failed_transfer(CURLcode code, CURL* easy, const Transfer& t, const char* detail) {
    FailedTransfer failure;
    failure.curl_code = code;
    failure.detail = QString::fromUtf8(detail);
    failure.requested = t.request.address;
    failure.final_address =
        t.head.final_address.isEmpty() ? t.request.address : t.head.final_address;
    failure.proxy = proxy_of(t, failure.final_address);
    failure.failed_at_proxy = failing_proxy(easy, t, failure.final_address);
    failure.connection_refused = connection_refused(connect_os_error(easy));
    failure.connected = connected(easy);
    failure.answered = t.head_known;
    failure.connect_timeout_ms = t.request.connect_timeout_ms;
    failure.timeout_ms = t.request.timeout_ms;
    return failure;
}

// What the end of a transfer means: the whole body, or which kind of failure and its sentence.
// The first cause in this order explains what follows it: a body refused by on_data or past its
// limit, or an error page, ends as a write error in libcurl's eyes.
HttpResult outcome_of(CURLcode code, CURL* easy, const Transfer& transfer, const char* detail) {
    HttpResult result;
    result.head = transfer.head;
    // An empty body is refused for its framing too.
    const QString framing_fault =
        !transfer.framing_fault.isEmpty() || code != CURLE_OK || !transfer.successful_status()
            ? transfer.framing_fault
            : framing_fault_of(transfer, transfer.head.final_address);
    if (!transfer.receiver_reason.isEmpty()) {
        result.failure = HttpFailure::Receiver;
        result.error = transfer.receiver_reason;
    } else if (!framing_fault.isEmpty()) {
        result.error = framing_fault;  // Final: the same server frames it the same way
    } else if (transfer.too_large) {
        result.failure = HttpFailure::TooLarge;
        result.error =
            body_limit_message(transfer.head.final_address, transfer.request.max_body_bytes);
    } else if ((code == CURLE_OK || transfer.status_error) && !transfer.successful_status()) {
        result.failure = status_failure_kind(transfer.head.status);
        // A 407 through a proxy is the proxy's own, though libcurl reports it as the answer to a
        // plain-http request.
        const QString proxy = transfer.head.status == 407
                                  ? proxy_in_the_way(easy, transfer, transfer.head.final_address)
                                  : QString();
        result.error = proxy.isEmpty() ? http_status_message(transfer.head.status, transfer.reason,
                                                             transfer.head.final_address)
                                       : proxy_refused_message(proxy, transfer.head.final_address,
                                                               QStringLiteral("407"));
    } else if (code == CURLE_OK) {
        result.failure = HttpFailure::None;
    } else {
        result.failure = failure_kind(code);
        // A proxy that refuses the way will refuse it again.
        if (std::strstr(detail, "CONNECT tunnel failed")) result.failure = HttpFailure::Final;
        result.error = describe_failure(failed_transfer(code, easy, transfer, detail));
    }
    return result;
}

HttpResult get_by_routes(const HttpRequest& request);
HttpResult get_via(const HttpRequest& request, const QString& proxy, bool& unreachable);

// One request to one address, redirects followed by libcurl unless the request says otherwise.
HttpResult get_once(const HttpRequest& request) {
    HttpResult result;
    const QUrl parsed(request.address);
    if (!is_http_scheme(request.address)) {
        result.error = not_http_message(request.address);
        return result;
    }
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        result.error = invalid_address_message(request.address);
        return result;
    }
    if (request.cancel.stop_requested()) throw_cancelled();
    if (const QString proxy = unreadable_proxy_variable(parsed.scheme(), env_value);
        !proxy.isEmpty()) {
        result.error = proxy;
        return result;
    }
    if (ensure_curl_initialised() != CURLE_OK) {
        result.error = network_not_started_message();
        return result;
    }
    return get_by_routes(request);
}

// The request by each way to its server in turn, while the last one tried could not be reached.
// The time spent finding the ways counts against the request's own limit.
HttpResult get_by_routes(const HttpRequest& request) {
    QElapsedTimer elapsed;
    elapsed.start();
    const QUrl parsed(request.address);
    ProxyRouter& router = request.proxy_router ? *request.proxy_router : ProxyRouter::of_this_run();
    const long wait_ms = request.timeout_ms > 0
                             ? std::min(AUTO_PROXY_WAIT_MS, request.timeout_ms / 2)
                             : AUTO_PROXY_WAIT_MS;
    const ProxyRoutes routes = router.routes_for(parsed, wait_ms, request.cancel);
    HttpResult result;
    if (routes.cancelled) throw_cancelled();
    if (!routes.problem.isEmpty()) {
        result.error = routes.problem;
        return result;
    }
    HttpRequest by_route = request;
    for (qsizetype i = 0;; ++i) {
        if (request.timeout_ms > 0)
            by_route.timeout_ms = std::max(1L, request.timeout_ms - long(elapsed.elapsed()));
        bool unreachable = false;
        result = get_via(by_route, routes.proxies[i], unreachable);
        if (!unreachable || i + 1 == routes.proxies.size()) return result;
        router.could_not_reach(parsed, routes.proxies[i]);
    }
}

// One request through `proxy` ("" for none of our own). `unreachable` tells that it failed
// before anything came back from the way it took: the proxy, or for none the server itself,
// could not be found or connected to.
HttpResult get_via(const HttpRequest& request, const QString& proxy, bool& unreachable) {
    HttpResult result;
    const QUrl parsed(request.address);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) {
        result.error = network_not_started_message();
        return result;
    }

    Transfer transfer(request, easy.get());
    transfer.proxy = proxy;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const QByteArray encoded = parsed.toEncoded();
    const HeaderList headers = range_headers(request);
    if (request.range_from > 0 && !headers) {
        result.error = out_of_memory_message(request.address);
        return result;
    }
    if (const CURLcode setup =
            configure(easy.get(), encoded, request, transfer, error_buffer, headers.get());
        setup != CURLE_OK) {
        result.error =
            setup_failed_message(request.address, QString::fromUtf8(curl_easy_strerror(setup)));
        return result;
    }

    const CURLcode code = perform(easy.get(), transfer);
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);
    if (transfer.stopped) throw_cancelled();
    transfer.read_head();
    result = outcome_of(code, easy.get(), transfer, error_buffer);
    if (result.ok()) {
        curl_off_t received = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &received);
        try {
            transfer.report_progress(received,
                                     std::max<std::int64_t>(result.head.content_length, 0));
        } catch (const std::exception&) {
            // The body is complete; a failing progress display does not undo that.
        }
    } else {
        unreachable = !transfer.head_known &&
                      (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY ||
                       code == CURLE_COULDNT_RESOLVE_HOST ||
                       (code == CURLE_OPERATION_TIMEDOUT && !connected(easy.get())));
    }
    return result;
}

HttpResult not_allowed(const QString& address, const QString& redirected_from) {
    HttpResult result;
    result.head.final_address = address;
    result.error = not_allowed_message(address, redirected_from);
    return result;
}

// The redirects of an address a page named, followed here one hop at a time: each address is
// checked before it is asked. A check in libcurl's pre-request callback would see only an IP
// address, after the connection is made (and behind a proxy only the proxy's), and libcurl's own
// protocol limits know nothing of hosts or ports.
HttpResult follow_checked(const HttpRequest& request) {
    const AllowedOrigins& origins = *request.only_origins;
    QElapsedTimer elapsed;
    elapsed.start();
    HttpRequest hop = request;
    QString previous;
    for (int hops = 0;; ++hops) {
        // What is checked is what is asked: QUrl's spelling of the address goes to libcurl.
        const QUrl parsed(hop.address);
        if (!origins.allows(parsed)) return not_allowed(hop.address, previous);
        if (request.timeout_ms > 0)
            hop.timeout_ms = std::max(1L, request.timeout_ms - long(elapsed.elapsed()));
        HttpResult result = get_once(hop);
        const QString next = result.head.redirect_address;
        const bool redirect = result.head.status >= 300 && result.head.status < 400;
        if (result.ok() || !redirect || next.isEmpty()) return result;
        if (hops == MAX_REDIRECTS) {
            result.error = too_many_redirects_message(request.address);
            return result;
        }
        if (starts_secure(hop.address) && !starts_secure(next)) {
            result.error = insecure_redirect_message(next);
            return result;
        }
        previous = parsed.toString();
        hop.address = QUrl(next).toString(QUrl::FullyEncoded);
    }
}

}  // namespace

HttpResult http_get(const HttpRequest& request) {
    return request.only_origins ? follow_checked(request) : get_once(request);
}

HttpText http_get_body(const QString& address, long timeout_ms, std::int64_t max_bytes,
                       std::stop_token cancel, std::optional<AllowedOrigins> only_origins) {
    HttpText text;
    HttpRequest request;
    request.address = address;
    request.timeout_ms = timeout_ms;
    if (timeout_ms > 0) request.connect_timeout_ms = timeout_ms;
    request.max_body_bytes = max_bytes;
    request.cancel = std::move(cancel);
    request.only_origins = std::move(only_origins);
    request.on_data = [&text, max_bytes](const HttpHead& head, std::string_view chunk) {
        // Room for an announced body (within the limit, checked before) is taken once, so a
        // large one costs its size and not the doubling of a growing buffer.
        if (text.body.isEmpty() && max_bytes > 0 && head.content_length > 0)
            text.body.reserve(static_cast<qsizetype>(head.content_length));
        text.body.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
    };
    text.result = http_get(request);
    if (!text.result.ok()) text.body.clear();  // a partial document is never mistaken for a whole
    return text;
}

bool may_pass(HttpFailure failure) {
    return failure == HttpFailure::Interrupted || failure == HttpFailure::ServerBusy;
}

}  // namespace tk
