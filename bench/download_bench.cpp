// Times whole downloads of a 210-second track served on loopback: this program's pipeline
// (conversion while the audio arrives, stream copy where it loses nothing) against the plain
// sequence a generic downloader runs (fetch the whole file with curl, then one FFmpeg run).
// Prints figures only; it asserts nothing.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "download/media_downloader.h"
#include "tests/support/http_server.h"

namespace tk {
namespace {

double run_ours(const std::string& url, const QString& folder, const QString& kbps) {
    MediaRequest request;
    request.urls = {QString::fromStdString(url)};
    request.outtmpl = QDir(folder).filePath(QStringLiteral("Bench_Track.%(ext)s"));
    request.postprocessors = {
        {QStringLiteral("FFmpegExtractAudio"), QStringLiteral("mp3"), kbps, false},
        {QStringLiteral("FFmpegMetadata"), {}, {}, true}};
    request.postprocessor_args = {QStringLiteral("-metadata"), QStringLiteral("title=Bench"),
                                  QStringLiteral("-metadata"), QStringLiteral("artist=Track")};
    QElapsedTimer timer;
    timer.start();
    const QString path = MediaDownloader(request).download();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(path);
    return seconds;
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

double run_sequential(const std::string& url, const QString& folder, const QString& kbps) {
    const QString source = QDir(folder).filePath(QStringLiteral("source.mp3"));
    const QString out = QDir(folder).filePath(QStringLiteral("out.mp3"));
    QElapsedTimer timer;
    timer.start();
    run(QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-o"), source, QString::fromStdString(url)});
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
         source, QStringLiteral("-vn"), QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"),
         QStringLiteral("-b:a"), kbps + QLatin1Char('k'), QStringLiteral("-id3v2_version"),
         QStringLiteral("3"), QStringLiteral("-metadata"), QStringLiteral("title=Bench"),
         QStringLiteral("-metadata"), QStringLiteral("artist=Track"), out});
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(source);
    QFile::remove(out);
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run_bench(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("track.mp3"));
    // Music-like load for the encoder: a tone under noise, 210 s, stereo, 192 kbit/s.
    if (!run(QStringLiteral("ffmpeg"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
              QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("sine=frequency=220:duration=210"), QStringLiteral("-f"),
              QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("anoisesrc=duration=210:amplitude=0.2"),
              QStringLiteral("-filter_complex"), QStringLiteral("amix=inputs=2"),
              QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"),
              QStringLiteral("192k"), track})) {
        std::fprintf(stderr, "could not make the test track\n");
        return 1;
    }
    std::printf("210 s stereo MP3 at 192 kbit/s, %lld bytes; median of %d runs, seconds\n",
                static_cast<long long>(QFileInfo(track).size()), runs);
    std::printf("%-22s %-9s %12s %14s\n", "served at", "quality", "this program", "fetch+convert");

    for (const std::int64_t rate : {std::int64_t{0}, std::int64_t{2000000}}) {
        test::LoopbackHttpServer server;
        test::Response response;
        response.body_file = track.toStdString();
        response.headers = {{"Content-Type", "audio/mpeg"}};
        response.bytes_per_second = rate;
        server.route("/track.mp3", response);
        for (const char* kbps : {"128", "320"}) {
            std::vector<double> ours, sequential;
            for (int i = 0; i < runs; ++i) {
                ours.push_back(
                    run_ours(server.url("/track.mp3"), dir.path(), QString::fromLatin1(kbps)));
                sequential.push_back(run_sequential(server.url("/track.mp3"), dir.path(),
                                                    QString::fromLatin1(kbps)));
            }
            std::printf("%-22s %-9s %12.2f %14.2f\n",
                        rate ? "2,000,000 B/s" : "loopback, unlimited", kbps, median(ours),
                        median(sequential));
        }
    }
    return 0;
}

}  // namespace
}  // namespace tk

int main(int argc, char** argv) {
    return tk::run_bench(argc, argv);
}
