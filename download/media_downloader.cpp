#include "download/media_downloader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include "download/audio_intake.h"
#include "download/audio_page_finder.h"
#include "download/ffmpeg_tools.h"
#include "download/http_client.h"
#include "download/mp3_placement.h"

namespace tk {

namespace {

constexpr qint64 MAX_PAGE_BYTES = 8 * 1024 * 1024;  // a track page is far smaller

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

[[noreturn]] void throw_cancelled() {
    throw MediaError(QStringLiteral("The download was cancelled."));
}

QString too_large_message(const QString& address, qint64 limit) {
    return QStringLiteral(
               "The download from %1 is larger than %2, far more than any song, so it was "
               "stopped.")
        .arg(address, QLocale::c().formattedDataSize(limit, limit % (1 << 20) == 0 ? 0 : 1,
                                                     QLocale::DataSizeTraditionalFormat));
}

}  // namespace

MediaDownloader::MediaDownloader(MediaRequest request) : request_(std::move(request)) {}

MediaDownloader::~MediaDownloader() = default;

QString MediaDownloader::download() {
    if (cancelled(request_.cancel)) throw_cancelled();
    if (request_.urls.size() != 1)
        throw MediaError(QStringLiteral("Exactly one address can be downloaded at a time."));
    const QString suffix = QStringLiteral(".%(ext)s");
    if (!request_.outtmpl.endsWith(suffix))
        throw MediaError(QStringLiteral("The output name is not usable."));
    const QFileInfo target(request_.outtmpl.chopped(suffix.size()));

    int bitrate = 192;
    for (const Postprocessor& pp : request_.postprocessors) {
        if (pp.key == QLatin1String("FFmpegExtractAudio") && pp.preferred_quality.toInt() > 0) {
            bitrate = pp.preferred_quality.toInt();
        }
    }
    const QString ffmpeg = find_ffmpeg(QCoreApplication::applicationDirPath());
    if (ffmpeg.isEmpty()) throw MediaError(ffmpeg_missing_message());

    intake_ = std::make_unique<AudioIntake>(request_, ffmpeg, target.absolutePath(), bitrate);
    AudioIntake& intake = *intake_;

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
                    return DataVerdict::stop(
                        too_large_message(address, request_.max_download_bytes));
                }
                return intake.take(chunk, address);
            }
            if (page.size() + qint64(chunk.size()) > MAX_PAGE_BYTES) {
                return DataVerdict::stop(
                    QStringLiteral("The page at %1 is too large to search for audio.")
                        .arg(address));
            }
            page.append(chunk.data(), qsizetype(chunk.size()));
            return DataVerdict::more();
        };
        http.on_progress = [&](std::int64_t so_far, std::int64_t total) {
            if (kind != Kind::Audio || !request_.progress_hook) return;
            request_.progress_hook({QStringLiteral("downloading"), so_far,
                                    total > 0 ? std::optional<qint64>(total) : std::nullopt,
                                    std::nullopt});
        };
        const HttpResult result = http_get(http);
        if (cancelled(request_.cancel)) throw_cancelled();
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
    const QString output = intake.convert(address);
    const QString placed =
        place_mp3(output, target.absolutePath(), target.fileName(), request_.temporaries);
    intake.keep();
    return placed;
}

}  // namespace tk
