/*
 * Turns the facts of a failed transfer into one English sentence. describe_failure() first asks
 * whether a proxy was to blame, then picks a sentence by libcurl's code, and falls back on
 * libcurl's own wording for codes that have none here. Finer causes are read out of libcurl's
 * error text by substring or pattern, so those branches depend on its exact wording. Failures that
 * are not libcurl errors, such as an HTTP status or a size limit, have small builders of their
 * own. Nothing is kept between calls: each sentence is made from the arguments alone.
 */
#include "download/http_messages.h"

#include <curl/curl.h>

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <initializer_list>

namespace tk {
namespace {

// Addresses in messages: readable, and never with a password in them.
QString shown(const QString& address) {
    const QUrl parsed(address);
    return parsed.isValid() ? parsed.toDisplayString() : address;
}

QString seconds_text(long ms) {
    // Whole seconds use integer division and the rest a double, so 15000 gives "15 seconds" and
    // 1500 gives "1.5 seconds". Only exactly 1000 takes the singular.
    if (ms % 1000 == 0)
        return ms == 1000 ? QStringLiteral("1 second")
                          : QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 seconds").arg(ms / 1000.0);
}

QString untrusted_message(const QString& address, const QString& problem) {
    // Both values go in with one arg() call, which fills the places in a single pass. Chained
    // calls would search the inserted text again, and an address holding "%2F" would have its "%2"
    // taken for the second place.
    return QStringLiteral("The secure connection to %1 cannot be trusted: %2.")
        .arg(host_of(address), problem);
}

QString certificate_problem(const QString& detail) {
    // For use where libcurl's code already says that verification failed: the sentence then needs
    // an ending even if the text names no known cause.
    const QString problem = certificate_problem_in(detail);
    return problem.isEmpty() ? QStringLiteral("its certificate could not be verified") : problem;
}

QString describe_timeout(const FailedTransfer& f) {
    // libcurl reports the low-speed limit with the same code as the time limits; only the text
    // tells them apart. This comes first because a slow transfer is connected too, and would
    // otherwise be blamed on timeout_ms, which may be 0.
    if (f.detail.contains(QLatin1String("too slow")))
        return QStringLiteral("The transfer from %1 became too slow and was stopped.")
            .arg(shown(f.final_address));
    if (!f.connected) {
        // The limit that ran out is the smaller of those that are set. With 15000 to connect and
        // 5000 for the whole transfer the sentence says 5 seconds; with 0 (none) for the whole
        // transfer it says 15 seconds.
        long limit = f.connect_timeout_ms;
        if (f.timeout_ms > 0 && (limit <= 0 || f.timeout_ms < limit)) limit = f.timeout_ms;
        return QStringLiteral("Could not connect to %1 within %2.")
            .arg(host_of(f.final_address), seconds_text(limit));
    }
    // With the headers in, it was the body that ran out of time; without them, the connection
    // stood but the answer had not come.
    if (f.answered)
        return QStringLiteral("The transfer from %1 did not finish within %2.")
            .arg(shown(f.final_address), seconds_text(f.timeout_ms));
    return QStringLiteral("The server did not answer within %1: %2")
        .arg(seconds_text(f.timeout_ms), shown(f.final_address));
}

// What neither a proxy nor a server should answer: bytes that are not HTTP.
QString not_http_answer_message(const QString& proxy, const QString& address) {
    return proxy.isEmpty()
               ? QStringLiteral("The server %1 did not answer in HTTP.").arg(host_of(address))
               : QStringLiteral("The proxy server %1 did not answer in HTTP.").arg(proxy);
}

// A plain sentence for a failure at the proxy, naming it; empty for any other failure.
QString describe_proxy_failure(const FailedTransfer& f) {
    // Patterns are made at each use, not kept in statics: a download thread the window let go
    // at its close may still be matching while exit() destroys statics.
    const QRegularExpression tunnel(QStringLiteral("CONNECT tunnel failed, response (\\d+)"));
    // Tested before the codes because the text holds the status the proxy gave: "CONNECT tunnel
    // failed, response 407" yields "407".
    if (const QRegularExpressionMatch answer = tunnel.match(f.detail); answer.hasMatch())
        return proxy_refused_message(f.proxy, f.final_address, answer.captured(1));
    // The name in libcurl's text is preferred; f.proxy serves when the pattern finds none.
    if (f.curl_code == CURLE_COULDNT_RESOLVE_PROXY) {
        const QRegularExpression name(QStringLiteral("resolve proxy: (\\S+)"));
        const QRegularExpressionMatch found = name.match(f.detail);
        return QStringLiteral("Could not find the proxy server %1.")
            .arg(found.hasMatch() ? found.captured(1) : f.proxy);
    }
    if (f.curl_code == CURLE_COULDNT_CONNECT) {
        // libcurl names the host it could not reach: the proxy's when one was in the way.
        const QRegularExpression target(QStringLiteral("Failed to connect to (\\S+) port (\\d+)"));
        const QRegularExpressionMatch tried = target.match(f.detail);
        const QUrl parsed(f.final_address);
        if (!tried.hasMatch() ||
            (tried.captured(1) == parsed.host() &&
             tried.captured(2).toInt() == parsed.port(starts_secure(f.final_address) ? 443 : 80)))
            return {};
        const QString proxy = QStringLiteral("%1:%2").arg(tried.captured(1), tried.captured(2));
        return f.connection_refused
                   ? QStringLiteral(
                         "Could not connect to the proxy server %1 (connection refused).")
                         .arg(proxy)
                   : QStringLiteral("Could not connect to the proxy server %1.").arg(proxy);
    }
    // libcurl blames the server (or nobody) for what a proxy did.
    if (!f.failed_at_proxy.isEmpty()) {
        // Codes without a case here, a timeout among them, get describe_failure()'s general
        // sentence even when the failure was at the proxy.
        switch (static_cast<CURLcode>(f.curl_code)) {
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_BAD_FUNCTION_ARGUMENT:  // libcurl's word for a CONNECT answer not in HTTP
                return not_http_answer_message(f.failed_at_proxy, f.final_address);
            case CURLE_GOT_NOTHING:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_PARTIAL_FILE:
                // Once the final response's headers are in, the proxy did pass an answer on, so
                // "without answering" would be untrue.
                if (!f.answered)
                    return QStringLiteral(
                               "The proxy server %1 closed the connection without answering.")
                        .arg(f.failed_at_proxy);
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace

bool starts_secure(const QString& address) {
    // The whole scheme is compared, so "http" does not match, nor does an address without a
    // scheme.
    return QUrl(address).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool is_http_scheme(const QString& address) {
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString describe_failure(const FailedTransfer& f) {
    // Must come before the switch: several codes handled there also stand for proxy faults, and
    // the server would be named for them.
    if (const QString at_proxy = describe_proxy_failure(f); !at_proxy.isEmpty()) return at_proxy;
    const QString& address = f.final_address;
    switch (static_cast<CURLcode>(f.curl_code)) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            if (starts_secure(f.requested) && is_http_scheme(address) && !starts_secure(address))
                return insecure_redirect_message(address);
            if (!is_http_scheme(address))
                return QStringLiteral("Redirected to an address that is not http or https: %1")
                    .arg(shown(address));
            // The address was checked before it was asked: what libcurl could not take is the
            // answer (HTTP/0.9, or no HTTP at all).
            if (f.curl_code == CURLE_UNSUPPORTED_PROTOCOL)
                return not_http_answer_message({}, address);
            return invalid_address_message(shown(address));
        case CURLE_WEIRD_SERVER_REPLY:
            return not_http_answer_message({}, address);
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral(
                       "Could not find the server %1. Check the address and the internet "
                       "connection.")
                .arg(host_of(address));
        case CURLE_COULDNT_CONNECT:
            if (f.connection_refused)
                return QStringLiteral("Could not connect to %1 (connection refused).")
                    .arg(host_of(address));
            return QStringLiteral("Could not connect to %1.").arg(host_of(address));
        case CURLE_OPERATION_TIMEDOUT:
            return describe_timeout(f);
        // Proxy faults with these codes were taken out above, unless the answer had already begun;
        // then the server's host is named.
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
            return QStringLiteral(
                       "The connection to %1 was closed before the transfer was complete.")
                .arg(host_of(address));
        case CURLE_GOT_NOTHING:
            return QStringLiteral("The server %1 closed the connection without answering.")
                .arg(host_of(address));
        case CURLE_SEND_ERROR:
            return QStringLiteral("The connection to %1 broke while sending the request.")
                .arg(host_of(address));
        // Names the address first asked for, not the last hop, which the user may never have seen.
        case CURLE_TOO_MANY_REDIRECTS:
            return too_many_redirects_message(f.requested);
        // Here the code itself proves a certificate fault, so the general wording is good enough
        // as a fallback. CURLE_SSL_CONNECT_ERROR also covers other handshake failures and is
        // called a trust problem only when the text names one.
        case CURLE_PEER_FAILED_VERIFICATION:
            return untrusted_message(address, certificate_problem(f.detail));
        case CURLE_SSL_CONNECT_ERROR:
            // Schannel reports most certificate faults (expired, revoked) this way.
            if (const QString problem = certificate_problem_in(f.detail); !problem.isEmpty())
                return untrusted_message(address, problem);
            return QStringLiteral("A secure connection to %1 could not be established.")
                .arg(host_of(address));
        case CURLE_SSL_CACERT_BADFILE:
            return QStringLiteral(
                       "The list of trusted certificate authorities could not be read, so the "
                       "secure connection to %1 cannot be checked.")
                .arg(host_of(address));
        case CURLE_BAD_CONTENT_ENCODING:
            return QStringLiteral("The data from %1 could not be decoded.").arg(shown(address));
        case CURLE_OUT_OF_MEMORY:
            return out_of_memory_message(address);
        default:
            break;
    }
    // libcurl quotes a proxy setting it cannot use whole, password and all: its own text is
    // shown only when it speaks of no proxy.
    const QString reason =
        !f.detail.isEmpty() && !f.detail.contains(QLatin1String("proxy"), Qt::CaseInsensitive)
            ? f.detail
            : QString::fromUtf8(curl_easy_strerror(CURLcode(f.curl_code)));
    return QStringLiteral("The download of %1 failed: %2.").arg(shown(address), reason);
}

QString proxy_refused_message(const QString& proxy, const QString& address, const QString& status) {
    return QStringLiteral("The proxy server %1 refused to connect to %2 (it answered %3).")
        .arg(proxy, host_of(address), status);
}

QString http_status_message(long status, const QString& reason, const QString& address) {
    // Gives "404 (Not Found)" with a reason and plain "404" without one.
    const QString code = reason.isEmpty() ? QString::number(status)
                                          : QStringLiteral("%1 (%2)").arg(status).arg(reason);
    return QStringLiteral("The server answered HTTP %1 for %2.").arg(code, shown(address));
}

QString body_limit_message(const QString& address, std::int64_t limit) {
    return QStringLiteral("The download from %1 is larger than the limit of %2 bytes.")
        .arg(shown(address), QString::number(limit));
}

QString length_with_chunks_message(const QString& address) {
    return QStringLiteral(
               "The server %1 gave both a length and chunks for the same answer, so "
               "where it ends cannot be known and the download was stopped.")
        .arg(host_of(address));
}

QString two_lengths_message(const QString& address) {
    return QStringLiteral(
               "The server %1 gave two different lengths for the same answer, so "
               "where it ends cannot be known and the download was stopped.")
        .arg(host_of(address));
}

QString not_http_message(const QString& address) {
    return QStringLiteral("Only http and https addresses can be downloaded: %1").arg(address);
}

QString invalid_address_message(const QString& address) {
    return QStringLiteral("The address is not valid: %1").arg(address);
}

QString insecure_redirect_message(const QString& to) {
    return QStringLiteral(
               "The secure address redirected to an insecure one, which is not followed: %1")
        .arg(shown(to));
}

QString too_many_redirects_message(const QString& requested) {
    // The number goes in first and the address last, so percent signs in the address are not
    // searched for places.
    return QStringLiteral("The address redirected more than %1 times: %2")
        .arg(MAX_REDIRECTS)
        .arg(shown(requested));
}

QString not_allowed_message(const QString& address, const QString& redirected_from) {
    // An empty redirected_from means the address itself was refused, with no redirect to tell of.
    if (redirected_from.isEmpty())
        return QStringLiteral("%1 is not an address of the service, so it was not asked for.")
            .arg(shown(address));
    // The sentence runs from source to target, the reverse of the parameter order.
    return QStringLiteral(
               "%1 redirected to %2, which is not an address of the service, so it was not "
               "followed.")
        .arg(shown(redirected_from), shown(address));
}

QString network_not_started_message() {
    return QStringLiteral("The network library could not be started.");
}

QString out_of_memory_message(const QString& address) {
    return QStringLiteral("There was not enough memory to download %1.").arg(shown(address));
}

QString setup_failed_message(const QString& address, const QString& reason) {
    return QStringLiteral("The download of %1 could not be set up: %2.")
        .arg(shown(address), reason);
}

QString host_of(const QString& address) {
    const QUrl parsed(address);
    // Text without a host, such as a bare word, is shown whole so that the sentence still names
    // something.
    if (parsed.host().isEmpty()) return shown(address);
    return parsed.port() == -1
               ? parsed.host()
               : QStringLiteral("%1:%2").arg(parsed.host(), QString::number(parsed.port()));
}

QString certificate_problem_in(const QString& detail) {
    // Everything is lowered once, so the words below must be written in lower case or they will
    // never match. The first group that matches decides, which makes the order of the tests part
    // of the result.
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
    // Stands before the issuer test, so a text that mentions both is given the more exact cause.
    if (has({"self signed", "self-signed"}))
        return QStringLiteral("its certificate is self-signed");
    if (has({"subject name", "does not match", "alternative certificate", "wrong_principal",
             "cn_no_match", "name verification failed", "failed to match",
             "principal name is incorrect"}))
        return QStringLiteral("its certificate belongs to a different address");
    // "issuer" is a broad word that may turn up beside a more exact cause, so this group stays
    // last.
    if (has({"issuer", "unknown ca", "untrusted_root", "untrustedroot", "partial_chain",
             "not trusted"}))
        return QStringLiteral("its certificate was not issued by a trusted authority");
    // Empty tells the callers that no cause was recognised: certificate_problem() puts in its
    // general wording, and the handshake case in describe_failure() speaks of the connection
    // instead.
    return {};
}

}  // namespace tk
