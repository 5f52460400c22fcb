#include "download/download_worker.h"

#include <QDir>
#include <QElapsedTimer>
#include <cmath>

#include "download/cover_art.h"
#include "download/download_request.h"
#include "download/ffmpeg_tools.h"
#include "download/track_resolver.h"
#include "resources/texts.h"
#include "storage/app_folders.h"
#include "storage/saved_file_name.h"

namespace tk {

std::optional<int> progress_percent(const ProgressInfo& info) {
    qint64 total = info.total_bytes.value_or(0);
    if (total == 0) total = info.total_bytes_estimate.value_or(0);
    if (total <= 0) return std::nullopt;
    const double percent = double(info.downloaded_bytes.value_or(0)) / double(total) * 100.0;
    return int(std::trunc(std::clamp(percent, 0.0, 100.0)));
}

QString failure_outcome_message(const std::exception_ptr& failure) {
    QString why;
    try {
        std::rethrow_exception(failure);
    } catch (const MediaError& e) {
        why = e.message();
    } catch (...) {
        why = QStringLiteral("An unexpected error occurred.");
    }
    return QString::fromUtf8(TEXT.download_failed) + QLatin1Char('\n') + why;
}

DownloadWorker::DownloadWorker(QString source_url_, QString save_dir_, QString selected_quality_,
                               QObject* parent)
    : QThread(parent),
      source_url(std::move(source_url_)),
      save_dir(std::move(save_dir_)),
      selected_quality(std::move(selected_quality_)) {}

DownloadWorker::~DownloadWorker() {
    cancel();
    wait();
}

namespace {

// "1.4 MB": megabytes of 10^6 bytes, one decimal, as a count without a total is shown.
QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

}  // namespace

void DownloadWorker::on_progress(const ProgressInfo& info) {
    if (info.status == QLatin1String("downloading")) {
        const auto percent = progress_percent(info);
        if (!percent) {
            // No total: a busy bar and the bytes so far, "Downloading (1.4 MB)", anew at each
            // tenth of a megabyte.
            const qint64 bytes = info.downloaded_bytes.value_or(0);
            if (bytes / 100000 == shown_tenths_) return;
            shown_tenths_ = bytes / 100000;
            last_percent_ = PROGRESS_BUSY;
            emit progress_changed(PROGRESS_BUSY,
                                  QStringLiteral("%1 (%2)").arg(QString::fromUtf8(TEXT.downloading),
                                                                megabytes(bytes)));
            return;
        }
        // Reports arrive per received block; only a new percentage changes what is shown.
        if (*percent == last_percent_) return;
        last_percent_ = *percent;
        reached_percent_ = *percent;
        emit progress_changed(
            *percent,
            QStringLiteral("%1 (%2%)").arg(QString::fromUtf8(TEXT.downloading)).arg(*percent));
    } else if (info.status == QLatin1String("reconnecting")) {
        // "Reconnecting (2/5)... (42%)"; the next percentage, even the same, shows the
        // transfer is back.
        const std::optional<int> known = progress_percent(info);
        const int percent = known.value_or(reached_percent_);
        last_percent_ = -1;
        shown_tenths_ = -1;
        // Without a total, the megabytes received stand for the percentage.
        const bool busy = !known;
        emit progress_changed(busy ? PROGRESS_BUSY : percent,
                              QStringLiteral("%1 (%2/%3)... (%4)")
                                  .arg(QString::fromUtf8(TEXT.reconnecting))
                                  .arg(info.reconnect_attempt)
                                  .arg(info.reconnect_attempts)
                                  .arg(busy ? megabytes(info.downloaded_bytes.value_or(0))
                                            : QStringLiteral("%1%").arg(percent)));
    } else if (info.status == QLatin1String("finished")) {
        last_percent_ = 100;
        emit progress_changed(100, QString::fromUtf8(TEXT.finalizing));
    }
}

void DownloadWorker::run() {
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        emit status_changed(QString::fromUtf8(TEXT.parsing));
        ResolverOptions options;
        options.cancel = cancel_.get_token();
        options.origins = allowed_origins;
        options.retry = timings.page_retry;
        const TrackMetadata track = parse_suno_metadata(with_default_scheme(source_url), options);

        MediaRequest request;
        request.addresses = {track.download_address};
        request.format = QStringLiteral("bestaudio/best");
        // Shortened and made safe for the file system; the history keeps the whole names.
        request.outtmpl = QDir(save_dir).filePath(
            saved_file_stem(track.title, track.artist, save_dir, QStringLiteral(".mp3")) +
            QStringLiteral(".%(ext)s"));
        request.postprocessors = {
            Postprocessor{EXTRACT_AUDIO_STEP, QStringLiteral("mp3"), selected_quality, false},
            Postprocessor{METADATA_STEP, {}, {}, true},
        };
        request.postprocessor_args =
            song_metadata_arguments(track.tag_title, track.tag_artist, album_tags, track.song_page);
        request.progress_hook = [this](const ProgressInfo& info) { on_progress(info); };
        request.cancel = cancel_.get_token();
        request.temporaries = &temporaries_;
        request.allowed_origins = allowed_origins;
        request.retry = timings.audio_retry;
        request.max_unsized_ms = timings.unsized_body_ms;
        if (track.page_fetch_failed) {
            // The resolver has already waited for this page: one more try in what is left of
            // the bound, with a few seconds kept for ending it.
            request.first_address_once_within_ms =
                std::max<qint64>(timings.failed_page_least_try_ms,
                                 timings.failed_page_download_ms - timings.failed_page_ending_ms -
                                     elapsed.elapsed());
        }

        emit status_changed(QString::fromUtf8(TEXT.starting));
        request.ffmpeg_location = find_ffmpeg(get_app_base_dir());
        QString saved_path;
        {
            // The cover arrives beside the audio; it is stopped when the download ends.
            const CoverFetch cover(track.cover_addresses, request.ffmpeg_location, COVER_TIMEOUT_MS,
                                   allowed_origins);
            request.cover = &cover;
            MediaDownloader downloader(request);
            saved_path = downloader.download();
        }  // closed here, on failure too, by the destructor

        emit finished_download(true, QString::fromUtf8(TEXT.done),
                               {{OUTCOME_TITLE, track.title},
                                {OUTCOME_ARTIST, track.artist},
                                {OUTCOME_URL, source_url},
                                {OUTCOME_PATH, saved_path},
                                {OUTCOME_BITRATE, selected_quality}});
    } catch (...) {
        emit finished_download(false, failure_outcome_message(std::current_exception()), {});
    }
}

}  // namespace tk
