/*
 * Turns one request into a finished MP3: the request is checked and copied into a job, its address
 * is fetched, a page is followed one step to the audio it names, and the audio is converted and
 * moved into the save folder. The job is filled first, because the fetches, the intake and the
 * time bounds are all set up from it. One intake serves both hops and then does the conversion. A
 * refused request or a cancel leaves as a thrown MediaError, so a path is returned only once the
 * MP3 has been placed.
 */
#include "download/media_downloader.h"

#include <QElapsedTimer>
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

// The first audio the page at `address` (which ended at `final_address`) names where the service
// keeps its audio; throws MediaError when it names none, or only elsewhere.
QString audio_named_by(const QByteArray& page, const QString& final_address, const QString& address,
                       const AllowedOrigins& origins) {
    // The final address goes along, since a redirect may have moved the page away from the address
    // that was asked.
    const QStringList candidates = find_audio_candidates(page, QUrl(final_address));
    if (candidates.isEmpty())
        throw MediaError(QStringLiteral("No audio was found at %1.").arg(address));
    // The first allowed candidate wins, so the finder's order counts; one from elsewhere ahead of
    // it is passed over and does not fail the page.
    for (const QString& candidate : candidates)
        if (origins.allows(QUrl(candidate))) return candidate;
    // Both texts go into one arg() call: with chained calls, a "%2F" inside the address would be
    // taken for the place of the second text.
    throw MediaError(QStringLiteral("The page at %1 names its audio at %2, which is not an address "
                                    "of the service, so it was not downloaded.")
                         .arg(address, QUrl(candidates.first()).toDisplayString()));
}

}  // namespace

MediaJob read_media_request(const MediaRequest& request) {
    // Does not return, and the code after its calls counts on that: *kbps below is read without
    // another check.
    const auto refuse = [](const QString& why) {
        throw MediaError(QStringLiteral("The download cannot be carried out: %1.").arg(why));
    };
    if (request.addresses.size() != 1)
        throw MediaError(QStringLiteral("Exactly one address can be downloaded at a time."));
    MediaJob job;
    job.download_address = request.addresses.first();

    const QStringList best = {QStringLiteral("bestaudio/best"), QStringLiteral("bestaudio"),
                              QStringLiteral("best")};
    if (!best.contains(request.format))
        refuse(
            QStringLiteral("the stream choice \"%1\" is not the best audio").arg(request.format));

    // Only the template's own ending is a field: the folder and the stem before it are plain
    // text, taken from the user's folder and the page's title and artist, so "%(", "%%" and "%"
    // there are characters of the name.
    const QString extension = QStringLiteral(".%(ext)s");
    // chopped() needs a length within the string, so the cut is capped for a template shorter than
    // the ending; whether the ending was there is checked below. "/music/Song.%(ext)s" leaves
    // "/music/Song", which gives the folder "/music" and the stem "Song".
    const QString stem_path =
        request.outtmpl.chopped(std::min(request.outtmpl.size(), qsizetype(extension.size())));
    const QFileInfo target(stem_path);
    if (!request.outtmpl.endsWith(extension) || target.fileName().isEmpty()) {
        throw MediaError(QStringLiteral("The output name is not usable."));
    }
    job.save_dir = target.absolutePath();
    job.stem = target.fileName();

    bool writes_metadata = false;
    // The position decides what a step may be: extraction at 0, metadata at 1. A repeated, swapped
    // or third step is therefore refused as well.
    for (qsizetype i = 0; i < request.postprocessors.size(); ++i) {
        const Postprocessor& step = request.postprocessors.at(i);
        if (i == 0 && step.key == EXTRACT_AUDIO_STEP) {
            const std::optional<int> kbps = kbps_of(step.preferred_quality);
            if (step.preferred_codec != QLatin1String("mp3") || !kbps) {
                refuse(QStringLiteral("only MP3 at %1 kbit/s can be made, not %2 at \"%3\"")
                           .arg(bitrates_in_words(), step.preferred_codec, step.preferred_quality));
            }
            job.conversion.bitrate_kbps = *kbps;
        } else if (i == 1 && step.key == METADATA_STEP) {
            writes_metadata = step.add_metadata;
        } else {
            refuse(QStringLiteral("the step \"%1\" is not one it takes there").arg(step.key));
        }
    }
    // With an empty step list the loop never runs and the bitrate keeps its initial 0.
    if (job.conversion.bitrate_kbps == 0) refuse(QStringLiteral("it asks for no MP3"));

    const QStringList& args = request.postprocessor_args;
    // Walks in twos. A lone "-metadata" at the end is caught by the size comparison, which has to
    // stand before at(i + 1) reads the value.
    for (qsizetype i = 0; i < args.size(); i += 2) {
        if (args.at(i) != QLatin1String("-metadata") || i + 1 == args.size() ||
            !args.at(i + 1).contains(QLatin1Char('='))) {
            refuse(QStringLiteral("FFmpeg's extra arguments may only be \"-metadata\" pairs"));
        }
    }
    // The reverse is accepted: a metadata step with no arguments to write.
    if (!args.isEmpty() && !writes_metadata)
        refuse(QStringLiteral("it gives metadata without a step that writes it"));
    job.postprocessor_args = args;

    job.ffmpeg_program = request.ffmpeg_location;
    job.cancel = request.cancel;
    job.cover = request.cover;
    job.temporaries = request.temporaries;
    job.progress_hook = request.progress_hook;
    job.connect_timeout_ms = request.connect_timeout_ms;
    job.low_speed_time_s = request.low_speed_time_s;
    job.max_download_bytes = request.max_download_bytes;
    job.max_unsized_bytes = request.max_unsized_bytes;
    job.max_unsized_ms = request.max_unsized_ms;
    job.retry = request.retry;
    job.first_address_retry = request.first_address_once_within_ms > 0
                                  ? RetryPolicy::once_within(request.first_address_once_within_ms)
                                  : request.retry;
    job.page_down_within_ms = request.first_address_once_within_ms;
    job.allowed_origins = request.allowed_origins;
    return job;
}

