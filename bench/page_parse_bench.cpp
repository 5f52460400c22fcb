// Reads track pages built to cost the most, at the largest size a page may have, and prints how
// long each reader took: the track page (title, artist, og:title, og:image) and the search of a
// page for its audio. A reader that goes back over the text shows here in seconds or hours.
//   page_parse_bench [--smoke]
#include <QByteArray>
#include <QElapsedTimer>
#include <QUrl>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "download/audio_page_finder.h"
#include "download/http_client.h"
#include "download/track_resolver.h"

namespace {

QByteArray fill(const QByteArray& head, const QByteArray& piece, const QByteArray& tail,
                qint64 size) {
    QByteArray page = head;
    page.reserve(size);
    while (page.size() + piece.size() + tail.size() <= size) page += piece;
    return page + tail;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const qint64 size = smoke ? 256 * 1024 : tk::MAX_PAGE_BYTES;
    const QByteArray title = "<title>Real by Artist</title>";
    const struct {
        const char* what;
        QByteArray page;
    } pages[] = {
        {"title of '&'", fill("<title>", "&", " by X</title>", size)},
        {"title of '&#x' and og:title", fill("<title>", "&#x", "</title>", size)},
        {"title and og:title of 'a by '",
         fill("<title>", "a by ", "</title>", size / 2) +
             fill("<meta property=\"og:title\" content=\"", "a by ", "\">", size / 2)},
        {"'<meta>' after the title", fill(title, "<meta>", "", size)},
        {"'<meta>' with its attributes", fill(title, "<meta name=\"a\" content=\"b\">", "", size)},
        {"'<meta' never closed", fill(title, "<meta", "", size)},
        {"'<audio' never closed", fill(title, "<audio", "", size)},
        {"one tag, one endless name", fill(title + "<meta ", "a", ">", size)},
        {"one tag of unclosed quotes", fill(title + "<meta content='", "a=\"b", ">", size)},
        {"'\"audio_url\":\"' never closed", fill(title, "\"audio_url\":\"\\", "", size)},
        {"a plain page of text", fill(title, "Lorem ipsum dolor sit amet. ", "", size)},
    };
    std::printf("%-36s %10s %14s %14s\n", "page (worst cases)", "bytes", "track page s",
                "audio search s");
    double worst = 0;
    for (const auto& p : pages) {
        QElapsedTimer timer;
        timer.start();
        tk::TrackMetadata track;
        tk::read_track_page(p.page, QStringLiteral("https://suno.com/song/x"), {}, track);
        const double read_s = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        const QStringList audio =
            tk::find_audio_candidates(p.page, QUrl(QStringLiteral("https://suno.com/song/x")));
        const double search_s = double(timer.nsecsElapsed()) / 1e9;
        worst = std::max({worst, read_s, search_s});
        std::printf("%-36s %10lld %14.3f %14.3f\n", p.what, static_cast<long long>(p.page.size()),
                    read_s, search_s);
        (void)audio;
    }
    std::printf("slowest: %.3f s\n", worst);
    return 0;
}
