// The sentences the HTTP client tells its failures in, each written once here and naming the
// address or server it concerns (readable, and never with a password in it). The client decides
// which one applies. Below the client: it knows nothing of a transfer but the facts it is given.
#pragma once

#include <QString>
#include <cstdint>

namespace tk {

// The most redirects one request follows; the sentence for more names it.
inline constexpr long MAX_REDIRECTS = 10;

// The host (and port, when the address names one) of `address`, for messages.
QString host_of(const QString& address);

// What is wrong with a server's certificate, as the end of "The secure connection to HOST cannot
// be trusted: ...", read from libcurl's error text: OpenSSL's wording, Schannel's status names
// with Windows' own sentences ("SEC_E_CERT_EXPIRED (0x80090328) - The received certificate has
// expired."), or the trust errors of libcurl's own chain check. Empty when it names none.
QString certificate_problem_in(const QString& detail);

// Address facts the client and its sentences both go by.
bool starts_secure(const QString& address);
bool is_http_scheme(const QString& address);

// What a transfer that libcurl ended with an error is described by.
struct FailedTransfer {
    int curl_code = 0;      // libcurl's CURLcode
    QString detail;         // libcurl's own error text; may be empty
    QString requested;      // the address asked for
    QString final_address;  // where the transfer ended, after redirects
    QString proxy;          // the proxy in the way, as "host:port"; empty for none
    // The proxy, when the failure happened there, before the server was reached; else empty.
    QString failed_at_proxy;
    bool connection_refused = false;  // the system said the connection was refused
    bool connected = false;           // a connection was made
    bool answered = false;            // the final response's headers had arrived
    long connect_timeout_ms = 0;
    long timeout_ms = 0;  // 0 = none
};
QString describe_failure(const FailedTransfer& failure);

QString http_status_message(long status, const QString& reason, const QString& address);
// The proxy `proxy` refused the way to `address`, answering `status`.
QString proxy_refused_message(const QString& proxy, const QString& address, const QString& status);
QString body_limit_message(const QString& address, std::int64_t limit);
// An answer whose end cannot be known: a length given with chunks, or two lengths that differ.
QString length_with_chunks_message(const QString& address);
QString two_lengths_message(const QString& address);
QString not_http_message(const QString& address);
QString invalid_address_message(const QString& address);
QString insecure_redirect_message(const QString& to);
QString too_many_redirects_message(const QString& requested);
// An address a page named that is not allowed: asked for, or redirected to from another.
QString not_allowed_message(const QString& address, const QString& redirected_from);
QString network_not_started_message();
QString out_of_memory_message(const QString& address);
QString setup_failed_message(const QString& address, const QString& reason);

}  // namespace tk
