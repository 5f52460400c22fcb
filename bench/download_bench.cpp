// The speed table: whole downloads through the real window against the floor (transfer and
// encode alone) and the peers (curl then FFmpeg; yt-dlp when installed), start-up to the first
// frame against a window that shows the same texts and against a bare QMainWindow, peak memory
// for a small and a large source, and the longest stall of the window's event loop while
// downloads run. Peers run in the same invocation, turn about with this program, so a ratio
// compares runs made under the same load. Prints figures only; it asserts nothing.
//
//   download_bench [--runs N] [--seconds S] [--smoke] [--no-cover] [--startup] [--shots DIR]
//
// --startup: the start-up rows alone. --shots DIR: each start-up program's first frame is saved
// as DIR/program.png, DIR/text_floor.png and DIR/bare_window.png, to compare the look before and
// after a change.
//
// The track pages name a cover picture (a JPEG of about 200 KB, served at the audio's rate) as
// real pages do; --no-cover leaves it out, to see what fetching and embedding it costs.
//
// --smoke: a short track, one run, small memory sources; for the test suite, so the benchmark
// keeps working. TK_GAPS=1 in the environment lists every pause of the window's event loop
// over 30 ms, with how much of it the window's thread spent working.
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "app/main_window.h"
#include "download/download_worker.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/support/app_home.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_catcher.h"

namespace tk {
namespace {

constexpr std::int64_t RATE = 2000000;  // bytes per second, a good home connection

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool run(const QString& program, const QStringList& args, const QStringList& env = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!env.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : env) e.insert(pair.section('=', 0, 0), pair.section('=', 1));
        p.setProcessEnvironment(e);
    }
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double timed(const std::function<bool()>& work) {
    const double start = now_seconds();
    if (!work()) std::fprintf(stderr, "a timed command failed\n");
    return now_seconds() - start;
}

QStringList ffmpeg_encode_args(const QString& in, const QString& out, int kbps) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            in,
            QStringLiteral("-vn"),
            QStringLiteral("-codec:a"),
            QStringLiteral("libmp3lame"),
            QStringLiteral("-b:a"),
            QStringLiteral("%1k").arg(kbps),
            QStringLiteral("-id3v2_version"),
            QStringLiteral("3"),
            QStringLiteral("-metadata"),
            QStringLiteral("title=Bench"),
            QStringLiteral("-metadata"),
            QStringLiteral("artist=Track"),
            out};
}

// Music-like load for the encoder: a tone under noise, stereo.
bool make_track(const QString& path, int seconds, const QStringList& codec) {
    const QString d = QString::number(seconds);
    return run(QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=220:duration=") + d, QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("anoisesrc=duration=%1:amplitude=0.2").arg(d),
                           QStringLiteral("-filter_complex"), QStringLiteral("amix=inputs=2"),
                           QStringLiteral("-ac"), QStringLiteral("2")} +
                   codec + QStringList{path});
}

// The same MP3 frames, `times` over: a long source without a long encode to make it.
bool repeat_mp3(const QString& source, const QString& path, int times) {
    QFile in(source), out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = in.readAll();
    for (int i = 0; i < times; ++i) out.write(bytes);
    return true;
}

// The window, driven as a user drives it, with a probe that measures how long its event loop
// goes without running a timer.
class WindowDriver {
  public:
    struct Result {
        double seconds = 0;
        double longest_stall_ms = 0;  // the longest time between two ticks of the probe
        double longest_busy_ms = 0;   // the most of such a time the window's thread worked
        bool ok = false;
    };

    WindowDriver() {
        probe_.setTimerType(Qt::PreciseTimer);
        probe_.setInterval(2);
        QObject::connect(&probe_, &QTimer::timeout, [this] {
            const double t = now_seconds();
            const double cpu = thread_cpu_seconds();
            // Only while the download runs: what the window does with the outcome (the
            // history, the folder, the box) comes after. What of a gap the thread spent working
            // is a stall of its own making; the rest is the machine's scheduler.
            if (last_tick_ > 0 && running_) {
                longest_gap_ = std::max(longest_gap_, t - last_tick_);
                longest_busy_ = std::max(longest_busy_, cpu - last_cpu_);
            }
            if (qEnvironmentVariableIsSet("TK_GAPS") && last_tick_ > 0 && t - last_tick_ > 0.03)
                std::fprintf(stderr, "gap %.0f ms (busy %.0f ms) at %.3f s\n",
                             (t - last_tick_) * 1000, (cpu - last_cpu_) * 1000, t - started_);
            last_tick_ = t;
            last_cpu_ = cpu;
        });
        window_.show();
    }

