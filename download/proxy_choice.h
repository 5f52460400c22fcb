// Which proxy a request goes through. The proxy environment variables (http_proxy, https_proxy,
// all_proxy, no_proxy), which libcurl reads itself, come first everywhere; on Windows, where
// few users set them, the proxy of the user's Internet settings is used when none is set
// (download/proxy_routes.h puts these together with automatic configuration).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tk {

// Reads one environment variable: nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// True when a variable that gives libcurl a proxy is set and not empty.
bool proxy_variables_set(const EnvLookup& env);

// The variable libcurl takes the proxy from for an address of one scheme ("http" or "https").
struct ProxyVariable {
    QString name;  // "https_proxy"; empty when none is set
    // The proxy as messages show it: "host:port", or "host" when no port is given. Empty when
    // the value cannot be read the way libcurl reads it (an "@" or "#" in a password that is not
    // percent-encoded, a space, a scheme libcurl does not know): the value itself, which may
    // hold a password, is never shown.
    QString shown;

    bool readable() const { return name.isEmpty() || !shown.isEmpty(); }
};
ProxyVariable proxy_variable(const QString& scheme, const EnvLookup& env);

// The proxy of proxy_variable(), as "host:port" for messages; empty when none or unreadable.
// no_proxy is not looked at: this names the proxy of a request that went through one.
QString proxy_variable_for(const QString& scheme, const EnvLookup& env);

// A sentence naming the proxy variable, for addresses of `scheme` first and then of the other
// of http and https (a redirect may lead there), that libcurl would take but cannot read; empty
// when there is none. Such a variable fails the download: libcurl would
// stop with the raw value in its message, and a connection without the proxy is not what the
// user asked for.
QString unreadable_proxy_variable(const QString& scheme, const EnvLookup& env);

// The proxy that Internet settings of this kind give `address`, as libcurl takes it
// ("http://host:port", "socks4://host:port"); empty for a direct connection. `proxy` is a list
// of "[scheme=][http://]host[:port]" entries separated by ";" or spaces: an entry for the
// address's scheme wins over one without, and a lone "socks=" entry serves every scheme. An
// entry without a port means port 80. `bypass` is a list of host patterns separated by ";",
// "," or spaces, compared without regard to case, where "*" stands for any run of characters,
// an entry may start with "scheme://" and end with ":port", and "<local>" means any name without
// a dot. Loopback addresses are not left out unless the list says so.
QString proxy_from_settings(const QUrl& address, const InternetProxySettings& settings);

// A proxy's "host[:port]" (a "scheme://" before it and "/" after it dropped) with `default_port`
// when it names none: Windows' default for a proxy is 80, libcurl's 1080.
QString proxy_with_port(QString address, int default_port);

}  // namespace tk
