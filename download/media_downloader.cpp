#include "download/media_downloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QUrl>

#include "download/audio_page_finder.h"
#include "download/audio_sniffer.h"
#include "download/cover_art.h"
#include "download/ffmpeg_tools.h"
#include "download/http_client.h"
#include "download/temporary_files.h"
#include "download/track_resolver.h"
#include "platform/platform.h"
#include "storage/saved_file_name.h"

namespace tk {

namespace {

constexpr qint64 MAX_PAGE_BYTES = MAX_TRACK_PAGE_BYTES;
constexpr qint64 PIPE_BACKLOG = 1024 * 1024;  // unread bytes queued for FFmpeg at most
// The kernel's pipe to FFmpeg. Bytes reach it only when a piece of the transfer arrives, and
// servers send in bursts: a 64 KiB pipe runs dry between them and FFmpeg waits, idle, though
// we hold the next megabyte. This much carries it over any gap a transfer that keeps up has.
constexpr long FFMPEG_PIPE_BYTES = 1024 * 1024;
// How long FFmpeg's start waits for a cover still on its way, and how much audio may queue in
// memory meanwhile. The cover's fetch starts with the audio's and is usually long done.
constexpr qint64 COVER_WAIT_MS = 2000;
constexpr qint64 COVER_WAIT_BYTES = 16 * 1024 * 1024;

bool cancelled(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
}

bool looks_like_page(const HttpHead& head, std::string_view first_bytes) {
    const QString type = head.content_type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("text/html") || type == QLatin1String("application/xhtml+xml")) {
        return true;
    }
    if (type.startsWith(QLatin1String("audio/")) || type.startsWith(QLatin1String("video/"))) {
        return false;
    }
    // Servers that send no or a generic type: look at the bytes.
    QByteArray start =
        QByteArray(first_bytes.data(), qsizetype(std::min<size_t>(first_bytes.size(), 512)))
            .trimmed()
            .toLower();
    if (start.startsWith("\xef\xbb\xbf")) start = start.mid(3).trimmed();
    return start.startsWith("<!doctype html") || start.startsWith("<html") ||
           start.startsWith("<head") || start.startsWith("<!--");
}

QString too_large_message(const QString& address, qint64 limit) {
    return QStringLiteral(
               "The download from %1 is larger than %2, far more than any song, so it was "
               "stopped.")
        .arg(address, QLocale::c().formattedDataSize(limit, limit % (1 << 20) == 0 ? 0 : 1,
                                                     QLocale::DataSizeTraditionalFormat));
}

}  // namespace

// One download in progress: the temporary source and output files and the FFmpeg process.
struct MediaDownloader::Job {
    const MediaRequest& request;
    QString ffmpeg_program;
    QString folder;
    QString base_name;
    int bitrate_kbps = DEFAULT_BITRATE_KBPS;

    QTemporaryFile source;  // the downloaded bytes, for formats read from the whole file
    QTemporaryFile cover;   // the cover picture, for FFmpeg to read
    QString output;         // FFmpeg writes here; renamed to the final name at the end
    bool placed = false;
    std::unique_ptr<QProcess> ffmpeg;
    QByteArray head;  // the first bytes, until FFmpeg starts or the whole file is needed
    bool decided = false;
    std::optional<AudioSniff> awaiting_cover;  // the audio is known; FFmpeg waits for the cover
    QElapsedTimer cover_wait;
    bool ffmpeg_ended_early = false;  // FFmpeg stopped reading while the transfer went on
    double announced_duration = 0;    // seconds, from the source's own header when FFmpeg
                                      // cannot tell
    QString failure;                  // set inside transfer callbacks, which cannot throw

    Job(const MediaRequest& r, QString program, QString dir, QString name, int kbps)
        : request(r),
          ffmpeg_program(std::move(program)),
          folder(std::move(dir)),
          base_name(std::move(name)),
          bitrate_kbps(kbps),
          source(QDir(folder).filePath(QStringLiteral(".tunekite-XXXXXX.part"))),
          cover(QDir(folder).filePath(QStringLiteral(".tunekite-XXXXXX.cover"))) {}

