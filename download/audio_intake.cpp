#include "download/audio_intake.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "download/cancel.h"
#include "download/cover_art.h"
#include "download/media_error.h"
#include "download/mp3_placement.h"
#include "download/temporary_files.h"
#include "platform/platform.h"

namespace tk {
namespace {

// How long FFmpeg's start waits for a cover still on its way, and how much audio may queue in
// memory meanwhile. The cover's fetch starts with the audio's and is usually long done.
constexpr qint64 COVER_WAIT_MS = 2000;
constexpr qint64 COVER_WAIT_BYTES = 16 * 1024 * 1024;

}  // namespace

AudioIntake::AudioIntake(const MediaRequest& request, const MediaJob& job, QString ffmpeg_program)
    : request_(request),
      job_(job),
      ffmpeg_program_(std::move(ffmpeg_program)),
      source_(temporary_file_template(job.save_dir, TemporaryKind::Part)),
      cover_(temporary_file_template(job.save_dir, TemporaryKind::Cover)),
      feeder_(request.cancel) {
    // What a killed copy left in this folder would stay there, hidden, for ever.
    remove_abandoned_temporary_files(job_.save_dir, QDateTime::currentDateTimeUtc());
    if (!source_.open()) cannot_create(source_.errorString());
    note(source_.fileName());
    hide_temporary_file(source_.fileName());
    try {
        open_output();
    } catch (const MediaError&) {
        if (!output_.isEmpty()) QFile::remove(output_);  // no destructor runs for it
        throw;
    }
}

// Notes a temporary file for TemporaryFiles::remove_all(); the program may be ending already.
void AudioIntake::note(const QString& path) const {
    if (request_.temporaries && !request_.temporaries->add(path)) throw_cancelled();
}

AudioIntake::~AudioIntake() {
    feeder_.stop();  // before its output goes
    output_file_.close();
    // Their locks go with them: a held descriptor would keep a removed file's space (on Windows
    // its name too) until the download's worker is gone.
    if (request_.temporaries) {
        for (const QString& path : {source_.fileName(), cover_.fileName(), output_})
            request_.temporaries->forget(path);
    }
    if (!kept_ && !output_.isEmpty()) QFile::remove(output_);
}

void AudioIntake::cannot_create(const QString& reason) const {
    throw MediaError(QStringLiteral("Could not create a file in %1: %2")
                         .arg(QDir::toNativeSeparators(job_.save_dir), reason));
}

// The MP3 keeps the permissions of this file, so it is made the way any new file is
// (QTemporaryFile would make it readable by its owner only).
void AudioIntake::open_output() {
    for (int attempt = 0; attempt < 100 && output_.isEmpty(); ++attempt) {
        output_file_.setFileName(
            QDir(job_.save_dir)
                .filePath(temporary_mp3_name(QRandomGenerator::global()->generate64())));
        if (output_file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            output_ = output_file_.fileName();
            note(output_);
            hide_temporary_file(output_);
        } else if (!output_file_.exists()) {
            cannot_create(output_file_.errorString());
        }
    }
    if (output_.isEmpty()) cannot_create(QStringLiteral("no free temporary name"));
}

// True once FFmpeg need not wait for the cover any longer: it is here, there is none, or
// waiting would cost too much time or memory.
bool AudioIntake::cover_settled() {
    if (!request_.cover || request_.cover->finished()) return true;
    if (!cover_wait_.isValid()) cover_wait_.start();
    return cover_wait_.elapsed() >= COVER_WAIT_MS || head_.size() >= COVER_WAIT_BYTES;
}

// Adds the cover to `plan` as a file for FFmpeg, after waiting for it as long as
// cover_settled() allows. Without one the plan stays as it is; it never fails the download.
void AudioIntake::add_cover(ConversionPlan& plan) {
    if (!request_.cover) return;
    while (!cover_settled() && !request_.cancel.stop_requested())
        request_.cover->picture(CANCEL_POLL_MS);
    const std::optional<CoverImage> picture = request_.cover->picture(0);
    if (!picture) return;
    if (!cover_.open()) return;
    note(cover_.fileName());
    hide_temporary_file(cover_.fileName());
    if (cover_.write(picture->bytes) != picture->bytes.size() || !cover_.flush()) {
        return;
    }
    plan.cover = cover_.fileName();
    plan.cover_format = cover_reader(picture->kind);
}

// FFmpeg on the pipe while piped_, on the whole source file otherwise.
void AudioIntake::start_ffmpeg(const AudioSniff& sniff) {
    const bool copy = sniff.kind == AudioSniff::Kind::Mp3 && sniff.mp3_kbps > 0 &&
                      sniff.mp3_kbps <= job_.bitrate_kbps;
    announced_duration_ = sniff.mp3_duration;
    ConversionPlan plan;
    plan.from_pipe = piped_;
    if (!piped_) plan.input = source_.fileName();
    plan.output = output_;
    plan.copy_audio = copy;
    plan.bitrate_kbps = job_.bitrate_kbps;
    plan.postprocessor_args = job_.postprocessor_args;
#ifdef Q_OS_UNIX
    plan.output_descriptor = output_file_.handle();
#endif
    add_cover(plan);
    feeder_.start(ffmpeg_program_, plan);
}

// Starts FFmpeg on the pipe and hands it what queued so far.
void AudioIntake::start_piped(const QString& address) {
    const AudioSniff sniff = *awaiting_cover_;
    awaiting_cover_.reset();
    piped_ = true;
    start_ffmpeg(sniff);
    const QByteArray queued = std::exchange(head_, QByteArray());
    feed(queued, address);
}

// Hands bytes to FFmpeg. Once it reads no more, why: cancel, its own reason, or, if it claims
// success, that it cannot have read everything.
void AudioIntake::feed(const QByteArray& bytes, const QString& address) {
    feeder_.feed(bytes);
    if (!feeder_.ended_early()) return;
    if (request_.cancel.stop_requested()) throw_cancelled();
    check_conversion(address);
    throw MediaError(
        QStringLiteral("FFmpeg stopped reading the download from %1 before it was complete.")
            .arg(address));
}

void AudioIntake::write_to_source(const QByteArray& bytes) {
    if (source_.write(bytes) != bytes.size()) cannot_write();
}

void AudioIntake::cannot_write() const {
    throw MediaError(QStringLiteral("Could not write the download to %1: %2")
                         .arg(QDir::toNativeSeparators(job_.save_dir), source_.errorString()));
}

// Once the kind is known: an MP4 goes to the file whole, anything else to FFmpeg's pipe once
// the cover is settled.
void AudioIntake::decide(const AudioSniff& sniff) {
    decided_ = true;
    if (sniff.kind != AudioSniff::Kind::Mp4) {
        awaiting_cover_ = sniff;
        return;
    }
    const QByteArray queued = std::exchange(head_, QByteArray());
    write_to_source(queued);
}

// Formats FFmpeg can read from a pipe are converted while the rest arrives; an MP4 whose index
// comes after its audio waits for the whole file, because FFmpeg must seek to it.
void AudioIntake::take(std::string_view chunk, const QString& address) {
    const QByteArray bytes(chunk.data(), qsizetype(chunk.size()));
    if (decided_ && !awaiting_cover_) {
        if (piped_) {
            feed(bytes, address);
        } else {
            write_to_source(bytes);
        }
        return;
    }
    head_ += bytes;
    if (!decided_) {
        const AudioSniff sniff = sniff_audio(head_, false);
        if (sniff.kind == AudioSniff::Kind::NeedMore) return;
        decide(sniff);
        if (!awaiting_cover_) return;
    }
    // The transfer goes on while the cover is awaited; its bytes queue here.
    if (cover_settled()) start_piped(address);
}

void AudioIntake::start_over() {
    head_.clear();
    decided_ = false;
    awaiting_cover_.reset();
    if (!source_.seek(0) || !source_.resize(0)) cannot_write();
}

QString AudioIntake::convert(const QString& address) {
    if (!decided_) decide(sniff_audio(head_, true));  // a short file: all of it is in `head_`
    if (awaiting_cover_) start_piped(address);        // waits for the cover as long as it may
    if (request_.cancel.stop_requested()) throw_cancelled();
    if (piped_) {
        feeder_.close_input();
    } else {
        if (!source_.flush()) cannot_write();
        start_ffmpeg(sniff_audio(QByteArray(), true));
    }
    check_conversion(address);
    // FFmpeg wrote into the file we opened; the name that file is placed by must still be it.
    if (!still_same_file(output_file_.handle(), QFile::encodeName(output_).toStdString())) {
        throw MediaError(QStringLiteral("The unfinished MP3 in %1 was replaced by something else "
                                        "while it was made, so nothing was saved.")
                             .arg(QDir::toNativeSeparators(job_.save_dir)));
    }
    output_file_.close();  // Windows renames no file that is open
    return output_;
}

// Waits for FFmpeg to end; throws why its MP3 cannot be kept.
void AudioIntake::check_conversion(const QString& address) {
    const ConversionRun run = feeder_.wait();
    // Whatever FFmpeg makes of it, a vanished folder is the cause to name.
    check_folder_still_there(job_.save_dir);
    conversion_verdict(run, address, job_.save_dir, announced_duration_);
}

}  // namespace tk
