// Which ways a request may take to its server, best first: the proxy variables, else the user's
// Internet settings (Windows), where automatic configuration (a script, or its detection) gives
// a list of proxies to try in turn. The decisions are portable; only the settings and the
// script's answer come from the platform layer.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "download/proxy_choice.h"
#include "platform/platform.h"

namespace tk {

// The longest wait for automatic configuration's answer for one host: a script on the company's
// network comes in well under a second, and detection gives up on its own within a few. A
// request with a time limit waits at most half of it, so the transfer keeps the rest.
inline constexpr long AUTO_PROXY_WAIT_MS = 10000;

// The ways an automatic configuration answer names, in its order: "http://host:port" for each
// "PROXY host[:port]" (port 80 when none is given) and "" for "DIRECT". Entries the program
// cannot use (SOCKS, HTTPS and other kinds of proxy) are passed over, and a way named twice is
// kept once. Also reads WinHTTP's form of the answer, a list of "host:port" separated by ";" or
// spaces.
QStringList proxy_routes_in(const QString& answer);

// The operating-system calls the choice makes; the defaults are the platform layer's own.
struct ProxyRouteOps {
    EnvLookup env = tk::env_value;
    std::function<std::optional<InternetProxySettings>()> settings = tk::internet_proxy_settings;
    std::function<std::optional<std::string>(const std::string& address,
                                             const std::string& script_address, bool detect,
                                             long timeout_ms)>
        auto_proxy_answer = tk::auto_proxy_answer;
};

struct ProxyRoutes {
    // Each way to try, in order: a proxy for CURLOPT_PROXY, or "" for no proxy of our own (a
    // direct connection, or the proxy variables, which libcurl reads itself). Never empty when
    // `problem` is empty.
    QStringList proxies;
    // Set when the request cannot go anywhere: a sentence for the user.
    QString problem;
    bool cancelled = false;
};

// Safe to use from several download threads at once.
class ProxyRouter {
  public:
    explicit ProxyRouter(ProxyRouteOps ops = {});

    // The ways for `address`. Automatic configuration is asked only when the settings name a script
    // or turn on detection, once per host (scheme, name and port) for the run: its answer, kept,
    // serves every later address on that host, and requests meeting the host while it is asked
    // wait for the same answer. A wait lasts at most `wait_ms` and ends at once on a cancel; the
    // platform's call, which cannot be interrupted, goes on on a thread of its own and keeps its
    // answer when it comes. Without an answer (none can be had, or it is overdue) the fixed
    // proxy of the same settings is used, or else none, as Windows does; a request that meets a
    // host whose answer is overdue takes that way at once.
    ProxyRoutes routes_for(const QUrl& address, long wait_ms, const std::stop_token& cancel = {});

    // `proxy`, one of the ways routes_for() gave for `address`, could not be reached: later
    // requests to that host try it last.
    void could_not_reach(const QUrl& address, const QString& proxy);

    // The one router of this run, on the platform's calls.
    static ProxyRouter& of_this_run();

    struct Memory;

  private:
    ProxyRouteOps ops_;
    // Shared with the threads that ask, which may outlive a wait and the router itself.
    std::shared_ptr<Memory> memory_;
};

}  // namespace tk