    ~Job() {
        if (ffmpeg && ffmpeg->state() != QProcess::NotRunning) {
            ffmpeg->kill();
            ffmpeg->waitForFinished(5000);
        }
        if (!placed && !output.isEmpty()) QFile::remove(output);
    }

    [[noreturn]] void cannot_create(const QString& reason) const {
        throw MediaError(QStringLiteral("Could not create a file in %1: %2")
                             .arg(QDir::toNativeSeparators(folder), reason));
    }

    // Notes a temporary file for TemporaryFiles::remove_all(); false once the program is ending.
    bool note(const QString& path) const {
        return !request.temporaries || request.temporaries->add(path);
    }

    void open_files() {
        if (!source.open()) cannot_create(source.errorString());
        if (!note(source.fileName())) throw_cancelled();
        // The MP3 keeps the permissions of this file, so it is made the way any new file is
        // (QTemporaryFile would make it readable by its owner only).
        for (int attempt = 0; attempt < 100 && output.isEmpty(); ++attempt) {
            const QString name =
                QStringLiteral(".tunekite-%1.mp3")
                    .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
            QFile file(QDir(folder).filePath(name));
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                output = file.fileName();
                if (!note(output)) throw_cancelled();  // the destructor removes it
            } else if (!file.exists()) {
                cannot_create(file.errorString());
            }
        }
        if (output.isEmpty()) cannot_create(QStringLiteral("no free temporary name"));
    }

    // True once FFmpeg need not wait for the cover any longer: it is here, there is none, or
    // waiting would cost too much time or memory.
    bool cover_settled() {
        if (!request.cover || request.cover->finished()) return true;
        if (!cover_wait.isValid()) cover_wait.start();
        return cover_wait.elapsed() >= COVER_WAIT_MS || head.size() >= COVER_WAIT_BYTES;
    }

    // Adds the cover to `plan` as a file for FFmpeg, after waiting for it as long as
    // cover_settled() allows. Without one the plan stays as it is; it never fails the download.
    void add_cover(ConversionPlan& plan) {
        if (!request.cover) return;
        while (!cover_settled() && !cancelled(request.cancel)) request.cover->picture(50);
        const std::optional<CoverImage> picture = request.cover->picture(0);
        if (!picture) return;
        if (!cover.open() || !note(cover.fileName()) ||
            cover.write(picture->bytes) != picture->bytes.size() || !cover.flush()) {
            return;
        }
        plan.cover = cover.fileName();
        plan.cover_format = QString::fromLatin1(
            picture->kind == CoverImage::Kind::Png ? COVER_FORMAT_PNG : COVER_FORMAT_JPEG);
    }

    bool start_ffmpeg(const QString& input, const AudioSniff& sniff) {
        const bool copy = sniff.kind == AudioSniff::Kind::Mp3 && sniff.mp3_kbps > 0 &&
                          sniff.mp3_kbps <= bitrate_kbps;
        announced_duration = sniff.mp3_duration;
        ConversionPlan plan{input, output, copy, bitrate_kbps, request.postprocessor_args, {}, {}};
        add_cover(plan);
        ffmpeg = std::make_unique<QProcess>();
        const bool piped = input == QLatin1String("pipe:0");
        if (!piped) ffmpeg->setStandardInputFile(QProcess::nullDevice());
        start_ffmpeg_process(*ffmpeg, ffmpeg_program, ffmpeg_arguments(plan),
                             piped ? FFMPEG_PIPE_BYTES : 0);
        if (!ffmpeg->waitForStarted()) {
            failure = QStringLiteral("FFmpeg could not be started (%1): %2")
                          .arg(QDir::toNativeSeparators(ffmpeg_program), ffmpeg->errorString());
            return false;
        }
        return true;
    }

    // No event loop runs here, so queued bytes move only when we move them: as many as the pipe
    // takes now. (Each waitForBytesWritten writes one buffered block of at most 16 KiB, so one
    // call per piece received would never catch up on what queued while FFmpeg started.)
    void push_to_pipe() {
        while (ffmpeg->bytesToWrite() > 0 && ffmpeg->waitForBytesWritten(0)) {
        }
    }

    // Hands bytes to FFmpeg, waiting while it is behind so the transfer slows to its pace.
    // False stops the transfer: on cancel, and as soon as FFmpeg has ended, because it reads
    // nothing more and the rest of the download would only pile up in memory.
    bool feed(const QByteArray& bytes) {
        if (ffmpeg_gone()) return false;
        ffmpeg->write(bytes);
        push_to_pipe();
        while (ffmpeg->bytesToWrite() > PIPE_BACKLOG) {
            if (cancelled(request.cancel) || ffmpeg_gone()) return false;
            ffmpeg->waitForBytesWritten(100);
        }
        return !ffmpeg_gone();
    }

    // QProcess learns of the exit (and of a broken pipe) inside its waitFor... calls, which
    // feed() makes for every piece.
    bool ffmpeg_gone() {
        if (ffmpeg->state() == QProcess::NotRunning || ffmpeg->error() == QProcess::WriteError)
            ffmpeg_ended_early = true;
        return ffmpeg_ended_early;
    }

    bool write_failed() {
        failure = QStringLiteral("Could not write the download to %1: %2")
                      .arg(QDir::toNativeSeparators(folder), source.errorString());
        return false;
    }

    // Formats FFmpeg can read from a pipe are converted while the rest arrives; an MP4 whose
    // index comes after its audio waits for the whole file, because FFmpeg must seek to it.
    bool take_audio(std::string_view chunk) {
        const QByteArray bytes(chunk.data(), qsizetype(chunk.size()));
        if (decided && !awaiting_cover)
            return ffmpeg ? feed(bytes) : source.write(bytes) == bytes.size() || write_failed();
        head += bytes;
        if (!decided) {
            const AudioSniff sniff = sniff_audio(head, false);
            if (sniff.kind == AudioSniff::Kind::NeedMore) return true;
            decided = true;
            if (sniff.kind == AudioSniff::Kind::Mp4) {
                const bool ok = source.write(head) == head.size() || write_failed();
                head.clear();
                return ok;
            }
            awaiting_cover = sniff;
        }
        // The transfer goes on while the cover is awaited; its bytes queue here.
        return !cover_settled() || start_piped();
    }

    // Starts FFmpeg on the pipe and hands it what queued so far.
    bool start_piped() {
        const AudioSniff sniff = *awaiting_cover;
        awaiting_cover.reset();
        if (!start_ffmpeg(QStringLiteral("pipe:0"), sniff)) return false;
        const bool ok = feed(head);
        head.clear();
        return ok;
    }

    [[noreturn]] static void throw_cancelled() {
        throw MediaError(QStringLiteral("The download was cancelled."));
    }

    // After the transfer: finish or run the conversion, then check the result.
    void convert(const QString& address) {
        if (!decided) {  // a short file: all of it is in `head`
            decided = true;
            const AudioSniff sniff = sniff_audio(head, true);
            if (sniff.kind == AudioSniff::Kind::Mp4) {
                if (source.write(head) != head.size()) write_failed();
            } else {
                awaiting_cover = sniff;
            }
        }
        if (awaiting_cover) start_piped();  // waits for the cover as long as it may
        if (cancelled(request.cancel)) throw_cancelled();
        if (!failure.isEmpty()) throw MediaError(failure);
        if (ffmpeg) {
            while (ffmpeg->bytesToWrite() > 0 && ffmpeg->state() == QProcess::Running) {
                if (cancelled(request.cancel)) throw_cancelled();
                ffmpeg->waitForBytesWritten(100);
            }
            ffmpeg->closeWriteChannel();
        } else {
            if (!source.flush()) {
                write_failed();
                throw MediaError(failure);
            }
            if (!start_ffmpeg(source.fileName(), sniff_audio(QByteArray(), true)))
                throw MediaError(failure);
        }
        judge(address);
    }

    // FFmpeg ended while audio was still arriving: its own reason, or, if it claims success,
    // that it cannot have read everything.
    [[noreturn]] void judge_early_end(const QString& address) {
        judge(address);
        throw MediaError(
            QStringLiteral("FFmpeg stopped reading the download from %1 before it was complete.")
                .arg(address));
    }

    // Waits for FFmpeg to end and throws unless it made a whole MP3.
    void judge(const QString& address) {
        while (!ffmpeg->waitForFinished(100)) {
            if (ffmpeg->state() == QProcess::NotRunning) break;
            if (cancelled(request.cancel)) throw_cancelled();
        }
        // Whatever FFmpeg makes of it, a vanished folder is the cause to name.
        check_folder_still_there();
        ConversionReport report = parse_conversion_report(ffmpeg->readAllStandardOutput(),
                                                          ffmpeg->readAllStandardError());
        if (report.input_duration <= 0) report.input_duration = announced_duration;
        if (ffmpeg->exitStatus() != QProcess::NormalExit) {
            throw MediaError(QStringLiteral(
                "FFmpeg ended unexpectedly before the MP3 was finished (it crashed or was "
                "stopped by another program)."));
        }
        if (ffmpeg->exitCode() != 0) {
            if (!report.input_opened) {
                throw MediaError(
                    QStringLiteral("The download from %1 is not audio that FFmpeg can read (%2).")
                        .arg(address, report.last_error));
            }
            throw MediaError(QStringLiteral("FFmpeg could not convert the audio to MP3: %1")
                                 .arg(report.last_error));
        }
        if (report.write_error.contains(QLatin1String("No space left"))) {
            throw MediaError(QStringLiteral("There is not enough free space in %1 for the MP3.")
                                 .arg(QDir::toNativeSeparators(folder)));
        }
        if (!report.write_error.isEmpty()) {
            throw MediaError(QStringLiteral("FFmpeg could not write the MP3 into %1: %2")
                                 .arg(QDir::toNativeSeparators(folder), report.write_error));
        }
        // FFmpeg ends with status 0 even when it could read only part of its input.
        if (report.output_duration <= 0) {
            throw MediaError(QStringLiteral("FFmpeg produced no audio from %1.").arg(address));
        }
        if (report.input_duration > 0 &&
            report.output_duration < report.input_duration * 0.9 - 0.5) {
            throw MediaError(
                QStringLiteral("The converted MP3 is only %1 s long, but the download "
                               "should hold %2 s of audio; the download may be damaged.")
                    .arg(report.output_duration, 0, 'f', 1)
                    .arg(report.input_duration, 0, 'f', 1));
        }
    }

    void check_folder_still_there() const {
        if (QFileInfo(folder).isDir()) return;
        throw MediaError(
            QStringLiteral("The folder %1 was removed during the download, so the song was not "
                           "saved.")
                .arg(QDir::toNativeSeparators(folder)));
    }

    // Moves the checked MP3 to its final name without ever replacing a file that is there.
    QString place() {
        check_folder_still_there();
        QString error;
        std::optional<QString> target;
        const auto move = [&] {
            target =
                place_without_replacing(output, folder, base_name, QStringLiteral(".mp3"), &error);
            return target.has_value();
        };
        if (request.temporaries ? !request.temporaries->place(output, move) : !move()) {
            if (error.isEmpty()) throw_cancelled();  // the program is ending
            throw MediaError(error);
        }
        placed = true;
        return *target;
    }
};

