#include "download/http_client.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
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

constexpr long MAX_REDIRECTS = 10;

CURLcode ensure_curl_initialised() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

bool starts_secure(const QString& url) {
    return QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool is_http_scheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Addresses in messages: readable, and never with a password in them.
QString shown(const QString& url) {
    const QUrl parsed(url);
    return parsed.isValid() ? parsed.toDisplayString() : url;
}

QString seconds_text(long ms) {
    if (ms % 1000 == 0)
        return ms == 1000 ? QStringLiteral("1 second")
                          : QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 seconds").arg(ms / 1000.0);
}

QString http_status_error(long status, const QString& reason, const QString& url) {
    const QString code = reason.isEmpty() ? QString::number(status)
                                          : QStringLiteral("%1 (%2)").arg(status).arg(reason);
    return QStringLiteral("The server answered HTTP %1 for %2.").arg(code, shown(url));
}

QString certificate_problem(const QString& detail) {
    const QString problem = certificate_problem_in(detail);
    return problem.isEmpty() ? QStringLiteral("its certificate could not be verified") : problem;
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
    bool status_error = false;
    bool too_large = false;
    bool stopped = false;     // by the cancel request
    QString receiver_reason;  // on_data stopped the transfer, and why
    QString callback_error;
    QString proxy;  // the proxy set from the user's Internet settings; empty when none
    std::int64_t delivered = 0;
    std::int64_t reported_now = -1;
    std::int64_t reported_total = -1;

    bool cancel_requested() const { return request.cancel.stop_requested(); }

    void read_head() {
        long status = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            head.status = status;
        char* url = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            head.final_url = QString::fromUtf8(url);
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
            head.redirect_url = QString::fromUtf8(redirect);
    }

    bool successful_status() const { return head.status >= 200 && head.status < 300; }

    void report_progress(std::int64_t now, std::int64_t total) {
        if (!request.on_progress || (now == reported_now && total == reported_total)) return;
        reported_now = now;
        reported_total = total;
        request.on_progress(now, total);
    }
};

// Keeps the reason phrase of each status line ("HTTP/1.1 404 Not Found") and the headers a
// caller may resume or wait by; each status line starts afresh, so the last response's count.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        t.reason = QString::fromLatin1(line.split(' ').mid(2).join(' '));
        for (QString* kept : {&t.head.etag, &t.head.last_modified, &t.head.content_range,
                              &t.head.content_encoding, &t.head.retry_after, &t.head.accept_ranges})
            kept->clear();
        t.chunked = false;
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return bytes;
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
    return bytes;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!t.head_known) {
        t.read_head();
        t.head_known = true;
    }
    if (!t.successful_status()) {
        // The body of an error page is of no use to the caller; stop reading it.
        t.status_error = true;
        return CURL_WRITEFUNC_ERROR;
    }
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
    try {
        if (t.request.on_data) t.request.on_data(t.head, std::string_view(data, bytes));
    } catch (const MediaError& e) {
        t.receiver_reason = e.message();
        return CURL_WRITEFUNC_ERROR;
    } catch (const std::exception& e) {
        t.callback_error = QString::fromUtf8(e.what());
        return CURL_WRITEFUNC_ERROR;
    }
    t.delivered += static_cast<std::int64_t>(bytes);
    return bytes;
}

int on_xferinfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancel_requested()) {
        t.stopped = true;
        return 1;
    }
    // Counters of redirect and error responses would only confuse a progress bar.
    if (t.head_known && t.successful_status()) {
        try {
            t.report_progress(dlnow, dltotal);
        } catch (const std::exception& e) {
            t.callback_error = QString::fromUtf8(e.what());
            return 1;
        }
    }
    return 0;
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

