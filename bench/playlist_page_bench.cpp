// What reading a playlist page costs: a page of 1,000 songs (about 2 MiB, as a real page's rows
// make it) and one of 1,000 songs at the 8 MiB a page may have. Prints the time to read the
// fetched page (median of several runs) and the peak resident size (VmHWM) of a fresh process
// that fetches it from loopback and reads it, beside one that reads a page of one song; asserts
// nothing.
//
//   playlist_page_bench [--smoke]
//
// --smoke: 100 songs and one run each; for the test suite, so the benchmark keeps working.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "download/http_client.h"
#include "download/playlist_reader.h"
#include "tests/support/http_server.h"
#include "tests/support/playlist_page.h"

namespace {

long own_peak_kib() {
    return tk::bench::peak_kib_in("/proc/self/status");
}

// In the child: fetch and read the playlist at `address`, then print its song count and peak.
int read_one(const char* address) {
    tk::ResolverOptions options;
    options.origins.servers << QString::fromUtf8(address);
    try {
        const tk::Playlist playlist = tk::read_playlist(QString::fromUtf8(address), options);
        std::printf("%lld %ld\n", static_cast<long long>(playlist.songs.size()), own_peak_kib());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

struct Child {
    long long songs = -1;
    long peak_kib = 0;
};

Child run_child(const char* self, const std::string& address) {
    QProcess child;
    child.start(QString::fromUtf8(self),
                {QStringLiteral("--read"), QString::fromStdString(address)});
    child.waitForFinished(60000);
    Child result;
    std::sscanf(child.readAllStandardOutput().constData(), "%lld %ld", &result.songs,
                &result.peak_kib);
    return result;
}

double median_read_seconds(const QByteArray& page, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const tk::Playlist playlist =
            tk::read_playlist_page(page, QStringLiteral("https://suno.com/playlist/x"));
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (playlist.songs.isEmpty()) return -1;
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--read") == 0) return read_one(argv[2]);
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int songs = smoke ? 100 : 1000;
    const int runs = smoke ? 1 : 15;
    // A row without padding, and the padding's own markup.
    const std::size_t bare =
        tk::test::playlist_page_of(2).size() - tk::test::playlist_page_of(1).size();
    const std::size_t wrapper =
        tk::test::playlist_page_of(1, 1).size() - tk::test::playlist_page_of(1).size() - 1;
    // About 2 KiB a song, as a real playlist's rows (art, links, buttons, counters) make it.
    const std::size_t row = 2048 - bare - wrapper;
    const std::size_t max_row =
        (std::size_t(tk::MAX_PAGE_BYTES) - 4096) / std::size_t(songs) - bare - wrapper;
    const struct {
        const char* what;
        std::string page;
    } pages[] = {
        {"1 song", tk::test::playlist_page_of(1)},
        {"songs, ~2 KiB a row", tk::test::playlist_page_of(songs, row)},
        {"songs, at the page limit", tk::test::playlist_page_of(songs, max_row)},
    };
    tk::test::LoopbackHttpServer server;
    std::printf("%-26s %6s %10s %14s %16s\n", "playlist page", "songs", "bytes", "read ms (median)",
                "process peak MiB");
    int index = 0;
    for (const auto& p : pages) {
        const std::string path = "/playlist/" + tk::test::numbered_song_id(++index);
        server.route(path, tk::test::Response::html(p.page));
        const Child child = run_child(argv[0], server.url(path) + "?suno.com");
        const double seconds = median_read_seconds(QByteArray::fromStdString(p.page), runs);
        std::printf("%-26s %6lld %10zu %14.1f %16.1f\n", p.what, child.songs, p.page.size(),
                    seconds * 1000, double(child.peak_kib) / 1024);
        if (child.songs <= 0) return 1;
    }
    std::printf("The page memory bound for the whole process tree is 80 MiB.\n");
    return 0;
}
