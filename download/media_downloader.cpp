#include "download/media_downloader.h"

#include <QFileInfo>
#include <QUrl>

#include "download/audio_intake.h"
#include "download/audio_page_finder.h"
#include "download/download_request.h"
#include "download/fetch.h"
#include "download/ffmpeg_tools.h"
#include "download/http_client.h"
#include "download/mp3_placement.h"
#include "storage/app_folders.h"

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

MediaJob read_media_request(const MediaRequest& request) {
    const auto refuse = [](const QString& why) {
        throw MediaError(QStringLiteral("The download cannot be carried out: %1.").arg(why));
    };
    if (request.urls.size() != 1)
        throw MediaError(QStringLiteral("Exactly one address can be downloaded at a time."));
    MediaJob job;
    job.download_url = request.urls.first();

    const QStringList best = {QStringLiteral("bestaudio/best"), QStringLiteral("bestaudio"),
                              QStringLiteral("best")};
    if (!best.contains(request.format))
        refuse(
            QStringLiteral("the stream choice \"%1\" is not the best audio").arg(request.format));

    const QString extension = QStringLiteral(".%(ext)s");
    const QString stem_path =
        request.outtmpl.chopped(std::min(request.outtmpl.size(), qsizetype(extension.size())));
    const QFileInfo target(stem_path);
    if (!request.outtmpl.endsWith(extension) || stem_path.contains(QLatin1String("%(")) ||
        target.fileName().isEmpty()) {
        throw MediaError(QStringLiteral("The output name is not usable."));
    }
    job.save_dir = target.absolutePath();
    job.stem = target.fileName();

    bool writes_metadata = false;
    for (qsizetype i = 0; i < request.postprocessors.size(); ++i) {
        const Postprocessor& step = request.postprocessors.at(i);
        if (i == 0 && step.key == EXTRACT_AUDIO_STEP) {
            const std::optional<int> kbps = bitrate_of(step.preferred_quality);
            if (step.preferred_codec != QLatin1String("mp3") || !kbps) {
                refuse(QStringLiteral("only MP3 at %1 kbit/s can be made, not %2 at \"%3\"")
                           .arg(bitrates_in_words(), step.preferred_codec, step.preferred_quality));
            }
            job.bitrate_kbps = *kbps;
        } else if (i == 1 && step.key == METADATA_STEP) {
            writes_metadata = step.add_metadata;
        } else {
            refuse(QStringLiteral("the step \"%1\" is not one it takes there").arg(step.key));
        }
    }
    if (job.bitrate_kbps == 0) refuse(QStringLiteral("it asks for no MP3"));

    const QStringList& args = request.postprocessor_args;
    for (qsizetype i = 0; i < args.size(); i += 2) {
        if (args.at(i) != QLatin1String("-metadata") || i + 1 == args.size() ||
            !args.at(i + 1).contains(QLatin1Char('='))) {
            refuse(QStringLiteral("FFmpeg's extra arguments may only be \"-metadata\" pairs"));
        }
    }
    if (!args.isEmpty() && !writes_metadata)
        refuse(QStringLiteral("it gives metadata without a step that writes it"));
    job.postprocessor_args = args;
    return job;
}

MediaDownloader::MediaDownloader(MediaRequest request) : request_(std::move(request)) {}

MediaDownloader::~MediaDownloader() = default;

QString MediaDownloader::download() {
    if (request_.cancel.stop_requested()) throw_cancelled();
    job_ = read_media_request(request_);
    const QString ffmpeg = find_ffmpeg(get_app_base_dir());
    if (ffmpeg.isEmpty()) throw MediaError(ffmpeg_missing_message());

    intake_ = std::make_unique<AudioIntake>(request_, job_, ffmpeg);
    AudioIntake& intake = *intake_;

    // The address may be a page that names the audio: one step from it, no more.
    QString address = job_.download_url;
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
    const QString placed = place_mp3(output, job_.save_dir, job_.stem, request_.temporaries);
    intake.keep();
    return placed;
}

}  // namespace tk
