#include "platform/windows_argument.h"

#include <gtest/gtest.h>

#include <string>

namespace tk::test {
namespace {

// Expected forms follow the rules CommandLineToArgvW reads back; the Windows tests check the
// round trip through a real process.
TEST(QuoteWindowsArgument, QuotesOnlyWhatNeedsIt) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"https://suno.com/song/abc", "https://suno.com/song/abc"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        // Backslashes are literal unless a quote follows them, the closing one included.
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        // Characters only a command interpreter cares about stay as they are.
        {"a&b|c^d<e>f%PATH%", "a&b|c^d<e>f%PATH%"},
        {"Ünïcødé ♪", "\"Ünïcødé ♪\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(quote_windows_argument(c.argument), c.quoted);
    }
}

}  // namespace
}  // namespace tk::test