    Result download(const std::string& page_url, const QString& folder, const char* quality) {
        auto* url = window_.findChild<QLineEdit*>(QStringLiteral("mainInput"));
        auto* dir = window_.findChild<QLineEdit*>(QStringLiteral("compactInput"));
        auto* combo = window_.findChild<QComboBox*>(QStringLiteral("compactCombo"));
        auto* button = window_.findChild<QPushButton*>(QStringLiteral("downloadButton"));
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).contains(QLatin1String(quality))) combo->setCurrentIndex(i);
        // The address must name the service; the loopback server ignores the query. Each run's
        // address is new, or the window would ask whether to download it again.
        url->setText(QString::fromStdString(page_url) +
                     QStringLiteral("?suno.com&run=%1").arg(++runs_));
        dir->setText(folder);
        catcher_.clear();

        Result result;
        double finished_at = 0;
        last_tick_ = 0;
        longest_gap_ = 0;
        longest_busy_ = 0;
        probe_.start();
        running_ = true;
        const double start = now_seconds();
        started_ = start;
        button->click();
        if (DownloadWorker* worker = current_worker()) {
            // Timed on the worker's thread, the moment the outcome is known.
            QObject::connect(
                worker, &DownloadWorker::finished_download, worker,
                [&](bool success, const QString& message, const QMap<QString, QString>&) {
                    finished_at = now_seconds();
                    running_ = false;
                    result.ok = success;
                    if (!success) std::fprintf(stderr, "%s\n", qPrintable(message));
                },
                Qt::DirectConnection);
        }
        test::ModalCatcher::wait_until([&] { return !catcher_.boxes().isEmpty(); }, 600000);
        probe_.stop();
        running_ = false;
        result.seconds = finished_at > 0 ? finished_at - start : now_seconds() - start;
        result.longest_stall_ms = longest_gap_ * 1000;
        result.longest_busy_ms = longest_busy_ * 1000;
        QDir(folder).removeRecursively();
        if (DownloadWorker* worker = current_worker()) worker->wait();
        return result;
    }

  private:
    // The newest worker; the one before may still wait for its deferred deletion.
    DownloadWorker* current_worker() const {
        const auto workers = window_.findChildren<DownloadWorker*>();
        return workers.isEmpty() ? nullptr : workers.last();
    }

    MainWindow window_;
    int runs_ = 0;
    test::ModalCatcher catcher_;
    QTimer probe_;
    double last_tick_ = 0;
    double last_cpu_ = 0;
    double started_ = 0;
    double longest_gap_ = 0;
    double longest_busy_ = 0;
    std::atomic<bool> running_{false};
};

struct Options {
    int runs = 5;
    int seconds = 210;
    bool smoke = false;
    bool cover = true;
    bool startup_only = false;
    QString shots;  // where the start-up programs' first frames are saved, when set
};

// Start-up of a program to its first painted frame, in milliseconds. With `shot` set, the frame
// is saved there as a PNG.
std::optional<double> startup_ms(const QString& program, const QString& home,
                                 const QString& shot = {}) {
    const QString shown = QDir(home).filePath(QStringLiteral("shown.txt"));
    QFile::remove(shown);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SHOW_PROBE_LIBRARY));
    env.insert(QStringLiteral("TK_BENCH_SHOWN_FILE"), shown);
    env.remove(QStringLiteral("TK_BENCH_SHOT_FILE"));
    if (!shot.isEmpty()) env.insert(QStringLiteral("TK_BENCH_SHOT_FILE"), shot);
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const long long start = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    p.start(program, {});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    QFile file(shown);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return (file.readAll().trimmed().toLongLong() - start) / 1e6;
}

// A home with 100 downloads in the history, as a long-time user has.
void fill_history(const QString& home) {
    const QString data = QDir(home).filePath(QStringLiteral(".tunekite_mp3_downloader"));
    QDir().mkpath(data);
    DownloadHistory history;
    const QDateTime when(QDate(2026, 12, 1), QTime(9, 0));
    for (int i = 0; i < 100; ++i) {
        add_download_history(history, QStringLiteral("Night Drive %1").arg(i),
                             QStringLiteral("Neon Echo %1").arg(i % 7),
                             QStringLiteral("https://suno.com/song/0a1b2c3d-4e5f-6789-abcd-%1")
                                 .arg(i, 12, 10, QLatin1Char('0')),
                             when.addSecs(600 * i));
    }
    save_download_history(QDir(data).filePath(QStringLiteral("download_history.json")), history);
}

