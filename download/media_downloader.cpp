#include "download/media_downloader.h"

#include <QFileInfo>
#include <QUrl>

#include "download/audio_intake.h"
#include "download/audio_page_finder.h"
#include "download/fetch.h"
#include "download/ffmpeg_tools.h"
#include "download/http_client.h"
#include "download/mp3_placement.h"
#include "download/retry_wait.h"
#include "download/track_resolver.h"

namespace tk {
namespace {

// The first audio the page at `address` (which ended at `final_url`) names where the service
// keeps its audio; throws MediaError when it names none, or only elsewhere.
QString audio_named_by(const QByteArray& page, const QString& final_url, const QString& address,
                       const AllowedOrigins& origins) {
    const QStringList candidates = find_audio_candidates(page, QUrl(final_url));
    if (candidates.isEmpty())
        throw MediaError(QStringLiteral("No audio was found at %1.").arg(address));
    for (const QString& candidate : candidates)
        if (origins.allows(QUrl(candidate))) return candidate;
    throw MediaError(QStringLiteral("The page at %1 names its audio at %2, which is not an address "
                                    "of the service, so it was not downloaded.")
                         .arg(address, QUrl(candidates.first()).toDisplayString()));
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

    int bitrate = DEFAULT_BITRATE_KBPS;
    for (const Postprocessor& pp : request_.postprocessors) {
        if (pp.key == QLatin1String("FFmpegExtractAudio") && pp.preferred_quality.toInt() > 0) {
            bitrate = pp.preferred_quality.toInt();
        }
    }
    const QString ffmpeg = find_ffmpeg(program_folder());
    if (ffmpeg.isEmpty()) throw MediaError(ffmpeg_missing_message());

    intake_ = std::make_unique<AudioIntake>(request_, ffmpeg, target.absolutePath(), bitrate);
    AudioIntake& intake = *intake_;

    // The address may be a page that names the audio: one step from it, no more.
    QString address = request_.urls.first();
    for (int hop = 0;; ++hop) {
        Fetch fetch(request_, intake, address, hop > 0);
        fetch.run(hop == 0 ? request_.first_address_once_within_ms : 0);
        if (fetch.kind() == Fetch::Kind::Page) {
            if (hop > 0) throw MediaError(QStringLiteral("No audio was found at %1.").arg(address));
            address =
                audio_named_by(fetch.page(), fetch.final_url(), address, request_.allowed_origins);
            continue;
        }
        if (request_.progress_hook) {
            request_.progress_hook(
                {QStringLiteral("finished"), fetch.received(), fetch.received(), std::nullopt});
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
