// Where the audio of one download goes as it arrives: the format is told from the first bytes,
// then FFmpeg converts it from its pipe while the rest arrives, or, for an MP4 whose index comes
// last, the bytes are kept in a temporary file and converted once complete. The converted MP3
// stays under a hidden temporary name until the caller places it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <optional>
#include <string_view>

#include "download/audio_sniffer.h"
#include "download/ffmpeg_feeder.h"
#include "download/media_downloader.h"

namespace tk {

class AudioIntake {
  public:
    // Makes the temporary files in the job's save folder; throws MediaError when it cannot.
    // `request` gives the cancel request, the cover and where temporary files are noted.
    AudioIntake(const MediaRequest& request, const MediaJob& job, QString ffmpeg_program);
    // Stops FFmpeg if it still runs and removes every temporary file, the MP3 too unless kept.
    ~AudioIntake();
    AudioIntake(const AudioIntake&) = delete;
    AudioIntake& operator=(const AudioIntake&) = delete;

    // Each throws MediaError on cancel, on a write error, or when FFmpeg gave up on the data.

    // Takes the next bytes of the audio from `address`.
    void take(std::string_view chunk, const QString& address);
    // True once bytes have gone to FFmpeg, which cannot take them back.
    bool fed_ffmpeg() const { return feeder_.started() && piped_; }
    // Forgets all that was taken, so the audio can be taken again from its first byte; only
    // while nothing has reached FFmpeg.
    void start_over();

    // After the whole transfer: runs or finishes the conversion and checks its result. Returns
    // the MP3's temporary path, once FFmpeg made a whole MP3.
    QString convert(const QString& address);
    // The MP3 was placed under its final name: it is no longer ours to remove.
    void keep() { kept_ = true; }

  private:
    [[noreturn]] void cannot_create(const QString& reason) const;
    void note(const QString& path) const;
    void open_output();
    bool cover_settled();
    void add_cover(ConversionPlan& plan);
    void start_ffmpeg(const AudioSniff& sniff);
    void start_piped(const QString& address);
    void feed(const QByteArray& bytes, const QString& address);
    void write_to_source(const QByteArray& bytes);
    [[noreturn]] void cannot_write() const;
    void decide(const AudioSniff& sniff);
    void check_conversion(const QString& address);

    const MediaRequest& request_;
    const MediaJob& job_;
    const QString ffmpeg_program_;

    QTemporaryFile source_;  // the downloaded bytes, for formats read from the whole file
    QTemporaryFile cover_;   // the cover picture, for FFmpeg to read
    QString output_;         // FFmpeg writes here
    // The MP3, created by us and kept open until FFmpeg ends: on POSIX FFmpeg writes through
    // this very descriptor, so a name swapped for a link in a shared save folder before FFmpeg
    // opens it leads FFmpeg nowhere else; on Windows Qt's handle, which does not share delete
    // access, keeps the name from being removed or replaced meanwhile.
    QFile output_file_;
    bool kept_ = false;
    FfmpegFeeder feeder_;
    bool piped_ = false;  // FFmpeg reads from its pipe, not from `source_`
    QByteArray head_;     // the first bytes, until FFmpeg starts or the whole file is needed
    bool decided_ = false;
    std::optional<AudioSniff> awaiting_cover_;  // the audio is known; FFmpeg waits for the cover
    QElapsedTimer cover_wait_;
    double announced_duration_ = 0;  // seconds, from the source's own header when FFmpeg
                                     // cannot tell
};

}  // namespace tk
