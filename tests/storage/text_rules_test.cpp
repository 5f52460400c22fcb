// The text rules every reader and writer of text shares.
#include "storage/text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tk::test {
namespace {

TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequenceOnce) {
    // A sequence cut short gets one U+FFFD for its whole valid beginning: the two bytes e2 82 give
    // one. Bytes that can't begin or continue a character get one each, so c0 af gives two and ed
    // a0 80 gives three.
    const std::vector<std::pair<QByteArray, std::string>> cases = {
        {"plain \xc3\x84 \xf0\x9f\x98\x80", "plain \u00c4 \U0001F600"},
        {"cut \xe2\x82 off", "cut \uFFFD off"},
        {"at the end \xf0\x9f\x98", "at the end \uFFFD"},
        {"overlong \xc0\xaf", "overlong \uFFFD\uFFFD"},
        {"surrogate \xed\xa0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
        {"too high \xf4\x90\x80\x80", "too high \uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray \x80\xbf", "stray \uFFFD\uFFFD"},
        {QByteArray("nul \0 kept", 10), std::string("nul \0 kept", 10)},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(decode_utf8_lossy(bytes).toStdString(), expected);
    }
}

}  // namespace
}  // namespace tk::test
