#include "download/media_downloader.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include "download/audio_intake.h"
#include "download/audio_page_finder.h"
#include "download/ffmpeg_tools.h"
#include "download/http_client.h"
#include "download/mp3_placement.h"
#include "download/retry_wait.h"
#include "download/track_resolver.h"

namespace tk {

namespace {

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

// "bytes 100-999/1000": the first byte and the whole size (-1 for "*"); nothing when unreadable.
std::optional<std::pair<qint64, qint64>> parse_content_range(const QString& value) {
    static const QRegularExpression form(QStringLiteral(R"(^bytes\s+(\d+)-(\d+)/(\d+|\*)$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(value.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const QString total = match.captured(3);
    return std::pair{match.captured(1).toLongLong(),
                     total == QLatin1String("*") ? qint64(-1) : total.toLongLong()};
}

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

// One address fetched to its end: a page to search for audio, or the audio itself, handed to
// the intake as it arrives. A transfer cut by a passing fault is asked again, the audio from
// the byte where it stopped, so the intake (and FFmpeg behind it) never notices.
class Fetch {
  public:
    enum class Kind { Unknown, Page, Audio };

    // `named_by_page`: the address came from a page, so it and its redirects must be allowed.
    Fetch(const MediaRequest& request, AudioIntake& intake, QString address, bool named_by_page)
        : request_(request),
          intake_(intake),
          address_(std::move(address)),
          named_by_page_(named_by_page) {}

    // Throws MediaError when the transfer fails for good.
    void run() {
        for (int tries = 0;; ++tries) {
            if (kind_ == Kind::Audio && total_ >= 0 && taken_ >= total_) return;  // all here
            const HttpResult result = http_get(next_request());
            if (cancelled(request_.cancel)) throw_cancelled();
            if (result.ok) {
                final_url_ = result.head.final_url;
                if (kind_ == Kind::Unknown)
                    throw MediaError(
                        QStringLiteral("The server sent nothing for %1.").arg(address_));
                return;
            }
            const bool passing = may_pass(result.failure) ||
                                 (tries > 0 && result.failure == HttpFailure::Unreachable);
            if (!passing || tries >= request_.retry_waits_ms.size()) {
                if (tries == 0 || result.failure == HttpFailure::Receiver)
                    throw MediaError(result.error);
                throw MediaError(result.error +
                                 QStringLiteral(" It was tried %1 times.").arg(tries + 1));
            }
            last_failure_ = result.error;
            reconnect(tries, result.head.retry_after);
        }
    }

    Kind kind() const { return kind_; }
    const QByteArray& page() const { return page_; }
    QString final_url() const { return final_url_.isEmpty() ? address_ : final_url_; }
    qint64 received() const { return taken_; }

  private:
    HttpRequest next_request() {
        HttpRequest http;
        http.url = address_;
        http.connect_timeout_ms = request_.connect_timeout_ms;
        http.low_speed_limit = 1024;
        http.low_speed_time_s = request_.low_speed_time_s;
        http.cancel = request_.cancel;
        if (named_by_page_) http.only_origins = request_.allowed_origins;
        if (kind_ != Kind::Audio) {  // a page, or nothing yet: from the start
            kind_ = Kind::Unknown;
            page_.clear();
        } else if (taken_ > 0 && resumable_) {
            http.range_from = taken_;
            http.if_range = validator_;
        }
        continuing_ = http.range_from > 0;
        response_checked_ = false;
        http.on_data = [this](const HttpHead& head, std::string_view chunk) {
            return on_data(head, chunk);
        };
        http.on_progress = [this](std::int64_t so_far, std::int64_t total) {
            if (kind_ != Kind::Audio || !request_.progress_hook) return;
            const qint64 whole = total_ >= 0 ? total_ : total > 0 ? base_ + total : -1;
            request_.progress_hook({QStringLiteral("downloading"), base_ + so_far,
                                    whole > 0 ? std::optional<qint64>(whole) : std::nullopt,
                                    std::nullopt});
        };
        base_ = http.range_from;
        return http;
    }

    // Announces the next try and waits for it; a cancel ends the wait at once.
    void reconnect(int tries, const QString& retry_after) {
        const qint64 wait = wait_before_retry(request_.retry_waits_ms.at(tries), retry_after,
                                              request_.max_retry_wait_ms);
        if (request_.progress_hook) {
            ProgressInfo info{QStringLiteral("reconnecting"), taken_,
                              total_ > 0 ? std::optional<qint64>(total_) : std::nullopt,
                              std::nullopt};
            info.reconnect_attempt = tries + 1;
            info.reconnect_attempts = int(request_.retry_waits_ms.size());
            request_.progress_hook(info);
        }
        if (!wait_unless_cancelled(wait, request_.cancel)) throw_cancelled();
    }

    DataVerdict on_data(const HttpHead& head, std::string_view chunk) {
        if (kind_ == Kind::Unknown) kind_ = looks_like_page(head, chunk) ? Kind::Page : Kind::Audio;
        if (kind_ == Kind::Page) {
            if (page_.size() + qint64(chunk.size()) > MAX_TRACK_PAGE_BYTES) {
                return DataVerdict::stop(
                    QStringLiteral("The page at %1 is too large to search for audio.")
                        .arg(address_));
            }
            // Room for an announced page is taken once, not doubled while it grows.
            if (page_.isEmpty() && head.content_length > 0 &&
                head.content_length <= MAX_TRACK_PAGE_BYTES) {
                page_.reserve(head.content_length);
            }
            page_.append(chunk.data(), qsizetype(chunk.size()));
            return DataVerdict::more();
        }
        if (!response_checked_) {
            response_checked_ = true;
            if (DataVerdict verdict = check_response(head); !verdict.go_on()) return verdict;
        }
        taken_ += qint64(chunk.size());
        if (taken_ > request_.max_download_bytes ||
            base_ + head.content_length > request_.max_download_bytes) {
            return DataVerdict::stop(too_large_message(address_, request_.max_download_bytes));
        }
        return intake_.take(chunk, address_);
    }

    // The first piece of each audio response: a continuation must be the rest of the same
    // file; a whole file instead (the server ignored the range, or the file changed) can only
    // start over while nothing has reached FFmpeg.
    DataVerdict check_response(const HttpHead& head) {
        if (continuing_ && head.status == 206) {
            const auto range = parse_content_range(head.content_range);
            const bool same_file = (head.etag.isEmpty() || etag_.isEmpty() || head.etag == etag_);
            if (range && range->first == taken_ && same_file &&
                (total_ < 0 || range->second == total_)) {
                if (total_ < 0) total_ = range->second;
                return DataVerdict::more();
            }
            return DataVerdict::stop(cannot_continue());
        }
        if (taken_ > 0) {
            if (!intake_.start_over()) return DataVerdict::stop(cannot_continue());
            taken_ = 0;
            base_ = 0;
        }
        // The first response says what a continuation must match.
        etag_ = head.etag;
        validator_ =
            etag_.startsWith(QLatin1String("W/")) || etag_.isEmpty() ? head.last_modified : etag_;
        resumable_ =
            head.content_encoding.isEmpty() ||
            head.content_encoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0;
        total_ = resumable_ && head.content_length >= 0 ? head.content_length : -1;
        return DataVerdict::more();
    }

    // The cut's own sentence, then why the download could not go on after it.
    QString cannot_continue() const {
        return last_failure_ + QLatin1Char(' ') +
               QStringLiteral(
                   "The server did not continue the download from %1 where it stopped (the file "
                   "may have changed), so the part already converted could not be used.")
                   .arg(address_);
    }

    const MediaRequest& request_;
    AudioIntake& intake_;
    const QString address_;
    const bool named_by_page_;
    Kind kind_ = Kind::Unknown;
    QByteArray page_;
    QString final_url_;
    qint64 taken_ = 0;  // audio bytes the intake has taken
    qint64 base_ = 0;   // where the current response starts in the file
    qint64 total_ = -1;
    QString etag_;
    QString validator_;  // sent as If-Range
    bool resumable_ = true;
    bool continuing_ = false;
    bool response_checked_ = false;
    QString last_failure_;  // why the previous try ended
};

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
        fetch.run();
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
