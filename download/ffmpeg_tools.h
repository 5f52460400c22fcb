// Running the FFmpeg programs: where they are, what a file holds, and the conversion command.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

namespace tk {

// The demuxers FFmpeg may use on downloaded data. Anything else (playlists, concat lists,
// image sequences) could make FFmpeg read other files or addresses, so it is refused.
inline constexpr const char* kAudioFormatWhitelist = "mp3,mov,aac,ogg,matroska,wav,flac";

struct FfmpegTools {
    QString ffmpeg;
    QString ffprobe;
};

// FFmpeg beside the executable first, then on PATH. nullopt when either program is missing.
std::optional<FfmpegTools> find_ffmpeg_tools(const QString& application_dir);

// The plain sentence shown when FFmpeg cannot be found.
QString ffmpeg_missing_message();

struct MediaProbe {
    QString format_name;   // e.g. "mp3", "mov,mp4,m4a,3gp,3g2,mj2", "ogg"
    QString codec_name;    // of the first audio stream, e.g. "mp3", "aac"
    qint64 bit_rate = 0;   // bits per second of that stream; 0 when unknown
    double duration = -1;  // seconds; -1 when unknown
};

// What ffprobe reads from a local file (complete or only its beginning). nullopt when it finds
// no audio stream in one of the allowed formats.
std::optional<MediaProbe> probe_media(const FfmpegTools& tools, const QString& path,
                                      const std::atomic<bool>* cancel);

// Whether FFmpeg can read this format from a pipe while it downloads. MP4/M4A files may keep
// their index at the end, so they are read from the complete file instead.
bool can_stream_from_pipe(const MediaProbe& probe);

// An MP3 source at or below the wanted bitrate is copied with new tags: re-encoding upward
// gains nothing and costs a generation.
bool should_copy_audio(const MediaProbe& probe, int bitrate_kbps);

struct ConversionPlan {
    QString input;        // "pipe:0" or a local file path
    QString output;       // local file path of the MP3 to write
    bool copy_audio = false;
    int bitrate_kbps = 192;
    QStringList extra_args;  // e.g. -metadata title=..., each its own element
};

// The ffmpeg argument list for a plan: one argv element per argument, no shell.
QStringList ffmpeg_arguments(const ConversionPlan& plan);

}  // namespace tk
