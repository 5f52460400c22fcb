// Opening a web address on Windows: a known browser started directly, then the system's
// default handler. Qt-free and portable, so the decisions are tested on every system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tk {

// The operating-system calls the chain makes; the defaults are the platform layer's own.
struct BrowserLaunchOps {
    std::function<std::optional<std::string>(const std::string&)> env_value = tk::env_value;
    std::function<bool(const std::string&)> is_file = tk::is_file;
    std::function<bool(const std::string&, const std::string&)> start_detached = tk::start_detached;
    std::function<bool(const std::string&)> open_url_with_default_handler =
        tk::open_url_with_default_handler;
};

// Chrome before Edge, and for each the ProgramFiles folder before ProgramFiles(x86).
std::vector<std::string> browser_candidates(const BrowserLaunchOps& ops = {});

// True when the address starts with "http://" or "https://" (in any letter case), so it can
// neither name a local file nor start with "-".
bool is_web_address(const std::string& url);

// For a web address: starts the first candidate that exists and starts, with the address as its
// only argument; failing that, hands it to the default handler. True when one of them took it;
// false leaves a web address to the caller's last resort. Anything else is refused (false) and
// must not be opened by the caller either.
bool launch_with_browser_candidates(const std::string& url, const BrowserLaunchOps& ops = {});

}  // namespace tk
