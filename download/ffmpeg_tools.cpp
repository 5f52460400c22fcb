#include "ffmpeg_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace tk {

namespace {

#ifdef Q_OS_WIN
const QString kExe = QStringLiteral(".exe");
#else
const QString kExe;
#endif

QString find_program(const QString& application_dir, const QString& name) {
    const QString beside = QDir(application_dir).filePath(name + kExe);
    const QFileInfo info(beside);
    if (!application_dir.isEmpty() && info.isFile() && info.isExecutable()) return beside;
    return QStandardPaths::findExecutable(name);
}

// "file:" keeps FFmpeg from reading a folder name such as "concat:x" or "http:..." as a
// protocol; the path itself is ours (a temporary file in the save folder).
QString file_url(const QString& path) { return QStringLiteral("file:") + QDir::toNativeSeparators(path); }

}  // namespace

std::optional<FfmpegTools> find_ffmpeg_tools(const QString& application_dir) {
    FfmpegTools tools{find_program(application_dir, QStringLiteral("ffmpeg")),
                      find_program(application_dir, QStringLiteral("ffprobe"))};
    if (tools.ffmpeg.isEmpty() || tools.ffprobe.isEmpty()) return std::nullopt;
    return tools;
}

QString ffmpeg_missing_message() {
#if defined(Q_OS_WIN)
    const char* how = "Download FFmpeg for Windows and place ffmpeg.exe and ffprobe.exe beside "
                      "tunekite.exe (or in a folder on PATH).";
#elif defined(Q_OS_MACOS)
    const char* how = "Install it with \"brew install ffmpeg\", or place ffmpeg and ffprobe "
                      "beside the program.";
#else
    const char* how = "Install it with your package manager (for example \"sudo apt install "
                      "ffmpeg\"), or place ffmpeg and ffprobe beside the program.";
#endif
    return QStringLiteral("FFmpeg was not found, so the audio cannot be converted to MP3. ") +
           QString::fromUtf8(how);
}

std::optional<MediaProbe> probe_media(const FfmpegTools& tools, const QString& path,
                                      const std::atomic<bool>* cancel) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tools.ffprobe,
                  {QStringLiteral("-v"), QStringLiteral("error"),
                   QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
                   QStringLiteral("-format_whitelist"), QString::fromLatin1(kAudioFormatWhitelist),
                   QStringLiteral("-show_entries"),
                   QStringLiteral("format=format_name,duration:stream=codec_type,codec_name,bit_rate"),
                   QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("-i"),
                   file_url(path)});
    if (!process.waitForStarted()) return std::nullopt;
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning) break;
        if (cancel != nullptr && cancel->load()) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    MediaProbe probe;
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    probe.format_name = format.value(QStringLiteral("format_name")).toString();
    bool ok = false;
    const double duration = format.value(QStringLiteral("duration")).toString().toDouble(&ok);
    if (ok) probe.duration = duration;
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != QLatin1String("audio")) {
            continue;
        }
        probe.codec_name = stream.value(QStringLiteral("codec_name")).toString();
        probe.bit_rate = stream.value(QStringLiteral("bit_rate")).toString().toLongLong();
        return probe;
    }
    return std::nullopt;
}

bool can_stream_from_pipe(const MediaProbe& probe) {
    return !probe.format_name.split(QLatin1Char(',')).contains(QLatin1String("mov"));
}

bool should_copy_audio(const MediaProbe& probe, int bitrate_kbps) {
    return probe.format_name == QLatin1String("mp3") && probe.codec_name == QLatin1String("mp3") &&
           probe.bit_rate > 0 && probe.bit_rate <= qint64(bitrate_kbps) * 1000;
}

QStringList ffmpeg_arguments(const ConversionPlan& plan) {
    const bool from_pipe = plan.input == QLatin1String("pipe:0");
    QStringList args = {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                        QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    if (!from_pipe) args << QStringLiteral("-nostdin");
    args << QStringLiteral("-protocol_whitelist")
         << (from_pipe ? QStringLiteral("pipe") : QStringLiteral("file"))
         << QStringLiteral("-format_whitelist") << QString::fromLatin1(kAudioFormatWhitelist)
         << QStringLiteral("-i") << (from_pipe ? plan.input : file_url(plan.input))
         << QStringLiteral("-vn");
    if (plan.copy_audio) {
        args << QStringLiteral("-codec:a") << QStringLiteral("copy");
    } else {
        args << QStringLiteral("-codec:a") << QStringLiteral("libmp3lame")
             << QStringLiteral("-b:a") << QStringLiteral("%1k").arg(plan.bitrate_kbps);
    }
    args << QStringLiteral("-id3v2_version") << QStringLiteral("3") << plan.extra_args
         << QStringLiteral("-f") << QStringLiteral("mp3") << file_url(plan.output);
    return args;
}

}  // namespace tk
