#include "platform/windows_argument.h"

namespace tk {

// Rules of CommandLineToArgvW: backslashes are literal unless they precede a double quote;
// 2n backslashes + quote -> n backslashes and a closing/opening quote; 2n+1 backslashes +
// quote -> n backslashes and a literal quote.
std::string quote_windows_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string out = "\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == '\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (*it == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        out.push_back(*it);
    }
    out.push_back('"');
    return out;
}

}  // namespace tk
