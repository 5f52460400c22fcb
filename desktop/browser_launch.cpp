#include "desktop/browser_launch.h"

#include <algorithm>
#include <cctype>

namespace tk {

namespace {

struct Candidate {
    const char* variable;
    const char* fallback;
    std::vector<const char*> parts;
};

// Relative paths are kept as parts so they join with the separator of the system at hand.
const Candidate CANDIDATES[] = {
    {"ProgramFiles", "C:\\Program Files", {"Google", "Chrome", "Application", "chrome.exe"}},
    {"ProgramFiles(x86)",
     "C:\\Program Files (x86)",
     {"Google", "Chrome", "Application", "chrome.exe"}},
    {"ProgramFiles", "C:\\Program Files", {"Microsoft", "Edge", "Application", "msedge.exe"}},
    {"ProgramFiles(x86)",
     "C:\\Program Files (x86)",
     {"Microsoft", "Edge", "Application", "msedge.exe"}},
};

bool starts_with_no_case(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::vector<std::string> browser_candidates(const BrowserLaunchOps& ops) {
    std::vector<std::string> candidates;
    for (const Candidate& candidate : CANDIDATES) {
        std::string relative;
        for (const char* part : candidate.parts) relative = join_path(relative, part);
        // Set but empty is not "not set": it leaves the relative path alone.
        const std::string base = ops.env_value(candidate.variable).value_or(candidate.fallback);
        candidates.push_back(join_path(base, relative));
    }
    return candidates;
}

bool is_web_address(const std::string& url) {
    return starts_with_no_case(url, "http://") || starts_with_no_case(url, "https://");
}

bool launch_with_browser_candidates(const std::string& url, const BrowserLaunchOps& ops) {
    // A browser opens a file:// address or a local path too (and may run what it names), and
    // reads an argument that starts with "-" as one of its own switches; the shell runs
    // whatever it is given. So nothing but a web address goes anywhere.
    if (!is_web_address(url)) return false;
    for (const std::string& program : browser_candidates(ops)) {
        if (ops.is_file(program) && ops.start_detached(program, url)) return true;
    }
    return ops.open_url_with_default_handler(url);
}

}  // namespace tk
