#include "download/ffmpeg_tools.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/platform.h"

namespace tk {

namespace {

// "file:" keeps FFmpeg from reading a folder name such as "concat:x" or "http:..." as a
// protocol; the path itself is ours (a temporary file in the save folder).
QString file_url(const QString& path) {
    return QStringLiteral("file:") + QDir::toNativeSeparators(path);
}

// The picture as the second input, and the mapping that puts the first input's audio and the
// picture into the MP3. Whitelists hold for the input that follows them, so the picture gets its
// own. Its bytes are copied into the tag as they are, an ID3v2 APIC frame of type 3 (front
// cover).
QStringList cover_input_arguments(const QString& cover, const QString& cover_format) {
    return {QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file"),
            QStringLiteral("-format_whitelist"),
            cover_format,
            QStringLiteral("-f"),
            cover_format,
            QStringLiteral("-i"),
            file_url(cover),
            QStringLiteral("-map"),
            QStringLiteral("0:a:0"),
            QStringLiteral("-map"),
            QStringLiteral("1:v:0"),
            QStringLiteral("-codec:v"),
            QStringLiteral("copy"),
            QStringLiteral("-disposition:v"),
            QStringLiteral("attached_pic"),
            QStringLiteral("-metadata:s:v"),
            QStringLiteral("comment=Cover (front)")};
}

}  // namespace

void start_ffmpeg_process(QProcess& process, const QString& program, const QStringList& arguments,
                          long pipe_bytes, int inherited_descriptor) {
#ifdef Q_OS_UNIX
    const long parent = current_process_id();
    // Runs in the child before FFmpeg's own code, on the pipe it shares with us.
    process.setChildProcessModifier([parent, pipe_bytes, inherited_descriptor] {
        end_with_parent(parent);
        if (pipe_bytes > 0) enlarge_standard_input_pipe(pipe_bytes);
        if (inherited_descriptor >= 0) inherit_descriptor(inherited_descriptor);
    });
#else
    (void)pipe_bytes;
    (void)inherited_descriptor;
#endif
    process.start(program, arguments);
    if (process.waitForStarted()) tie_child_process(long(process.processId()));
}

QString find_ffmpeg(const QString& application_dir) {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("ffmpeg.exe");
#else
    const QString name = QStringLiteral("ffmpeg");
#endif
    if (!application_dir.isEmpty()) {
        const QFileInfo beside(QDir(application_dir).filePath(name));
        if (beside.isFile() && beside.isExecutable()) return beside.filePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString ffmpeg_missing_message() {
#if defined(Q_OS_WIN)
    const char* how =
        "Download FFmpeg for Windows and place ffmpeg.exe beside tunekite.exe "
        "(or in a folder on PATH).";
#elif defined(Q_OS_MACOS)
    const char* how =
        "Install it with \"brew install ffmpeg\", or place ffmpeg beside the program.";
#else
    const char* how =
        "Install it with your package manager (for example \"sudo apt install "
        "ffmpeg\"), or place ffmpeg beside the program.";
#endif
    return QStringLiteral("FFmpeg was not found, so the audio cannot be converted to MP3. ") +
           QString::fromUtf8(how);
}

QStringList ffmpeg_arguments(const ConversionPlan& plan) {
    QStringList args = {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                        QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-y")};
    if (!plan.from_pipe) args << QStringLiteral("-nostdin");
    // With a second input FFmpeg reads each in a thread of its own, and the audio's default
    // queue of 8 packets makes a copy from the pipe crawl (7 s in place of 0.2 s for 210 s of
    // MP3). A longer queue holds a few megabytes at most.
    if (!plan.cover.isEmpty())
        args << QStringLiteral("-thread_queue_size") << QStringLiteral("4096");
    args << QStringLiteral("-protocol_whitelist")
         << (plan.from_pipe ? QStringLiteral("pipe") : QStringLiteral("file"))
         << QStringLiteral("-format_whitelist") << QString::fromLatin1(AUDIO_FORMAT_WHITELIST)
         << QStringLiteral("-i")
         << (plan.from_pipe ? QStringLiteral("pipe:0") : file_url(plan.input));
    if (plan.cover.isEmpty()) {
        args << QStringLiteral("-vn");
    } else {
        args << cover_input_arguments(plan.cover, plan.cover_format);
    }
    if (plan.copy_audio) {
        args << QStringLiteral("-codec:a") << QStringLiteral("copy");
    } else {
        args << QStringLiteral("-codec:a") << QString::fromLatin1(MP3_ENCODER)
             << QStringLiteral("-b:a") << QStringLiteral("%1k").arg(plan.bitrate_kbps);
    }
    // The output was made empty by us, so FFmpeg need not truncate it; opening with truncation
    // fails on Windows when the file is hidden, as temporary files in the save folder are there.
    args << QStringLiteral("-id3v2_version") << QStringLiteral("3") << plan.postprocessor_args
         << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-truncate")
         << QStringLiteral("0") << QStringLiteral("-f") << QString::fromLatin1(MP3_MUXER)
         << (plan.output_descriptor >= 0
                 ? QStringLiteral("file:/dev/fd/%1").arg(plan.output_descriptor)
                 : file_url(plan.output));
    return args;
}

QStringList cover_check_arguments(const QString& cover, const QString& cover_format) {
    return QStringList{QStringLiteral("-hide_banner"),
                       QStringLiteral("-nostdin"),
                       QStringLiteral("-v"),
                       QStringLiteral("error"),
                       QStringLiteral("-f"),
                       QString::fromLatin1(SILENCE_DEVICE),
                       QStringLiteral("-i"),
                       QString::fromLatin1(SILENCE_SOURCE) + QStringLiteral("=duration=0.1")} +
           cover_input_arguments(cover, cover_format) +
           QStringList{QStringLiteral("-codec:a"),
                       QString::fromLatin1(MP3_ENCODER),
                       QStringLiteral("-id3v2_version"),
                       QStringLiteral("3"),
                       QStringLiteral("-f"),
                       QString::fromLatin1(MP3_MUXER),
                       QStringLiteral("pipe:1")};
}

ConversionReport parse_conversion_report(const QByteArray& progress_out,
                                         const QByteArray& log_err) {
    ConversionReport report;
    const QString log = QString::fromUtf8(log_err);
    report.input_opened = log.contains(QLatin1String("Input #0"));
    const QRegularExpression duration(QStringLiteral(R"(Duration: (\d+):(\d\d):(\d\d(?:\.\d+)?))"));
    if (const auto m = duration.match(log); m.hasMatch()) {
        report.input_duration = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 +
                                m.captured(3).toDouble();
    }
    const QRegularExpression out_time(QStringLiteral(R"(out_time_us=(\d+))"));
    for (auto it = out_time.globalMatch(QString::fromUtf8(progress_out)); it.hasNext();) {
        report.output_duration = it.next().captured(1).toDouble() / 1e6;
    }
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Error writing trailer")) ||
            line.startsWith(QLatin1String("Error closing file")) ||
            line.contains(QLatin1String("av_interleaved_write_frame()"))) {
            report.write_error = line.section(QStringLiteral(": "), -1).trimmed();
            break;
        }
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QString text = line->trimmed();
        // The closing statistics are not a reason.
        if (text.isEmpty() || text.startsWith(QLatin1String("size=")) ||
            text.startsWith(QLatin1String("video:"))) {
            continue;
        }
        report.last_error = text;
        break;
    }
    return report;
}

}  // namespace tk