MediaDownloader::MediaDownloader(MediaRequest request) : request_(std::move(request)) {}

// Defined here because the header only forward-declares AudioIntake, and unique_ptr needs the
// complete type to delete it.
MediaDownloader::~MediaDownloader() = default;

QString MediaDownloader::download() {
    if (request_.cancel.stop_requested()) throw_cancelled();
    job_ = read_media_request(request_);
    if (job_.ffmpeg_program.isEmpty()) throw MediaError(ffmpeg_missing_message());

    intake_ = std::make_unique<AudioIntake>(job_);
    AudioIntake& intake = *intake_;

    // The address may be a page that names the audio: one step from it, no more.
    QString address = job_.download_address;
    bool source_whole = false;
    QElapsedTimer elapsed;
    elapsed.start();
    // The loop has no condition of its own: audio breaks out of it and a second page throws, so
    // hop is 0 or 1.
    for (int hop = 0;; ++hop) {
        Fetch fetch(job_, intake, address, hop > 0);
        if (hop == 0) {
            fetch.run(job_.first_address_retry);
        } else {
            // What follows from a page that was down keeps what is left of that page's bound.
            RetryPolicy policy = job_.retry;
            if (job_.page_down_within_ms > 0) {
                // With a bound of 10000 ms and 4000 ms gone, 6000 ms are left, and a longer
                // total_ms is cut to that. min_try_ms is the floor when the bound is nearly or
                // fully used up. A total_ms of 0 is replaced, as std::min would keep the 0.
                const qint64 left =
                    std::max(policy.min_try_ms, job_.page_down_within_ms - elapsed.elapsed());
                policy.total_ms = policy.total_ms > 0 ? std::min(policy.total_ms, left) : left;
            }
            fetch.run(policy);
        }
        // Overwritten on each hop, so convert() gets the value of the audio's fetch and not the
        // page's.
        source_whole = fetch.end_known();
        if (fetch.kind() == Fetch::Kind::Page) {
            if (hop > 0) throw MediaError(QStringLiteral("No audio was found at %1.").arg(address));
            address =
                audio_named_by(fetch.page(), fetch.final_address(), address, job_.allowed_origins);
            continue;
        }
        if (job_.progress_hook) {
            job_.progress_hook(
                {QStringLiteral("finished"), fetch.received(), fetch.received(), std::nullopt});
        }
        break;
    }
    const QString output = intake.convert(address, source_whole);
    const QString placed = place_mp3(output, job_.save_dir, job_.stem, job_.temporaries);
    // Stays after the placement, so that a throw from place_mp3 skips it.
    intake.keep();
    return placed;
}

}  // namespace tk
