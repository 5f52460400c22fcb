// A playlist, in figures: 8 songs of about 5 MB each at 1 MB/s per connection through the real
// command line with --jobs 4 against --jobs 1; and, in the window, the pause from one song's end
// to the next song's first request. Prints figures only; it asserts nothing.
//
//   playlist_bench [--runs N] [--seconds S] [--smoke]
//
// --seconds: the length of each song (210 s at 192 kbit/s is about 5 MB). --smoke: short songs,
// one run; for the test suite, so the benchmark keeps working.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "bench/bench_common.h"
#include "download/download_queue.h"
#include "tests/support/app_home.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_catcher.h"

namespace tk {
namespace {

constexpr int SONGS = 8;
constexpr std::int64_t RATE = 1000000;  // bytes per second, per connection

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Song `n` of the playlist `list` ("a" or "b"), in the song identifier's pattern.
std::string song_id(char list, int n) {
    char id[40];
    std::snprintf(id, sizeof id, "%c%07x-0000-4000-8000-%012x", list, unsigned(n), unsigned(n));
    return id;
}

// A playlist page shaped as the service's: its name and owner, one og:audio per song, a link
// to each.
std::string playlist_page(char list) {
    std::string head = "<html><head><meta property=\"og:title\" content=\"Bench ";
    head += list;
    head += " by @bench | Suno\">\n";
    std::string links;
    for (int n = 1; n <= SONGS; ++n) {
        const std::string id = song_id(list, n);
        head += "<meta property=\"og:audio\" content=\"https://cdn1.suno.ai/" + id + ".mp3\">\n";
        links += "<a href=\"/song/" + id + "\"><span>Song " + std::to_string(n) + "</span></a>\n";
    }
    return head + "</head><body>" + links + "</body></html>\n";
}

QString playlist_address(const test::LoopbackHttpServer& server, char list) {
    return QString::fromStdString(server.url(std::string("/playlist/") + song_id(list, 0))) +
           QStringLiteral("?from=suno.com");
}

qsizetype saved_songs(const QString& folder) {
    qsizetype count = 0;
    for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += QDir(QDir(folder).filePath(sub)).entryList(QDir::Files).size();
    return count;
}

// The command line on playlist "a" with `jobs` at once; seconds, or negative when it failed.
double command_line_seconds(const test::LoopbackHttpServer& server, int jobs, const QString& home,
                            const QString& folder) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(TUNEKITE_PROGRAM),
                  {QStringLiteral("--download"), QStringLiteral("--jobs"), QString::number(jobs),
                   QStringLiteral("--folder"), folder, playlist_address(server, 'a')});
    const bool ok = program.waitForFinished(-1) && program.exitCode() == 0;
    const double seconds = double(timer.elapsed()) / 1000;
    const qsizetype saved = saved_songs(folder);
    QDir(folder).removeRecursively();
    if (!ok || saved != SONGS) {
        std::fprintf(stderr, "the playlist with --jobs %d saved %lld of %d\n", jobs,
                     static_cast<long long>(saved), SONGS);
        return -1;
    }
    return seconds;
}

// When each song page of playlist "b" was first asked for, by the server's threads.
struct RequestTimes {
    std::mutex lock;
    std::vector<double> at = std::vector<double>(SONGS + 1, 0);
};

// Playlist "b" through the window: the pause from each song's end, as the queue reports it on
// the window's thread, to the server's first request for the next song's page.
std::vector<double> window_pauses(test::LoopbackHttpServer& server, RequestTimes& requests,
                                  const QString& folder) {
    MainWindow window;
    test::ModalCatcher catcher;
    catcher.answer_questions_with(QMessageBox::Save);
    std::vector<double> ended(SONGS + 1, 0);
    auto* queue = window.findChild<DownloadQueue*>();
    QObject::connect(queue, &DownloadQueue::song_finished,
                     [&](const SongResult& result) { ended[result.index + 1] = now_seconds(); });
    {
        std::lock_guard guard(requests.lock);
        std::fill(requests.at.begin(), requests.at.end(), 0);
    }
    window.findChild<QLineEdit*>(QStringLiteral("compactInput"))->setText(folder);
    window.findChild<QLineEdit*>(QStringLiteral("mainInput"))
        ->setText(playlist_address(server, 'b'));
    window.findChild<QPushButton*>(QStringLiteral("downloadButton"))->click();
    // The question, then the closing box.
    test::ModalCatcher::wait_until([&] { return catcher.boxes().size() >= 2; }, 600000);
    std::vector<double> pauses;
    if (saved_songs(folder) != SONGS) {
        std::fprintf(stderr, "the window saved %lld of %d\n",
                     static_cast<long long>(saved_songs(folder)), SONGS);
        return pauses;
    }
    std::lock_guard guard(requests.lock);
    for (int n = 2; n <= SONGS; ++n) pauses.push_back(requests.at[n] - ended[n - 1]);
    QDir(folder).removeRecursively();
    return pauses;
}

