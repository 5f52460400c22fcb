// Building a Windows command line. Pure text work, so it is portable and tested everywhere.
#pragma once

#include <string>

namespace tk {

// Quotes one argument by the usual Windows command-line rules (CommandLineToArgvW reads it
// back unchanged). Pure text work, so it is portable.
std::string quote_windows_argument(const std::string& argument);

}  // namespace tk