CURLcode configure(CURL* easy, const QByteArray& url, const HttpRequest& request,
                   Transfer& transfer, char* error_buffer, curl_slist* headers) {
    Options o{easy};
    o.set(CURLOPT_ERRORBUFFER, error_buffer);
    o.set(CURLOPT_URL, url.constData());
    o.set(CURLOPT_HTTPGET, 1L);
    o.set(CURLOPT_USERAGENT, "Mozilla/5.0");
    // Redirects of an address a page named are followed by follow_checked(), one hop at a time.
    o.set(CURLOPT_FOLLOWLOCATION, request.only_origins ? 0L : 1L);
    o.set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // What started secure stays secure: a redirect from https to http would hand the rest of
    // the exchange, and what it brings, to anyone on the way.
    const bool secure = starts_secure(request.url);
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

bool refused(long os_error) {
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

QString describe_timeout(CURL* easy, const Transfer& t, const QString& url, const char* detail) {
    const HttpRequest& r = t.request;
    if (std::strstr(detail, "too slow"))
        return QStringLiteral("The transfer from %1 became too slow and was stopped.")
            .arg(shown(url));
    if (!connected(easy)) {
        long limit = r.connect_timeout_ms;
        if (r.timeout_ms > 0 && (limit <= 0 || r.timeout_ms < limit)) limit = r.timeout_ms;
        return QStringLiteral("Could not connect to %1 within %2.")
            .arg(host_of(url), seconds_text(limit));
    }
    if (t.head_known)
        return QStringLiteral("The transfer from %1 did not finish within %2.")
            .arg(shown(url), seconds_text(r.timeout_ms));
    return QStringLiteral("The server did not answer within %1: %2")
        .arg(seconds_text(r.timeout_ms), shown(url));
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
QString proxy_of(const Transfer& t, const QString& url) {
    if (!t.proxy.isEmpty()) return host_of(t.proxy);
    return proxy_variable_for(QUrl(url).scheme(), env_value);
}

// The proxy a transfer went through, as "host:port"; empty when it went to the server itself
// (no proxy, or no_proxy). libcurl does not say before 8.7, so the port it connected to is
// compared with the proxy's (libcurl's default 1080 when the proxy names none).
QString proxy_in_the_way(CURL* easy, const Transfer& t, const QString& url) {
    const QString proxy = proxy_of(t, url);
    long port = 0;
    if (proxy.isEmpty() || curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port) != CURLE_OK ||
        port <= 0)
        return {};
    const qsizetype colon = proxy.lastIndexOf(QLatin1Char(':'));
    const bool names_port = colon > 0 && !proxy.endsWith(QLatin1Char(']'));
    return port == (names_port ? proxy.mid(colon + 1).toLong() : 1080L) ? proxy : QString();
}

QString proxy_refused(const QString& proxy, const QString& url, const QString& status) {
    return QStringLiteral("The proxy server %1 refused to connect to %2 (it answered %3).")
        .arg(proxy, host_of(url), status);
}

QString not_http(const QString& proxy, const QString& url) {
    return proxy.isEmpty()
               ? QStringLiteral("The server %1 did not answer in HTTP.").arg(host_of(url))
               : QStringLiteral("The proxy server %1 did not answer in HTTP.").arg(proxy);
}

// The proxy when the transfer failed there, before the server was reached: for http every
// answer comes from the proxy; for https, until the tunnel stands.
QString failing_proxy(CURL* easy, const Transfer& t, const QString& url) {
    const QString proxy = proxy_in_the_way(easy, t, url);
    long tunnel = 0;
    if (!proxy.isEmpty() && starts_secure(url) &&
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel) == CURLE_OK && tunnel == 200)
        return {};
    return proxy;
}

// A refusal in an HTTP status: a 407 through a proxy is the proxy's own, though libcurl reports
// it as the answer to a plain-http request.
QString status_error(CURL* easy, const Transfer& t) {
    const QString& url = t.head.final_url;
    if (t.head.status == 407)
        if (const QString proxy = proxy_in_the_way(easy, t, url); !proxy.isEmpty())
            return proxy_refused(proxy, url, QStringLiteral("407"));
    return http_status_error(t.head.status, t.reason, url);
}

// A plain sentence for a failure at the proxy, naming it; empty for any other failure.
QString describe_proxy_failure(CURLcode code, CURL* easy, const Transfer& t, const QString& url,
                               const char* detail) {
    const QString text = QString::fromUtf8(detail);
    const QRegularExpression tunnel(QStringLiteral("CONNECT tunnel failed, response (\\d+)"));
    if (const QRegularExpressionMatch refused = tunnel.match(text); refused.hasMatch())
        return proxy_refused(proxy_of(t, url), url, refused.captured(1));
    if (code == CURLE_COULDNT_RESOLVE_PROXY) {
        const QRegularExpression name(QStringLiteral("resolve proxy: (\\S+)"));
        const QRegularExpressionMatch found = name.match(text);
        return QStringLiteral("Could not find the proxy server %1.")
            .arg(found.hasMatch() ? found.captured(1) : proxy_of(t, url));
    }
    if (code == CURLE_COULDNT_CONNECT) {
        // libcurl names the host it could not reach: the proxy's when one was in the way.
        const QRegularExpression target(QStringLiteral("Failed to connect to (\\S+) port (\\d+)"));
        const QRegularExpressionMatch tried = target.match(text);
        const QUrl parsed(url);
        if (!tried.hasMatch() ||
            (tried.captured(1) == parsed.host() &&
             tried.captured(2).toInt() == parsed.port(starts_secure(url) ? 443 : 80)))
            return {};
        const QString proxy = QStringLiteral("%1:%2").arg(tried.captured(1), tried.captured(2));
        return refused(connect_os_error(easy))
                   ? QStringLiteral(
                         "Could not connect to the proxy server %1 (connection refused).")
                         .arg(proxy)
                   : QStringLiteral("Could not connect to the proxy server %1.").arg(proxy);
    }
    return {};
}

// A plain sentence for a failed transfer, naming the address it concerns.
QString describe_failure(CURLcode code, CURL* easy, const Transfer& t, const char* detail) {
    const QString requested = t.request.url;
    const QString url = t.head.final_url.isEmpty() ? requested : t.head.final_url;
    if (const QString at_proxy = describe_proxy_failure(code, easy, t, url, detail);
        !at_proxy.isEmpty())
        return at_proxy;
    // libcurl blames the server (or nobody) for what a proxy did.
    if (const QString proxy = failing_proxy(easy, t, url); !proxy.isEmpty()) {
        switch (code) {
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_BAD_FUNCTION_ARGUMENT:  // libcurl's word for a CONNECT answer not in HTTP
                return not_http(proxy, url);
            case CURLE_GOT_NOTHING:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_PARTIAL_FILE:
                if (!t.head_known)
                    return QStringLiteral(
                               "The proxy server %1 closed the connection without answering.")
                        .arg(proxy);
                break;
            default:
                break;
        }
    }
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            if (starts_secure(requested) && is_http_scheme(QUrl(url)) && !starts_secure(url))
                return QStringLiteral(
                           "The secure address redirected to an insecure one, which is not "
                           "followed: %1")
                    .arg(shown(url));
            if (!is_http_scheme(QUrl(url)))
                return QStringLiteral("Redirected to an address that is not http or https: %1")
                    .arg(shown(url));
            // The address was checked before it was asked: what libcurl could not take is the
            // answer (HTTP/0.9, or no HTTP at all).
            if (code == CURLE_UNSUPPORTED_PROTOCOL) return not_http({}, url);
            return QStringLiteral("The address is not valid: %1").arg(shown(url));
        case CURLE_WEIRD_SERVER_REPLY:
            return not_http({}, url);
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral(
                       "Could not find the server %1. Check the address and the internet "
                       "connection.")
                .arg(host_of(url));
        case CURLE_COULDNT_CONNECT:
            if (refused(connect_os_error(easy)))
                return QStringLiteral("Could not connect to %1 (connection refused).")
                    .arg(host_of(url));
            return QStringLiteral("Could not connect to %1.").arg(host_of(url));
        case CURLE_OPERATION_TIMEDOUT:
            return describe_timeout(easy, t, url, detail);
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
            return QStringLiteral(
                       "The connection to %1 was closed before the transfer was complete.")
                .arg(host_of(url));
        case CURLE_GOT_NOTHING:
            return QStringLiteral("The server %1 closed the connection without answering.")
                .arg(host_of(url));
        case CURLE_SEND_ERROR:
            return QStringLiteral("The connection to %1 broke while sending the request.")
                .arg(host_of(url));
        case CURLE_TOO_MANY_REDIRECTS:
            return QStringLiteral("The address redirected more than %1 times: %2")
                .arg(MAX_REDIRECTS)
                .arg(shown(requested));
        case CURLE_PEER_FAILED_VERIFICATION:
            return QStringLiteral("The secure connection to %1 cannot be trusted: %2.")
                .arg(host_of(url), certificate_problem(QString::fromUtf8(detail)));
        case CURLE_SSL_CONNECT_ERROR:
            // Schannel reports most certificate faults (expired, revoked) this way.
            if (const QString problem = certificate_problem_in(QString::fromUtf8(detail));
                !problem.isEmpty())
                return QStringLiteral("The secure connection to %1 cannot be trusted: %2.")
                    .arg(host_of(url), problem);
            return QStringLiteral("A secure connection to %1 could not be established.")
                .arg(host_of(url));
        case CURLE_SSL_CACERT_BADFILE:
            return QStringLiteral(
                       "The list of trusted certificate authorities could not be read, so the "
                       "secure connection to %1 cannot be checked.")
                .arg(host_of(url));
        case CURLE_BAD_CONTENT_ENCODING:
            return QStringLiteral("The data from %1 could not be decoded.").arg(shown(url));
        case CURLE_OUT_OF_MEMORY:
            return QStringLiteral("There was not enough memory to download %1.").arg(shown(url));
        default:
            break;
    }
    // libcurl quotes a proxy setting it cannot use whole, password and all: its own text is
    // shown only when it speaks of no proxy.
    const QString text = QString::fromUtf8(detail);
    const QString reason =
        !text.isEmpty() && !text.contains(QLatin1String("proxy"), Qt::CaseInsensitive)
            ? text
            : QString::fromUtf8(curl_easy_strerror(code));
    return QStringLiteral("The download of %1 failed: %2.").arg(shown(url), reason);
}

}  // namespace

