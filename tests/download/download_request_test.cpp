// The address check both front ends share: the rows here are the ones whose edge is a number.
#include "download/download_request.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

TEST(CheckDownloadAddress, RefusesAnAddressLongerThanAnySongsAddress) {
    const QString start = QStringLiteral("https://suno.com/song/0a1b2c3d?x=");
    const auto of_length = [&start](qsizetype length) {
        return start + QString(length - start.size(), QLatin1Char('a'));
    };
    const QString refused = QStringLiteral(
        "This address is longer than 2048 characters, which no song's address is.\n"
        "Please paste the address of one song.");
    const struct {
        const char* what;
        QString url;
        bool accepted;
    } cases[] = {
        {"at the limit", of_length(2048), true},
        {"one past it", of_length(2049), false},
        {"the length of a pasted page", of_length(40000), false},
        // Counted in UTF-16 units: a character outside the basic plane counts twice.
        {"a pair across the limit", of_length(2047) + QString::fromUtf8("\xF0\x9F\x8E\x89"), false},
        {"not the service, and too long", QString(3000, QLatin1Char('x')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RequestProblem> problem = check_download_address(c.url);
        EXPECT_EQ(!problem, c.accepted);
        if (problem) {
            EXPECT_EQ(problem->title, QStringLiteral("Invalid URL"));
            EXPECT_EQ(problem->text, refused);
            EXPECT_FALSE(problem->is_error);
        }
    }
}

}  // namespace
}  // namespace tk::test