// Start-up of this program, the text floor and the bare window, launched in turn.
struct StartupRows {
    std::vector<double> ours, floor, bare, floor_ratio, bare_ratio;
};

StartupRows measure_startup(const Options& o) {
    QTemporaryDir startup_home;
    fill_history(startup_home.path());
    const QString programs[] = {QStringLiteral(TUNEKITE_PROGRAM),
                                QStringLiteral(TEXT_FLOOR_PROGRAM),
                                QStringLiteral(BARE_WINDOW_PROGRAM)};
    const QString shot_names[] = {QStringLiteral("program.png"), QStringLiteral("text_floor.png"),
                                  QStringLiteral("bare_window.png")};
    // One unmeasured run of each first, which also takes the screenshots when asked.
    for (int p = 0; p < 3; ++p) {
        startup_ms(programs[p], startup_home.path(),
                   o.shots.isEmpty() ? QString() : QDir(o.shots).filePath(shot_names[p]));
    }
    StartupRows rows;
    const int runs = o.smoke ? 1 : std::max(o.runs * 2 + 1, 3);
    for (int i = 0; i < runs; ++i) {
        const auto a = startup_ms(programs[0], startup_home.path());
        const auto f = startup_ms(programs[1], startup_home.path());
        const auto b = startup_ms(programs[2], startup_home.path());
        if (!a || !f || !b) {
            std::fprintf(stderr, "a start-up run did not show its window\n");
            continue;
        }
        rows.ours.push_back(*a);
        rows.floor.push_back(*f);
        rows.bare.push_back(*b);
        rows.floor_ratio.push_back(*a / *f);
        rows.bare_ratio.push_back(*a / *b);
    }
    return rows;
}

void print_startup_rows(const StartupRows& rows) {
    std::printf(
        "| start to window shown, 100 history entries | %.0f ms | window showing the same texts, "
        "no logic: %.0f ms | %.2fx | <= 1.25x |\n",
        median(rows.ours), median(rows.floor), median(rows.floor_ratio));
    std::printf(
        "| start to window shown, 100 history entries | %.0f ms | bare QMainWindow of the same "
        "Qt: %.0f ms | %.2fx | |\n",
        median(rows.ours), median(rows.bare), median(rows.bare_ratio));
}