QString certificate_problem_in(const QString& detail) {
    const QString d = detail.toLower();
    const auto has = [&d](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&d](const char* word) { return d.contains(QLatin1String(word)); });
    };
    // Checked before "expired" and "revoked", which Windows' revocation sentences do not hold
    // but whose status names might one day.
    if (has({"revocation"}))
        return QStringLiteral("whether its certificate was revoked could not be checked");
    if (has({"revoked"})) return QStringLiteral("its certificate has been revoked");
    if (has({"expired", "not_time_valid", "not time valid"}))
        return QStringLiteral("its certificate has expired");
    if (has({"not yet valid"})) return QStringLiteral("its certificate is not valid yet");
    if (has({"self signed", "self-signed"}))
        return QStringLiteral("its certificate is self-signed");
    if (has({"subject name", "does not match", "alternative certificate", "wrong_principal",
             "cn_no_match", "name verification failed", "failed to match",
             "principal name is incorrect"}))
        return QStringLiteral("its certificate belongs to a different address");
    if (has({"issuer", "unknown ca", "untrusted_root", "untrustedroot", "partial_chain",
             "not trusted"}))
        return QStringLiteral("its certificate was not issued by a trusted authority");
    return {};
}

namespace {

HttpResult get_by_routes(const HttpRequest& request);
HttpResult get_via(const HttpRequest& request, const QString& proxy, bool& unreachable);

// One request to one address, redirects followed by libcurl unless the request says otherwise.
HttpResult get_once(const HttpRequest& request) {
    HttpResult result;
    const QUrl url(request.url);
    if (!is_http_scheme(url)) {
        result.error =
            QStringLiteral("Only http and https addresses can be downloaded: %1").arg(request.url);
        return result;
    }
    if (!url.isValid() || url.host().isEmpty()) {
        result.error = QStringLiteral("The address is not valid: %1").arg(request.url);
        return result;
    }
    if (request.cancel.stop_requested()) {
        result.failure = HttpFailure::Cancelled;
        return result;
    }
    if (const QString proxy = unreadable_proxy_variable(url.scheme(), env_value);
        !proxy.isEmpty()) {
        result.error = proxy;
        return result;
    }
    if (ensure_curl_initialised() != CURLE_OK) {
        result.error = QStringLiteral("The network library could not be started.");
        return result;
    }
    return get_by_routes(request);
}

// The request by each way to its server in turn, while the last one tried could not be reached.
// The time spent finding the ways counts against the request's own limit.
HttpResult get_by_routes(const HttpRequest& request) {
    QElapsedTimer elapsed;
    elapsed.start();
    const QUrl url(request.url);
    ProxyRouter& router = request.proxy_router ? *request.proxy_router : ProxyRouter::of_this_run();
    const long wait_ms = request.timeout_ms > 0
                             ? std::min(AUTO_PROXY_WAIT_MS, request.timeout_ms / 2)
                             : AUTO_PROXY_WAIT_MS;
    const ProxyRoutes routes = router.routes_for(url, wait_ms, request.cancel);
    HttpResult result;
    if (routes.cancelled) {
        result.failure = HttpFailure::Cancelled;
        return result;
    }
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
        router.could_not_reach(url, routes.proxies[i]);
    }
}

