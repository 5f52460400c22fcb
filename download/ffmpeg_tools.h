// Running the FFmpeg program: where it is, the conversion command, and what it reported.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tk {

// The demuxers FFmpeg may use on downloaded data. Anything else (playlists, concat lists,
// image sequences) could make FFmpeg read other files or addresses, so it is refused.
inline constexpr const char* AUDIO_FORMAT_WHITELIST = "mp3,mov,aac,ogg,matroska,wav,flac";
// The readers for a cover picture. Named outright: guessed, a file ending in ".jpg" would be
// taken for the start of an image sequence.
inline constexpr const char* COVER_FORMAT_JPEG = "jpeg_pipe";
inline constexpr const char* COVER_FORMAT_PNG = "png_pipe";
// What FFmpeg writes the MP3 with: the LAME encoder and the MP3 muxer.
inline constexpr const char* MP3_ENCODER = "libmp3lame";
inline constexpr const char* MP3_MUXER = "mp3";
// The input device and its source filter that make the cover check's moment of silence.
inline constexpr const char* SILENCE_DEVICE = "lavfi";
inline constexpr const char* SILENCE_SOURCE = "anullsrc";
// The Windows build of FFmpeg (scripts/windows-deps.sh) reads each name above from here, so it
// holds exactly what the program asks of it.

// FFmpeg beside the executable first, then on PATH; empty when it is nowhere.
QString find_ffmpeg(const QString& application_dir);

// Starts FFmpeg tied to the program's life (see tie_child_process in the platform layer), so it
// never outlives a program that ended without stopping it; when `pipe_bytes` is above 0, its
// standard input pipe is enlarged to that size (Linux); `inherited_descriptor` (POSIX), when not
// -1, is left open for it alone. The thread that calls this must outlive the process. Check the
// start with waitForStarted as usual.
void start_ffmpeg_process(QProcess& process, const QString& program, const QStringList& arguments,
                          long pipe_bytes = 0, int inherited_descriptor = -1);

// The plain sentence shown when FFmpeg cannot be found.
QString ffmpeg_missing_message();

struct ConversionPlan {
    bool from_pipe = false;  // FFmpeg reads its standard input, not `input`
    QString input;           // a local file path, when not from the pipe
    QString output;          // local file path of the MP3 to write
    bool copy_audio = false;
    int bitrate_kbps = 0;
    QStringList postprocessor_args;  // -metadata title=... and the like, each its own element
    // A local JPEG or PNG file embedded as the front cover, and FFmpeg's reader for it
    // (COVER_FORMAT_JPEG or COVER_FORMAT_PNG); empty for none.
    QString cover;
    QString cover_format;
    // POSIX: this program's own open descriptor of `output`, which FFmpeg inherits and writes as
    // "file:/dev/fd/N" (seekable, for the MP3's headers), so that what it writes goes into the
    // file this program created and not to whatever the path leads to by then; -1 to open the
    // path. (Debian's FFmpeg has no "fd:" protocol, and "pipe:" cannot seek.)
    int output_descriptor = -1;
};

// The ffmpeg argument list for a plan: one argv element per argument, no shell. FFmpeg writes
// key=value progress to standard output and its log, with the input's duration, to standard error.
QStringList ffmpeg_arguments(const ConversionPlan& plan);

struct ConversionReport {
    double input_duration = -1;   // seconds, as the input declares it; -1 when not stated
    double output_duration = -1;  // seconds of audio written; -1 when unknown
    bool input_opened = false;    // FFmpeg recognised the input as media it can read
    QString last_error;           // the last line FFmpeg logged
    // Why FFmpeg could not write the MP3 (e.g. "No space left on device"); empty when it could.
    // FFmpeg still ends with status 0 when writing its last bytes fails.
    QString write_error;
};

ConversionReport parse_conversion_report(const QByteArray& progress_out, const QByteArray& log_err);

// The arguments that have FFmpeg embed the picture in `cover` (read with `cover_format`) into an
// MP3 of a moment's silence written to standard output: it ends with status 0 exactly when the
// conversion with that cover can succeed. A picture FFmpeg cannot take (an odd size, precision
// or layout, which no signature shows) fails the whole conversion, and a cover must never cost
// the song.
QStringList cover_check_arguments(const QString& cover, const QString& cover_format);

}  // namespace tk
