// What the benchmarks that run whole downloads share: their options and their test track.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tk::bench {

struct BenchOptions {
    int runs = 3;
    int seconds = 210;  // of the test track
    bool smoke = false;
};

// --smoke (one short run, as the test suite runs it), --runs N, --seconds N.
inline BenchOptions read_bench_options(int smoke_seconds) {
    BenchOptions o;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--smoke")) {
            o.smoke = true;
            o.runs = 1;
            o.seconds = smoke_seconds;
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            o.runs = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            o.seconds = std::max(2, args[++i].toInt());
        }
    }
    return o;
}

// The peak resident size, in KiB, that a /proc/<pid>/status file gives (VmHWM); 0 when unknown.
inline long peak_kib_in(const std::string& status_file) {
    std::FILE* status = std::fopen(status_file.c_str(), "r");
    if (!status) return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A 192 kbit/s MP3 of tone and noise, `seconds` long, as a song of the service compresses.
// Callers run it on a thread of their own before they set their server's routes: Qt starts
// programs with a vfork-style clone whose child runs ThreadSanitizer's hooks on the parent's
// thread state, after which ThreadSanitizer no longer sees that thread's locks.
inline bool make_track(const QString& path, int seconds) {
    const QString d = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=220:duration=") + d, QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=duration=%1:amplitude=0.2").arg(d),
         QStringLiteral("-filter_complex"), QStringLiteral("amix=inputs=2"), QStringLiteral("-ac"),
         QStringLiteral("2"), QStringLiteral("-b:a"), QStringLiteral("192k"), path});
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0;
}

}  // namespace tk::bench