// One request through `proxy` ("" for none of our own). `unreachable` tells that it failed
// before anything came back from the way it took: the proxy, or for none the server itself,
// could not be found or connected to.
HttpResult get_via(const HttpRequest& request, const QString& proxy, bool& unreachable) {
    HttpResult result;
    const QUrl url(request.url);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) {
        result.error = QStringLiteral("The network library could not be started.");
        return result;
    }

    Transfer transfer(request, easy.get());
    transfer.proxy = proxy;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const QByteArray encoded = url.toEncoded();
    const HeaderList headers = range_headers(request);
    if (request.range_from > 0 && !headers) {
        result.error =
            QStringLiteral("There was not enough memory to download %1.").arg(shown(request.url));
        return result;
    }
    if (const CURLcode setup =
            configure(easy.get(), encoded, request, transfer, error_buffer, headers.get());
        setup != CURLE_OK) {
        result.error = QStringLiteral("The download of %1 could not be set up: %2.")
                           .arg(shown(request.url), QString::fromUtf8(curl_easy_strerror(setup)));
        return result;
    }

    const CURLcode code = perform(easy.get(), transfer);
    transfer.read_head();
    result.head = transfer.head;

    if (transfer.stopped) {
        result.failure = HttpFailure::Cancelled;
    } else if (!transfer.receiver_reason.isEmpty()) {
        result.failure = HttpFailure::Receiver;
        result.error = transfer.receiver_reason;
    } else if (!transfer.callback_error.isEmpty()) {
        result.error = QStringLiteral("The download of %1 failed: %2")
                           .arg(shown(transfer.head.final_url), transfer.callback_error);
    } else if (transfer.too_large) {
        result.failure = HttpFailure::TooLarge;
        result.error =
            QStringLiteral("The download from %1 is larger than the limit of %2 bytes.")
                .arg(shown(transfer.head.final_url), QString::number(request.max_body_bytes));
    } else if ((code == CURLE_OK || transfer.status_error) && !transfer.successful_status()) {
        result.failure = status_failure_kind(transfer.head.status);
        result.error = status_error(easy.get(), transfer);
    } else if (code == CURLE_OK) {
        result.failure = HttpFailure::None;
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
        result.failure = failure_kind(code);
        // A proxy that refuses the way will refuse it again.
        if (std::strstr(error_buffer, "CONNECT tunnel failed")) result.failure = HttpFailure::Final;
        result.error = describe_failure(code, easy.get(), transfer, error_buffer);
    }
    return result;
}

