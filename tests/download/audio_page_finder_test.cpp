/*
 * Feeds small HTML snippets to find_audio_candidates() and compares the whole list it returns, so
 * a missing, extra or misplaced address fails the row.
 */
#include "download/audio_page_finder.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

TEST(AudioPageFinder, ListsAudioAddressesBestFirst) {
    // Relative addresses are resolved against this page: "t.ogg" replaces the last segment "abc"
    // and lands under /song/, while "/late.mp3" starts from the root of the host.
    const QUrl page(QStringLiteral("https://example.com/song/abc"));
    const struct {
        const char* name;
        const char* html;
        QStringList expected;
    } cases[] = {
        {"nothing", "<html><title>x</title><img src=\"a.png\"></html>", {}},
        {"Open Graph tags before the audio element",
         "<audio src='/late.mp3'></audio><META PROPERTY=\"og:audio:secure_url\" "
         "content=\"https://cdn.example.com/s.mp3\">"
         "<meta property='og:audio' content='https://cdn.example.com/a.mp3?x=1&amp;y=2'>",
         {"https://cdn.example.com/a.mp3?x=1&y=2", "https://cdn.example.com/s.mp3",
          "https://example.com/late.mp3"}},
        {"source elements only with an audio type",
         "<video><source src=\"v.mp4\" type=\"video/mp4\"></video><audio><source "
         "type=\"audio/ogg\" src=\"t.ogg\"></audio>",
         {"https://example.com/song/t.ogg"}},
        {"JSON value with escapes",
         R"({"id":1,"audio_url":"https:\/\/cdn.example.com\/j.mp3?a=1\u0026b=2"})",
         {"https://cdn.example.com/j.mp3?a=1&b=2"}},
        {"other schemes are not audio to fetch",
         "<meta property=\"og:audio\" content=\"file:///etc/passwd\"><audio "
         "src=\"javascript:alert(1)\"></audio>"
         "<audio src=\"data:audio/mp3;base64,AAAA\"></audio>",
         {}},
        {"addresses that name no server are skipped",
         "<meta property=\"og:audio\" content=\"https:*/example.com/a.mp3\">"
         "<audio src=\"http:late.mp3\"></audio><audio src=\"https:///b.mp3\"></audio>"
         "<audio src=\"https://cdn.example.com/c.mp3\"></audio>",
         {"https://cdn.example.com/c.mp3"}},
        {"the same address once",
         "<audio src=\"/a.mp3\"></audio><audio src=\"https://example.com/a.mp3\"></audio>",
         {"https://example.com/a.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_audio_candidates(QByteArray(c.html), page), c.expected);
    }
}

}  // namespace
}  // namespace tk::test
