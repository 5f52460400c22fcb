// Which proxy a request goes through. The proxy environment variables (http_proxy, https_proxy,
// all_proxy, no_proxy), which libcurl reads itself, come first everywhere; on Windows, where
// few users set them, the proxy of the user's Internet settings is used when none is set.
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

// The proxy libcurl takes from those variables for an address of this scheme ("http" or
// "https"), as "host:port" for messages; empty when none. no_proxy is not looked at: this names
// the proxy of a request that is known to have gone through one.
QString proxy_variable_for(const QString& scheme, const EnvLookup& env);

// The proxy that Internet settings of this kind give `url`, as libcurl takes it
// ("http://host:port", "socks4://host:port"); empty for a direct connection. `proxy` is a list
// of "[scheme=][http://]host[:port]" entries separated by ";" or spaces: an entry for the
// address's scheme wins over one without, and a lone "socks=" entry serves every scheme. An
// entry without a port means port 80. `bypass` is a list of host patterns separated by ";",
// "," or spaces, compared without regard to case, where "*" stands for any run of characters,
// an entry may start with "scheme://" and end with ":port", and "<local>" means any name without
// a dot. Loopback addresses are not left out unless the list says so.
QString proxy_from_settings(const QUrl& url, const InternetProxySettings& settings);

// The proxy to set on a request for `url`: empty when the environment names one (libcurl then
// uses it) or when the user's Internet settings (Windows) give a direct connection or none.
// Automatic proxy configuration (a script, or its discovery) is not followed: such a setting
// alone gives a direct connection.
QString user_proxy_for(const QUrl& url);

}  // namespace tk