MediaDownloader::MediaDownloader(MediaRequest request) : request_(std::move(request)) {}

MediaDownloader::~MediaDownloader() = default;

QString MediaDownloader::download() {
    if (cancelled(request_.cancel)) Job::throw_cancelled();
    if (request_.urls.size() != 1)
        throw MediaError(QStringLiteral("Exactly one address can be downloaded at a time."));
    const QString suffix = QStringLiteral(".%(ext)s");
    if (!request_.outtmpl.endsWith(suffix))
        throw MediaError(QStringLiteral("The output name is not usable."));
    const QFileInfo target(request_.outtmpl.chopped(suffix.size()));

    int bitrate = DEFAULT_BITRATE_KBPS;
    for (const Postprocessor& pp : request_.postprocessors) {
        if (pp.key == QLatin1String("FFmpegExtractAudio") && pp.preferred_quality.toInt() > 0) {
            bitrate = pp.preferred_quality.toInt();
        }
    }
    const QString ffmpeg = find_ffmpeg(QCoreApplication::applicationDirPath());
    if (ffmpeg.isEmpty()) throw MediaError(ffmpeg_missing_message());

    job_ =
        std::make_unique<Job>(request_, ffmpeg, target.absolutePath(), target.fileName(), bitrate);
    Job& job = *job_;
    job.open_files();

    QString address = request_.urls.first();
    for (int hop = 0;; ++hop) {
        enum class Kind { Unknown, Page, Audio } kind = Kind::Unknown;
        QByteArray page;
        qint64 received = 0;
        HttpRequest http;
        http.url = address;
        http.connect_timeout_ms = request_.connect_timeout_ms;
        http.low_speed_limit = 1024;
        http.low_speed_time_s = request_.low_speed_time_s;
        http.cancel = request_.cancel;
        http.on_data = [&](const HttpHead& head, std::string_view chunk) {
            if (kind == Kind::Unknown)
                kind = looks_like_page(head, chunk) ? Kind::Page : Kind::Audio;
            if (kind == Kind::Audio) {
                received += qint64(chunk.size());
                if (received > request_.max_download_bytes ||
                    head.content_length > request_.max_download_bytes) {
                    job.failure = too_large_message(address, request_.max_download_bytes);
                    return false;
                }
                return job.take_audio(chunk);
            }
            if (page.size() + qint64(chunk.size()) > MAX_PAGE_BYTES) {
                job.failure =
                    QStringLiteral("The page at %1 is too large to search for audio.").arg(address);
                return false;
            }
            page.append(chunk.data(), qsizetype(chunk.size()));
            return true;
        };
        http.on_progress = [&](std::int64_t so_far, std::int64_t total) {
            if (kind != Kind::Audio || !request_.progress_hook) return;
            request_.progress_hook({QStringLiteral("downloading"), so_far,
                                    total > 0 ? std::optional<qint64>(total) : std::nullopt,
                                    std::nullopt});
        };
        const HttpResult result = http_get(http);
        if (cancelled(request_.cancel)) Job::throw_cancelled();
        if (!job.failure.isEmpty()) throw MediaError(job.failure);
        if (job.ffmpeg_ended_early) job.judge_early_end(address);
        if (!result.ok) throw MediaError(result.error);

        if (kind == Kind::Page) {
            if (hop > 0) throw MediaError(QStringLiteral("No audio was found at %1.").arg(address));
            const QStringList candidates = find_audio_candidates(
                page, QUrl(result.head.final_url.isEmpty() ? address : result.head.final_url));
            if (candidates.isEmpty())
                throw MediaError(QStringLiteral("No audio was found at %1.").arg(address));
            address = candidates.first();
            continue;
        }
        if (kind == Kind::Unknown)
            throw MediaError(QStringLiteral("The server sent nothing for %1.").arg(address));
        if (request_.progress_hook) {
            request_.progress_hook({QStringLiteral("finished"), received, received, std::nullopt});
        }
        break;
    }
    job.convert(address);
    return job.place();
}

}  // namespace tk