int run_bench() {
    const bench::BenchOptions options = bench::read_bench_options(4);
    const int runs = options.runs;
    const int seconds = options.seconds;
    QTemporaryDir dir;
    test::AppHome home;
    const QString mp3 = dir.filePath(QStringLiteral("track.mp3"));
    // On a thread of its own (see make_track).
    bool made = false;
    std::thread([&] { made = bench::make_track(mp3, seconds); }).join();
    if (!made) {
        std::fprintf(stderr, "could not make the test track\n");
        return 1;
    }
    const qint64 size = QFileInfo(mp3).size();

    // On the port of the build's own audio server: a page may name audio only there.
    test::LoopbackHttpServer server(test::build_servers_port());
    test::Response audio;
    audio.body_file = mp3.toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    test::Response slow = audio;
    slow.bytes_per_second = RATE;
    RequestTimes requests;
    for (const char list : {'a', 'b'}) {
        server.route(std::string("/playlist/") + song_id(list, 0),
                     test::Response::html(playlist_page(list)));
        for (int n = 1; n <= SONGS; ++n) {
            const std::string id = song_id(list, n);
            const test::Response page = test::Response::html("<title>Song " + std::to_string(n) +
                                                             " by Bench | Suno</title>");
            if (list == 'a') {
                server.route("/song/" + id, page);
            } else {
                server.route("/song/" + id, [&requests, page, n](const test::Request&) {
                    std::lock_guard guard(requests.lock);
                    if (requests.at[n] == 0) requests.at[n] = now_seconds();
                    return page;
                });
            }
            // The command line's songs at RATE per connection; the window's as fast as
            // loopback goes, since only the pauses between them count.
            server.route("/cdn/" + id + ".mp3", list == 'a' ? slow : audio);
        }
    }
    const QString folder = home.path(QStringLiteral("out"));
    int failures = 0;

    std::printf(
        "A playlist of %d songs, each %d s at 192 kbit/s (%lld bytes) at %lld B/s per "
        "connection, through the command line; median of %d runs\n\n",
        SONGS, seconds, static_cast<long long>(size), static_cast<long long>(RATE), runs);
    std::printf("| --jobs | time | against --jobs 1 |\n|---|---|---|\n");
    std::fflush(stdout);
    std::vector<double> one, four;
    for (int run = 0; run < runs; ++run) {
        one.push_back(command_line_seconds(server, 1, home.path(QStringLiteral("home")), folder));
        four.push_back(command_line_seconds(server, 4, home.path(QStringLiteral("home")), folder));
    }
    for (const auto* figures : {&one, &four})
        failures +=
            int(std::count_if(figures->begin(), figures->end(), [](double s) { return s < 0; }));
    std::printf("| 1 | %.1f s | 1.00x |\n", bench::median(one));
    std::printf("| 4 | %.1f s | %.2fx |\n", bench::median(four),
                bench::median(four) / bench::median(one));
    std::fflush(stdout);

    std::vector<double> pauses;
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> these = window_pauses(server, requests, folder);
        if (these.empty()) ++failures;
        pauses.insert(pauses.end(), these.begin(), these.end());
    }
    std::printf(
        "\nIn the window, the same playlist served as fast as loopback goes: from a song's end "
        "(the queue's report on the window's thread) to the next song's first request, %zu "
        "pauses over %d runs\n\n",
        pauses.size(), runs);
    std::printf("| median | longest |\n|---|---|\n");
    std::printf("| %.1f ms | %.1f ms |\n", bench::median(pauses) * 1000,
                pauses.empty() ? 0 : *std::max_element(pauses.begin(), pauses.end()) * 1000);
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tk

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return tk::run_bench();
}
