#include "download/audio_intake.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "download/cover_art.h"
#include "download/media_error.h"
#include "download/mp3_placement.h"
#include "download/retry_wait.h"
#include "download/temporary_files.h"
#include "platform/platform.h"

namespace tk {
namespace {

// How long FFmpeg's start waits for a cover still on its way, and how much audio may queue in
// memory meanwhile. The cover's fetch starts with the audio's and is usually long done.
constexpr qint64 COVER_WAIT_MS = 2000;
constexpr qint64 COVER_WAIT_BYTES = 16 * 1024 * 1024;

}  // namespace

AudioIntake::AudioIntake(const MediaRequest& request, QString ffmpeg_program, QString folder,
                         int bitrate_kbps)
    : request_(request),
      ffmpeg_program_(std::move(ffmpeg_program)),
      folder_(std::move(folder)),
      bitrate_kbps_(bitrate_kbps),
      source_(QDir(folder_).filePath(QStringLiteral(".tunekite-XXXXXX.part"))),
      cover_(QDir(folder_).filePath(QStringLiteral(".tunekite-XXXXXX.cover"))),
      feeder_(request.cancel) {
    // What a killed copy left in this folder would stay there, hidden, for ever.
    remove_abandoned_temporary_files(folder_, QDateTime::currentDateTimeUtc());
    if (!source_.open()) cannot_create(source_.errorString());
    if (!note(source_.fileName())) throw_cancelled();
    hide_temporary_file(source_.fileName());
    try {
        open_output();
    } catch (const MediaError&) {
        if (!output_.isEmpty()) QFile::remove(output_);  // no destructor runs for it
        throw;
    }
}

// Notes a temporary file for TemporaryFiles::remove_all(); false once the program is ending.
bool AudioIntake::note(const QString& path) const {
    return !request_.temporaries || request_.temporaries->add(path);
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
                         .arg(QDir::toNativeSeparators(folder_), reason));
}

