// Flaky networks, in figures: a transfer cut at 30, 60 and 90 % and continued, against the same
// download uncut; and a list of 20 addresses on the command line one at a time against four at
// once. Prints figures only; it asserts nothing.
//
//   network_bench [--runs N] [--seconds S] [--smoke]
//
// --smoke: a short track, a short list, one run; for the test suite, so the benchmark keeps
// working.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "download/ffmpeg_tools.h"
#include "download/media_downloader.h"
#include "storage/app_folders.h"
#include "tests/support/app_home.h"
#include "tests/support/http_server.h"

namespace tk {
namespace {

constexpr std::int64_t RESUME_RATE = 2000000;  // bytes per second, as the speed table's
constexpr std::int64_t LIST_RATE = 1000000;    // per connection, for the list

// One download through the media download facility, as the worker runs it; seconds, or a
// negative number when it failed.
double download_seconds(const std::string& url, const QString& folder) {
    QDir().mkpath(folder);
    MediaRequest request;
    request.addresses = {QString::fromStdString(url)};
    request.outtmpl = QDir(folder).filePath(QStringLiteral("Bench_Track.%(ext)s"));
    request.postprocessors = {{EXTRACT_AUDIO_STEP, QStringLiteral("mp3"), QStringLiteral("128")}};
    request.ffmpeg_location = find_ffmpeg(get_app_base_dir());
    QElapsedTimer timer;
    timer.start();
    try {
        MediaDownloader(request).download();
    } catch (const MediaError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return -1;
    }
    const double seconds = double(timer.elapsed()) / 1000;
    QDir(folder).removeRecursively();
    return seconds;
}

// The command line on a list of `count` addresses with `jobs` at once; seconds, or negative.
double list_seconds(const test::LoopbackHttpServer& server, int count, int jobs,
                    const QString& home, const QString& folder) {
    QStringList arguments = {QStringLiteral("--download"), QStringLiteral("--jobs"),
                             QString::number(jobs), QStringLiteral("--folder"), folder};
    for (int i = 0; i < count; ++i)
        arguments << QString::fromStdString(server.url("/page/" + std::to_string(i))) +
                         QStringLiteral("?suno.com");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(TUNEKITE_PROGRAM), arguments);
    const bool ok = program.waitForFinished(-1) && program.exitCode() == 0;
    const double seconds = double(timer.elapsed()) / 1000;
    const qsizetype saved = QDir(folder).entryList(QDir::Files).size();
    QDir(folder).removeRecursively();
    if (!ok || saved != count) {
        std::fprintf(stderr, "the list with --jobs %d saved %lld of %d\n", jobs,
                     static_cast<long long>(saved), count);
        return -1;
    }
    return seconds;
}

int run_bench() {
    const bench::BenchOptions options = bench::read_bench_options(8);
    const int runs = options.runs;
    const int seconds = options.seconds;
    const int list = options.smoke ? 4 : 20;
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
    audio.headers = {{"Content-Type", "audio/mpeg"}, {"ETag", "\"bench\""}};
    audio.serve_ranges = true;
    audio.bytes_per_second = RESUME_RATE;
    server.route("/uncut.mp3", audio);
    const int cuts[] = {30, 60, 90};
    // Every route is in place before this thread starts its first process. Qt starts programs
    // with a vfork-style clone whose child runs ThreadSanitizer's hooks on the parent's thread
    // state, and from then on ThreadSanitizer no longer sees that thread's locks: a route set
    // afterwards would read as racing with the server's threads under the tsan preset.
    const auto cut_path = [](int run, int cut) {
        return "/cut-" + std::to_string(cut) + "-" + std::to_string(run) + ".mp3";
    };
    for (int run = 0; run < runs; ++run) {
        for (const int at : cuts) {
            // Each run starts with a cut: the route answers its first request cut short.
            test::Response cut = audio;
            cut.drop_after_bytes = size * at / 100;
            cut.drop = test::Response::Drop::Reset;
            server.route(cut_path(run, at), test::in_turn({cut, audio}));
        }
    }
    // The list: pages of distinct songs, each naming the same audio, at LIST_RATE per
    // connection.
    test::Response slow = audio;
    slow.bytes_per_second = LIST_RATE;
    server.route("/list.mp3", slow);
    for (int i = 0; i < list; ++i) {
        server.route("/page/" + std::to_string(i),
                     test::Response::html("<title>Song " + std::to_string(i) +
                                          " by Bench | Suno</title><meta property=\"og:audio\" "
                                          "content=\"/list.mp3\">"));
    }
    const QString folder = home.path(QStringLiteral("out"));
    int failures = 0;

    std::printf(
        "%d s stereo MP3 at 192 kbit/s (%lld bytes), encoded to 128 kbit/s, served at "
        "%lld B/s; median of %d runs\n\n",
        seconds, static_cast<long long>(size), static_cast<long long>(RESUME_RATE), runs);
    std::printf("| Transfer | time | wait before the next try | (time - wait) / uncut |\n");
    std::printf("|---|---|---|---|\n");
    std::vector<double> uncut;
    std::vector<std::vector<double>> resumed(std::size(cuts));
    for (int run = 0; run < runs; ++run) {
        uncut.push_back(download_seconds(server.url("/uncut.mp3"), folder));
        for (size_t c = 0; c < std::size(cuts); ++c)
            resumed[c].push_back(download_seconds(server.url(cut_path(run, cuts[c])), folder));
    }
    const double wait = double(MediaRequest{}.retry.waits_ms.first()) / 1000;
    const double base = bench::median(uncut);
    failures += int(std::count_if(uncut.begin(), uncut.end(), [](double s) { return s < 0; }));
    std::printf("| uncut | %.2f s | | 1.00x |\n", base);
    for (size_t c = 0; c < std::size(cuts); ++c) {
        failures += int(
            std::count_if(resumed[c].begin(), resumed[c].end(), [](double s) { return s < 0; }));
        const double t = bench::median(resumed[c]);
        std::printf("| reset at %d %%, continued | %.2f s | %.0f s | %.2fx |\n", cuts[c], t, wait,
                    (t - wait) / base);
    }
    std::fflush(stdout);

    std::printf(
        "\n%d addresses on the command line, each %lld bytes at %lld B/s per "
        "connection; median of %d runs\n\n",
        list, static_cast<long long>(size), static_cast<long long>(LIST_RATE), runs);
    std::printf("| --jobs | time | against --jobs 1 |\n|---|---|---|\n");
    std::vector<double> one, four;
    for (int run = 0; run < runs; ++run) {
        one.push_back(list_seconds(server, list, 1, home.path(QStringLiteral("home")), folder));
        four.push_back(list_seconds(server, list, 4, home.path(QStringLiteral("home")), folder));
    }
    for (const auto* figures : {&one, &four})
        failures +=
            int(std::count_if(figures->begin(), figures->end(), [](double s) { return s < 0; }));
    std::printf("| 1 | %.1f s | 1.00x |\n", bench::median(one));
    std::printf("| 4 | %.1f s | %.2fx |\n", bench::median(four),
                bench::median(four) / bench::median(one));
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tk

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return tk::run_bench();
}