int run_bench(int argc, char** argv) {
    QApplication app(argc, argv);
    Options o;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--no-cover")) {
            o.cover = false;
        } else if (args[i] == QLatin1String("--smoke")) {
            o.smoke = true;
            o.runs = 1;
            o.seconds = 8;
        } else if (args[i] == QLatin1String("--startup")) {
            o.startup_only = true;
        } else if (args[i] == QLatin1String("--shots") && i + 1 < args.size()) {
            o.shots = args[++i];
            QDir().mkpath(o.shots);
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            o.runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            o.seconds = std::max(2, args[++i].toInt());
        } else if (args[i] == QLatin1String("--peak") && i + 2 < args.size()) {
            // One download in a fresh process; prints its peak resident memory in KiB.
            test::AppHome home;
            test::LoopbackHttpServer server(test::build_servers_port());
            test::Response audio;
            audio.body_file = args[i + 1].toStdString();
            audio.headers = {{"Content-Type", "audio/mpeg"}};
            server.route("/track.mp3", audio);
            server.route("/page", test::Response::html(
                                      "<meta property=\"og:audio\" content=\"/track.mp3\">"));
            WindowDriver window;
            const auto r = window.download(server.url("/page"), home.path(QStringLiteral("out")),
                                           qPrintable(args[i + 2]));
            QFile status(QStringLiteral("/proc/self/status"));
            status.open(QIODevice::ReadOnly);
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:")) std::printf("%s\n", line.mid(6).trimmed().data());
            return r.ok ? 0 : 1;
        }
    }

    if (o.startup_only) {
        const StartupRows rows = measure_startup(o);
        std::printf("Start-up, median of %zu runs of each in turn\n\n", rows.ours.size());
        std::printf(
            "| Job | this program | floor / peer | ratio | target |\n|---|---|---|---|---|\n");
        print_startup_rows(rows);
        return rows.ours.empty() ? 1 : 0;
    }

    QTemporaryDir dir;
    test::AppHome home;
    const QString mp3 = dir.filePath(QStringLiteral("track.mp3"));
    const QString m4a = dir.filePath(QStringLiteral("track.m4a"));
    if (!make_track(mp3, o.seconds, {QStringLiteral("-b:a"), QStringLiteral("192k")}) ||
        !make_track(
            m4a, o.seconds,
            {QStringLiteral("-codec:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
             QStringLiteral("192k"), QStringLiteral("-movflags"), QStringLiteral("+faststart")})) {
        std::fprintf(stderr, "could not make the test tracks\n");
        return 1;
    }
    // On the port of the build's own audio and cover servers: a page may name audio and a cover
    // only there.
    test::LoopbackHttpServer server(test::build_servers_port());
    for (const auto& [path, file, type] : {std::tuple{"/track.mp3", mp3, "audio/mpeg"},
                                           std::tuple{"/track.m4a", m4a, "audio/mp4"}}) {
        test::Response audio;
        audio.body_file = file.toStdString();
        audio.headers = {{"Content-Type", type}};
        audio.bytes_per_second = RATE;
        server.route(path, audio);
    }
    std::string cover_meta;
    if (o.cover) {
        const QString cover = dir.filePath(QStringLiteral("cover.jpeg"));
        if (!run(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1000x1000"), QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"), cover})) {
            std::fprintf(stderr, "could not make the cover picture\n");
            return 1;
        }
        test::Response picture;
        picture.body_file = cover.toStdString();
        picture.headers = {{"Content-Type", "image/jpeg"}};
        picture.bytes_per_second = RATE;
        server.route("/cover.jpeg", picture);
        cover_meta = "<meta property=\"og:image\" content=\"" + server.url("/cover.jpeg") + "\">";
        std::printf("Pages name a %lld-byte cover picture.\n",
                    static_cast<long long>(QFileInfo(cover).size()));
    }
    server.route(
        "/mp3-page",
        test::Response::html("<meta property=\"og:audio\" content=\"/track.mp3\">" + cover_meta));
    server.route(
        "/m4a-page",
        test::Response::html("<meta property=\"og:audio\" content=\"/track.m4a\">" + cover_meta));

    std::printf(
        "%d s stereo track: MP3 192 kbit/s (%lld bytes), AAC in M4A, index first "
        "(%lld bytes); served on loopback at %lld B/s; median of %d runs\n\n",
        o.seconds, static_cast<long long>(QFileInfo(mp3).size()),
        static_cast<long long>(QFileInfo(m4a).size()), static_cast<long long>(RATE), o.runs);
    std::fflush(stdout);

    const QString fetched = dir.filePath(QStringLiteral("fetched"));
    const QString encoded = dir.filePath(QStringLiteral("encoded.mp3"));
    const QString out = home.path(QStringLiteral("out"));
    auto curl = [&](const char* path) {
        return timed([&] {
            return run(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"),
                                                fetched, QString::fromStdString(server.url(path))});
        });
    };
    auto encode = [&](const QString& source, int kbps) {
        return timed([&] {
            return run(QStringLiteral("ffmpeg"), ffmpeg_encode_args(source, encoded, kbps));
        });
    };
    const QString yt_dlp =
        o.smoke ? QString() : QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    auto yt = [&](const char* path, int kbps) {
        QFile::remove(dir.filePath(QStringLiteral("yt.mp3")));  // it skips what it has
        return timed([&] {
            return run(yt_dlp,
                       {QStringLiteral("-q"), QStringLiteral("--no-progress"), QStringLiteral("-x"),
                        QStringLiteral("--audio-format"), QStringLiteral("mp3"),
                        QStringLiteral("--audio-quality"), QStringLiteral("%1K").arg(kbps),
                        QStringLiteral("-o"), dir.filePath(QStringLiteral("yt.%(ext)s")),
                        QString::fromStdString(server.url(path))});
        });
    };

    WindowDriver window;
    int failures = 0;  // a figure of a failed download means nothing: the exit status says so
    double longest_stall = 0, longest_busy = 0;
    struct Row {
        std::vector<double> ours, transfer, encode, generic, yt, ratio_floor, ratio_generic;
    };
    auto take = [&](Row& row, const char* page, const char* audio, const QString& source,
                    const char* quality, int kbps, bool copy) {
        const auto r = window.download(server.url(page), out, quality);
        if (!r.ok) {
            std::fprintf(stderr, "the download through the window failed\n");
            ++failures;
        }
        longest_stall = std::max(longest_stall, r.longest_stall_ms);
        longest_busy = std::max(longest_busy, r.longest_busy_ms);
        row.ours.push_back(r.seconds);
        const double t = curl(audio);
        // The floor of a copy is the transfer; of an encode, the slower of transfer and encode.
        const double e = copy ? 0 : encode(source, kbps);
        row.transfer.push_back(t);
        row.encode.push_back(e);
        const double g = timed([&] {
            return run(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-o"), fetched,
                        QString::fromStdString(server.url(audio))}) &&
                   run(QStringLiteral("ffmpeg"), ffmpeg_encode_args(fetched, encoded, kbps));
        });
        row.generic.push_back(g);
        if (!yt_dlp.isEmpty()) row.yt.push_back(yt(audio, kbps));
        row.ratio_floor.push_back(r.seconds / std::max(t, e));
        row.ratio_generic.push_back(r.seconds / g);
    };

    Row encode_row, aac_row, copy_row;
    for (int i = 0; i < o.runs; ++i) {
        take(encode_row, "/mp3-page", "/track.mp3", mp3, "128", 128, false);
        take(aac_row, "/m4a-page", "/track.m4a", m4a, "128", 128, false);
        take(copy_row, "/mp3-page", "/track.mp3", mp3, "320", 320, true);
    }

    // Start-up: this program, the text floor and the bare window in turn.
    const StartupRows startup = measure_startup(o);

    // Peak memory: one download each in a fresh process, a small and a ten times larger source,
    // served as fast as loopback goes, encoded (the case that queues the most for FFmpeg).
    const QString big = dir.filePath(QStringLiteral("big.mp3"));
    repeat_mp3(mp3, big, 10);
    std::vector<double> peak_mib;
    for (const QString& source : {mp3, big}) {
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak"), source, QStringLiteral("128")});
        p.waitForFinished(-1);
        peak_mib.push_back(p.readAllStandardOutput().split(' ').first().toDouble() / 1024);
    }

    const double ours_e = median(encode_row.ours), t_e = median(encode_row.transfer),
                 e_e = median(encode_row.encode);
    std::printf("| Job | this program | floor / peer | ratio | target |\n|---|---|---|---|---|\n");
    std::printf(
        "| 192k MP3 source, quality 128 (encode) | %.2f s | max(transfer %.2f s, encode %.2f s) "
        "= %.2f s | %.2fx floor | <= 1.10x floor |\n",
        ours_e, t_e, e_e, std::max(t_e, e_e), median(encode_row.ratio_floor));
    std::printf(
        "| page naming an AAC (M4A) file, quality 128 | %.2f s | generic downloader (fetch, then "
        "encode) %.2f s | %.2fx | <= 0.60x |\n",
        median(aac_row.ours), median(aac_row.generic), median(aac_row.ratio_generic));
    print_startup_rows(startup);
    std::printf(
        "| copy path (192k source, quality 320) | %.2f s | transfer %.2f s; generic downloader "
        "%.2f s | %.2fx; %.2fx | keep (1.08x; 0.65-0.70x) |\n",
        median(copy_row.ours), median(copy_row.transfer), median(copy_row.generic),
        median(copy_row.ratio_floor), median(copy_row.ratio_generic));
    std::printf("| peak memory, %.1f MB vs %.1f MB source | %.0f / %.0f MiB | | %s | keep |\n",
                QFileInfo(big).size() / 1e6, QFileInfo(mp3).size() / 1e6, peak_mib[1], peak_mib[0],
                peak_mib[1] <= peak_mib[0] * 1.1 + 2 ? "flat" : "grows");
    std::printf(
        "| longest event-loop stall of the window while downloading | %.0f ms (the "
        "window's thread working: %.0f ms of it) | | | <= 30 ms |\n",
        longest_stall, longest_busy);
    if (yt_dlp.isEmpty()) {
        std::printf("\nyt-dlp is not installed: its rows are skipped.\n");
    } else {
        // yt-dlp is given the audio address itself: its generic page reader is no match for a
        // page that only names the audio in a meta tag.
        const struct {
            const char* job;
            const Row& row;
        } yt_rows[] = {{"192k MP3, quality 128", encode_row},
                       {"AAC (M4A), quality 128", aac_row},
                       {"192k MP3, quality 320", copy_row}};
        for (const auto& r : yt_rows) {
            std::printf("| %s, against yt-dlp | %.2f s | yt-dlp %.2f s | %.2fx | |\n", r.job,
                        median(r.row.ours), median(r.row.yt),
                        median(r.row.ours) / median(r.row.yt));
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tk

int main(int argc, char** argv) {
    return tk::run_bench(argc, argv);
}