// The MP3 keeps the permissions of this file, so it is made the way any new file is
// (QTemporaryFile would make it readable by its owner only).
void AudioIntake::open_output() {
    for (int attempt = 0; attempt < 100 && output_.isEmpty(); ++attempt) {
        const QString name =
            QStringLiteral(".tunekite-%1.mp3")
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        output_file_.setFileName(QDir(folder_).filePath(name));
        if (output_file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            output_ = output_file_.fileName();
            if (!note(output_)) throw_cancelled();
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
    while (!cover_settled() && !cancelled(request_.cancel)) request_.cover->picture(50);
    const std::optional<CoverImage> picture = request_.cover->picture(0);
    if (!picture) return;
    if (!cover_.open() || !note(cover_.fileName())) return;
    hide_temporary_file(cover_.fileName());
    if (cover_.write(picture->bytes) != picture->bytes.size() || !cover_.flush()) {
        return;
    }
    plan.cover = cover_.fileName();
    plan.cover_format = QString::fromLatin1(
        picture->kind == CoverImage::Kind::Png ? COVER_FORMAT_PNG : COVER_FORMAT_JPEG);
}

std::optional<QString> AudioIntake::start_ffmpeg(const QString& input, const AudioSniff& sniff) {
    const bool copy = sniff.kind == AudioSniff::Kind::Mp3 && sniff.mp3_kbps > 0 &&
                      sniff.mp3_kbps <= bitrate_kbps_;
    announced_duration_ = sniff.mp3_duration;
    ConversionPlan plan{input, output_, copy, bitrate_kbps_, request_.postprocessor_args, {}, {}};
#ifdef Q_OS_UNIX
    plan.output_descriptor = output_file_.handle();
#endif
    add_cover(plan);
    return feeder_.start(ffmpeg_program_, plan);
}

// Starts FFmpeg on the pipe and hands it what queued so far.
std::optional<QString> AudioIntake::start_piped(const QString& address) {
    const AudioSniff sniff = *awaiting_cover_;
    awaiting_cover_.reset();
    piped_ = true;
    if (auto failure = start_ffmpeg(QStringLiteral("pipe:0"), sniff)) return failure;
    const bool fed = feeder_.feed(head_);
    head_.clear();
    if (!fed) return stopped_feeding(address);
    return std::nullopt;
}

// Why FFmpeg no longer takes data: cancel, its own reason, or, if it claims success, that it
// cannot have read everything.
QString AudioIntake::stopped_feeding(const QString& address) {
    if (cancelled(request_.cancel)) return cancelled_message();
    const QString reason = judge(address);
    if (!reason.isEmpty()) return reason;
    return QStringLiteral("FFmpeg stopped reading the download from %1 before it was complete.")
        .arg(address);
}

std::optional<QString> AudioIntake::write_to_source(const QByteArray& bytes) {
    if (source_.write(bytes) == bytes.size()) return std::nullopt;
    return write_failure();
}

QString AudioIntake::write_failure() const {
    return QStringLiteral("Could not write the download to %1: %2")
        .arg(QDir::toNativeSeparators(folder_), source_.errorString());
}

// Once the kind is known: an MP4 goes to the file whole, anything else to FFmpeg's pipe once
// the cover is settled.
std::optional<QString> AudioIntake::decide(const AudioSniff& sniff) {
    decided_ = true;
    if (sniff.kind != AudioSniff::Kind::Mp4) {
        awaiting_cover_ = sniff;
        return std::nullopt;
    }
    const auto failure = write_to_source(head_);
    head_.clear();
    return failure;
}

// Formats FFmpeg can read from a pipe are converted while the rest arrives; an MP4 whose index
// comes after its audio waits for the whole file, because FFmpeg must seek to it.
std::optional<QString> AudioIntake::take_bytes(std::string_view chunk, const QString& address) {
    const QByteArray bytes(chunk.data(), qsizetype(chunk.size()));
    if (decided_ && !awaiting_cover_) {
        if (!piped_) return write_to_source(bytes);
        if (!feeder_.feed(bytes)) return stopped_feeding(address);
        return std::nullopt;
    }
    head_ += bytes;
    if (!decided_) {
        const AudioSniff sniff = sniff_audio(head_, false);
        if (sniff.kind == AudioSniff::Kind::NeedMore) return std::nullopt;
        if (auto failure = decide(sniff)) return failure;
        if (!awaiting_cover_) return std::nullopt;
    }
    // The transfer goes on while the cover is awaited; its bytes queue here.
    if (!cover_settled()) return std::nullopt;
    return start_piped(address);
}

DataVerdict AudioIntake::take(std::string_view chunk, const QString& address) {
    try {
        if (const auto failure = take_bytes(chunk, address)) return DataVerdict::stop(*failure);
        return DataVerdict::more();
    } catch (const MediaError& e) {
        return DataVerdict::stop(e.message());
    }
}

bool AudioIntake::start_over() {
    if (fed_ffmpeg()) return false;
    head_.clear();
    decided_ = false;
    awaiting_cover_.reset();
    return source_.seek(0) && source_.resize(0);
}

QString AudioIntake::convert(const QString& address) {
    if (!decided_) {  // a short file: all of it is in `head_`
        if (const auto failure = decide(sniff_audio(head_, true))) throw MediaError(*failure);
    }
    if (awaiting_cover_) {  // waits for the cover as long as it may
        if (const auto failure = start_piped(address)) throw MediaError(*failure);
    }
    if (cancelled(request_.cancel)) throw_cancelled();
    if (piped_) {
        if (!feeder_.close_input()) throw_cancelled();
    } else {
        if (!source_.flush()) throw MediaError(write_failure());
        if (const auto not_started =
                start_ffmpeg(source_.fileName(), sniff_audio(QByteArray(), true)))
            throw MediaError(*not_started);
    }
    if (const QString reason = judge(address); !reason.isEmpty()) throw MediaError(reason);
    // FFmpeg wrote into the file we opened; the name that file is placed by must still be it.
    if (!still_same_file(output_file_.handle(), QFile::encodeName(output_).toStdString())) {
        throw MediaError(QStringLiteral("The unfinished MP3 in %1 was replaced by something else "
                                        "while it was made, so nothing was saved.")
                             .arg(QDir::toNativeSeparators(folder_)));
    }
    output_file_.close();  // Windows renames no file that is open
    return output_;
}

// Waits for FFmpeg to end; why its MP3 cannot be kept, or empty when it is whole.
QString AudioIntake::judge(const QString& address) {
    const std::optional<ConversionRun> run = feeder_.wait();
    if (!run) throw_cancelled();
    // Whatever FFmpeg makes of it, a vanished folder is the cause to name.
    check_folder_still_there(folder_);
    return conversion_verdict(*run, address, folder_, announced_duration_);
}

}  // namespace tk
