/*
 * Builds playlist pages as HTML text in memory, with the same helpers writing the og:audio tags
 * and song links of both kinds. One is a small page of awkward cases returned with the values
 * expected from reading it; the other is a regular page of a chosen length. The small page's
 * markup and expected values are written out separately, so a change to one needs the matching
 * change to the other.
 */
#include "tests/support/playlist_page.h"

#include <cctype>
#include <cstdio>

namespace tk::test {
namespace {

std::string audio_meta(const std::string& id) {
    return "<meta property=\"og:audio\" content=\"https://cdn1.suno.ai/" + id + ".mp3\">\n";
}

// The title goes in as it is, so the caller escapes it.
std::string song_link(const std::string& id, const std::string& title) {
    return "<a href=\"/song/" + id + "\" class=\"row\"><div class=\"art\"></div><span " +
           "class=\"title\">" + title + "</span><span class=\"time\">3:12</span></a>\n";
}

}  // namespace

PlaylistPage playlist_page() {
    const std::string first = "0b1c2d3e-4f50-4a6b-8c7d-8e9fa0b1c2d3";
    const std::string echoes = "1c2d3e4f-5061-4b7c-9d8e-9fa0b1c2d3e4";
    const std::string missing = "2d3e4f50-6172-4c8d-ae9f-a0b1c2d3e4f5";
    const std::string last = "3e4f5061-7283-4d9e-bfa0-b1c2d3e4f5a6";
    const std::string suggested = "4f506172-8394-4eaf-80b1-c2d3e4f5a6b7";
    const std::string other = "50617283-94a5-4fb0-91c2-d3e4f5a6b7c8";
    std::string upper = first;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

    PlaylistPage page;
    // Five og:audio tags name four songs, as the upper-case id repeats the first. The unlisted
    // songs are linked both before and after the playlist, and the second song is linked again
    // under another title.
    page.html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n"
        "<title>Night Drives: Vol. 2 &amp; More by @neon.echo | Suno</title>\n"
        "<meta property=\"og:title\" content=\"Night Drives: Vol. 2 &amp; More by @neon.echo | "
        "Suno\">\n"
        "<meta property=\"og:type\" content=\"music.playlist\">\n" +
        audio_meta(first) + audio_meta(echoes) + audio_meta(missing) + audio_meta(upper) +
        audio_meta(last) +
        "</head><body>\n"
        "<nav>" +
        song_link(suggested, "Trending Now") +
        "</nav>\n"
        "<section class=\"playlist\">\n" +
        song_link(first, "First Light") + song_link(echoes, "Ceaseless &lt;Echoes&gt;") +
        song_link(missing, "Lost &#39;Page&#39;") + song_link(upper, "First Light") +
        song_link(last, "Last Call") + "</section>\n<aside><h2>More from neon.echo</h2>\n" +
        song_link(other, "Other Song") + song_link(echoes, "Suggested Again") +
        "</aside></body></html>\n";
    page.ids = {QString::fromStdString(first), QString::fromStdString(echoes),
                QString::fromStdString(missing), QString::fromStdString(last)};
    // Matched to ids by index; the second keeps its title from the playlist section, not
    // "Suggested Again".
    page.titles = {QStringLiteral("First Light"), QStringLiteral("Ceaseless <Echoes>"),
                   QStringLiteral("Lost 'Page'"), QStringLiteral("Last Call")};
    page.name = QStringLiteral("Night Drives: Vol. 2 & More");
    page.owner = QStringLiteral("neon.echo");
    // Only the colon is replaced, by an underscore.
    page.folder_name = QStringLiteral("Night Drives_ Vol. 2 & More");
    page.missing_id = QString::fromStdString(missing);
    page.suggested = {QString::fromStdString(suggested), QString::fromStdString(other)};
    return page;
}

std::string numbered_song_id(int n) {
    char id[40];
    // The number appears twice in hex: 26 gives 0000001a-0000-4000-8000-00000000001a. That is 36
    // characters and the ending NUL, within the 40.
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", unsigned(n), unsigned(n));
    return id;
}

std::string playlist_page_of(int count, std::size_t padding) {
    // The div's own markup adds 20 bytes, so a padding of 100 puts 120 before each link.
    const std::string markup =
        padding == 0 ? std::string() : "<div class=\"" + std::string(padding, 'x') + "\"></div>";
    std::string head = "<html><head><meta property=\"og:title\" content=\"Big by @dj | Suno\">\n";
    std::string links;
    for (int n = 1; n <= count; ++n) {
        const std::string id = numbered_song_id(n);
        head += audio_meta(id);
        links += markup + song_link(id, "Song number " + std::to_string(n));
    }
    return head + "</head><body>" + links + "</body></html>\n";
}

}  // namespace tk::test