HttpResult refused(const QString& address, const QString& redirected_from) {
    HttpResult result;
    result.head.final_url = address;
    result.error =
        redirected_from.isEmpty()
            ? QStringLiteral("%1 is not an address of the service, so it was not asked for.")
                  .arg(shown(address))
            : QStringLiteral(
                  "%1 redirected to %2, which is not an address of the service, so it was not "
                  "followed.")
                  .arg(shown(redirected_from), shown(address));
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
        const QUrl url(hop.url);
        if (!origins.allows(url)) return refused(hop.url, previous);
        if (request.timeout_ms > 0)
            hop.timeout_ms = std::max(1L, request.timeout_ms - long(elapsed.elapsed()));
        HttpResult result = get_once(hop);
        const QString next = result.head.redirect_url;
        const bool redirect = result.head.status >= 300 && result.head.status < 400;
        if (result.ok() || result.failure == HttpFailure::Cancelled || !redirect || next.isEmpty())
            return result;
        if (hops == MAX_REDIRECTS) {
            result.error = QStringLiteral("The address redirected more than %1 times: %2")
                               .arg(MAX_REDIRECTS)
                               .arg(shown(request.url));
            return result;
        }
        if (starts_secure(hop.url) && !starts_secure(next)) {
            result.error = QStringLiteral(
                               "The secure address redirected to an insecure one, which is not "
                               "followed: %1")
                               .arg(shown(next));
            return result;
        }
        previous = url.toString();
        hop.url = QUrl(next).toString(QUrl::FullyEncoded);
    }
}

}  // namespace

HttpResult http_get(const HttpRequest& request) {
    return request.only_origins ? follow_checked(request) : get_once(request);
}

HttpText http_get_body(const QString& url, long timeout_ms, std::int64_t max_bytes,
                       std::stop_token cancel, std::optional<AllowedOrigins> only_origins) {
    HttpText text;
    HttpRequest request;
    request.url = url;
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

QString host_of(const QString& url) {
    const QUrl parsed(url);
    if (parsed.host().isEmpty()) return shown(url);
    return parsed.port() == -1
               ? parsed.host()
               : QStringLiteral("%1:%2").arg(parsed.host(), QString::number(parsed.port()));
}

bool may_pass(HttpFailure failure) {
    return failure == HttpFailure::Interrupted || failure == HttpFailure::ServerBusy;
}

}  // namespace tk
