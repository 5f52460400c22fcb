#include "download/fetch.h"

#include <QLocale>
#include <QRegularExpression>
#include <utility>

#include "download/audio_intake.h"
#include "download/media_error.h"
#include "download/retry_wait.h"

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

// "3 MB" for 3 MiB, "1.5 MB" for 1.5 MiB, as the limits are written.
QString data_size_text(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, bytes % (1 << 20) == 0 ? 0 : 1,
                                          QLocale::DataSizeTraditionalFormat);
}

QString too_large_message(const QString& address, qint64 limit) {
    return QStringLiteral(
               "The download from %1 is larger than %2, far more than any song, so it was "
               "stopped.")
        .arg(address, data_size_text(limit));
}

// A server that sends pieces too small to finish: a failed try.
TryResult pieces_too_small(const QString& address) {
    return {TryResult::Next::Retry,
            QStringLiteral("The server %1 sent the rest of the file in pieces too small to finish "
                           "the download.")
                .arg(host_of(address)),
            {}};
}

bool is_identity(const QString& content_encoding) {
    return content_encoding.isEmpty() ||
           content_encoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<ContentRange> parse_content_range(const QString& value) {
    const QRegularExpression form(
        QStringLiteral(R"(^bytes\s+(\d{1,18})-(\d{1,18})/(\d{1,18}|\*)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(value.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const QString total = match.captured(3);
    const ContentRange range{match.captured(1).toLongLong(), match.captured(2).toLongLong(),
                             total == QLatin1String("*") ? qint64(-1) : total.toLongLong()};
    if (range.last < range.first || (range.total >= 0 && range.last >= range.total))
        return std::nullopt;
    return range;
}

std::optional<qint64> unsatisfied_range_total(const QString& value) {
    const QRegularExpression form(QStringLiteral(R"(^bytes\s+\*/(\d{1,18})$)"),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(value.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toLongLong();
}

void Fetch::run(const RetryPolicy& policy) {
    running_.start();
    const RetryEnd end = run_with_retries(
        policy, job_.cancel,
        [this](int tries, qint64 try_ms) {
            const HttpResult result = http_get(next_request(long(try_ms)));
            if (job_.cancel.stop_requested()) throw_cancelled();
            TryResult step = after(result, tries);
            if (step.next == TryResult::Next::Retry) last_failure_ = step.reason;
            return step;
        },
        [this, retries = int(policy.waits_ms.size())](int retry) {
            announce_reconnect(retry, retries);
        });
    if (end.how == RetryEnd::How::Failed) throw_failure(end.reason);
}

HttpRequest Fetch::next_request(long timeout_ms) {
    HttpRequest http;
    http.address = address_;
    http.timeout_ms = timeout_ms;
    http.connect_timeout_ms = job_.connect_timeout_ms;
    if (timeout_ms > 0) http.connect_timeout_ms = std::min(http.connect_timeout_ms, timeout_ms);
    http.low_speed_limit = 1024;
    http.low_speed_time_s = job_.low_speed_time_s;
    http.cancel = job_.cancel;
    if (named_by_page_) http.only_origins = job_.allowed_origins;
    if (kind_ != Kind::Audio) {  // a page, or nothing yet: from the start
        kind_ = Kind::Unknown;
        page_.clear();
    } else if (taken_ > 0 && resumable_) {
        http.range_from = taken_;
        http.if_range = validator_;
    }
    continuing_ = http.range_from > 0;
    response_checked_ = false;
    base_ = http.range_from;
    end_ = -1;
    http.on_data = [this](const HttpHead& head, std::string_view chunk) { on_data(head, chunk); };
    http.on_progress = [this](std::int64_t so_far, std::int64_t total) {
        if (kind_ != Kind::Audio || !job_.progress_hook) return;
        const qint64 whole = total_ >= 0 ? total_ : total > 0 ? base_ + total : -1;
        job_.progress_hook({QStringLiteral("downloading"), base_ + so_far,
                            whole > 0 ? std::optional<qint64>(whole) : std::nullopt, std::nullopt});
    };
    return http;
}

// What a response that ended leaves to do: the audio is complete, the rest is asked for at
// once, or the response counts as a failed try. A failure of our own checks (on_data's) ends
// the download whatever the tries.
TryResult Fetch::after(const HttpResult& result, int tries) {
    // Set by a request that asked whether the file ends where it stopped, and cleared once a
    // response to it brought data.
    const bool confirming = std::exchange(confirming_, false);
    if (result.ok()) {
        final_address_ = result.head.final_address;
        if (kind_ == Kind::Unknown)
            throw MediaError(QStringLiteral("The server sent nothing for %1.").arg(address_));
        if (kind_ == Kind::Page) return {};
        if (confirming) return after_unconfirmed(result, false);  // an answer without data
        return after_whole_body();
    }
    if (result.head.status == 416 && continuing_) return after_refused_range(result, confirming);
    if (result.failure == HttpFailure::Receiver) throw_failure(result.error);
    // A server that has answered in this download and then cannot be reached may be back soon.
    const bool passing = may_pass(result.failure) ||
                         ((tries > 0 || continuing_) && result.failure == HttpFailure::Unreachable);
    if (confirming) return after_unconfirmed(result, passing);
    if (!passing) return {TryResult::Next::Fail, result.error, {}};
    return {TryResult::Next::Retry, result.error, result.head.retry_after};
}

// The request that asks whether the file ends where it stopped got no answer that says so. Only a
// 416 naming the bytes received proves the end, so a passing fault is a try like any other (and
// the next one asks the same), and any other answer ends the download without the song.
TryResult Fetch::after_unconfirmed(const HttpResult& result, bool passing) {
    confirming_ = true;
    const QString host = host_of(address_);
    QString why;
    if (result.ok()) {
        why = QStringLiteral(
                  "The end of the file from %1 could not be confirmed (it answered %2 without "
                  "data), so the song was not saved.")
                  .arg(host)
                  .arg(result.head.status);
    } else if (result.head.status >= 400) {
        why = QStringLiteral(
                  "The end of the file from %1 could not be confirmed (it answered %2), so the "
                  "song was not saved.")
                  .arg(host)
                  .arg(result.head.status);
    } else {
        why = result.error + QStringLiteral(
                                 " The end of the file from %1 could not be confirmed, so the song "
                                 "was not saved.")
                                 .arg(host);
    }
    if (!passing) return {TryResult::Next::Fail, why, {}};
    return {TryResult::Next::Retry, why, result.head.retry_after};
}

// The transfer ended as the server meant it to; whether the audio is whole is another matter.
TryResult Fetch::after_whole_body() {
    if (end_ >= 0 && taken_ < end_) {
        // The response stopped before the end it announced, with the connection closing as if
        // all was said: a cut like any other.
        return {TryResult::Next::Retry,
                QStringLiteral("The connection to %1 was closed before the transfer was complete.")
                    .arg(host_of(address_)),
                {}};
    }
    if (total_ < 0 && part_ && resumable_) return after_part_of_unknown_total();
    if (total_ >= 0) {
        if (taken_ >= total_) return {};
        // A whole but smaller range than asked: some servers cap the size of one.
        if (taken_ - base_ >= MIN_PROGRESS_BYTES) return {TryResult::Next::AskOn, {}, {}};
        return pieces_too_small(address_);
    }
    // No size was declared and only the connection's end marked the body's: where the server
    // takes ranges, ask for what follows, which is nothing if the file is whole.
    if (ends_by_close_ && takes_ranges_ && !confirm_asked_) {
        confirm_asked_ = true;
        confirming_ = true;
        return {TryResult::Next::AskOn, {}, {}};
    }
    return {};
}

// A 206 whose Content-Range gives the total as "*": whether more follows is known only by asking,
// from the next byte on, until a 416 names the bytes received as the whole. Pieces under the
// floor one after another count as tries, as for capped ranges; one such piece, the last, does
// not.
TryResult Fetch::after_part_of_unknown_total() {
    const bool small = taken_ - base_ < MIN_PROGRESS_BYTES;
    if (small && std::exchange(small_piece_, true)) {
        return pieces_too_small(address_);
    }
    if (!small) small_piece_ = false;
    confirming_ = true;
    return {TryResult::Next::AskOn, {}, {}};
}

// A 416 to "Range: bytes=N-": while confirming, the end is proved when the server names N as the
// whole size; otherwise the rest cannot be had.
TryResult Fetch::after_refused_range(const HttpResult& result, bool confirming) {
    const std::optional<qint64> whole = unsatisfied_range_total(result.head.content_range);
    if (confirming) {
        // Proved; or, without a Content-Range, not disproved: FFmpeg's check of the song's
        // length against the source's then has the last word.
        end_confirmed_ = whole && *whole == taken_;
        if (!whole || *whole == taken_) return {};
        throw MediaError(QStringLiteral("The file at %1 changed size while it was downloaded, so "
                                        "the download could not be completed.")
                             .arg(address_));
    }
    cannot_continue(
        QStringLiteral("The server would not send the rest of the file from %1, so the download "
                       "could not be completed.")
            .arg(address_));
}

// "Reconnecting (2/5)", before the wait for that retry.
void Fetch::announce_reconnect(int retry, int retries) {
    if (!job_.progress_hook) return;
    ProgressInfo info{QStringLiteral("reconnecting"), taken_,
                      total_ > 0 ? std::optional<qint64>(total_) : std::nullopt, std::nullopt};
    info.reconnect_attempt = retry;
    info.reconnect_attempts = retries;
    job_.progress_hook(info);
}

// Throws MediaError to stop the transfer; http_get turns it into the result's error.
void Fetch::on_data(const HttpHead& head, std::string_view chunk) {
    if (kind_ == Kind::Unknown) kind_ = looks_like_page(head, chunk) ? Kind::Page : Kind::Audio;
    if (kind_ == Kind::Page) {
        if (page_.size() + qint64(chunk.size()) > MAX_PAGE_BYTES) {
            throw MediaError(
                QStringLiteral("The page at %1 is too large to search for audio.").arg(address_));
        }
        // Room for an announced page is taken once, not doubled while it grows.
        if (page_.isEmpty() && head.content_length > 0 && head.content_length <= MAX_PAGE_BYTES) {
            page_.reserve(head.content_length);
        }
        page_.append(chunk.data(), qsizetype(chunk.size()));
        return;
    }
    if (!response_checked_) {
        response_checked_ = true;
        check_response(head);
    }
    if (end_ >= 0 && taken_ + qint64(chunk.size()) > end_) {
        cannot_continue(
            QStringLiteral("The server sent more of the file from %1 than it announced, so the "
                           "download could not be completed.")
                .arg(address_));
    }
    taken_ += qint64(chunk.size());
    if (taken_ > job_.max_download_bytes || base_ + head.content_length > job_.max_download_bytes) {
        throw MediaError(too_large_message(address_, job_.max_download_bytes));
    }
    if (total_ < 0) check_unsized();
    intake_.take(chunk, address_);
}

// A body whose size is not declared ends past its own limits of size and time.
void Fetch::check_unsized() const {
    if (taken_ > job_.max_unsized_bytes) {
        throw MediaError(
            QStringLiteral("The download from %1 gave no size and passed %2, far more than any "
                           "song, so it was stopped.")
                .arg(address_, data_size_text(job_.max_unsized_bytes)));
    }
    if (running_.elapsed() > job_.max_unsized_ms) {
        throw MediaError(QStringLiteral("The download from %1 gave no size and was still arriving "
                                        "after %2, far longer than any song takes, so it was "
                                        "stopped.")
                             .arg(address_, duration_in_words(job_.max_unsized_ms)));
    }
}

// The first piece of each audio response: a part must be the rest of the same file; a whole file
// instead (the server ignored the range, or the file changed) can only start over while nothing
// has reached FFmpeg.
void Fetch::check_response(const HttpHead& head) {
    confirming_ = false;
    part_ = head.status == 206;
    if (head.status == 206) return check_part(head);
    if (taken_ > 0) {
        if (intake_.fed_ffmpeg()) {
            cannot_continue(
                QStringLiteral("The server did not continue the download from %1 where it stopped "
                               "(the file may have changed), so the part already converted could "
                               "not be used.")
                    .arg(address_));
        }
        intake_.start_over();
        taken_ = 0;
    }
    base_ = 0;
    note_first_response(head);
    total_ = resumable_ && head.content_length >= 0 ? head.content_length : -1;
    end_ = total_;
}

void Fetch::check_part(const HttpHead& head) {
    if (!continuing_) note_first_response(head);  // a part though none was asked for
    const auto stop = [this](const char* why) {
        cannot_continue(QString::fromUtf8(why).arg(address_));
    };
    const std::optional<ContentRange> range = parse_content_range(head.content_range);
    if (!range) {
        stop(
            "The server sent a part of the file from %1 without saying which part, so "
            "the download could not be completed.");
    }
    if (range->first != taken_) {
        stop(
            "The server sent another part of the file from %1 than the one asked for, "
            "so the download could not be completed.");
    }
    if ((!etag_.isEmpty() && !head.etag.isEmpty() && head.etag != etag_) ||
        (!last_modified_.isEmpty() && !head.last_modified.isEmpty() &&
         head.last_modified != last_modified_)) {
        stop(
            "The file at %1 changed while it was downloaded, so the download could not "
            "be completed.");
    }
    if ((range->total >= 0 && total_ >= 0 && range->total != total_) ||
        (total_ >= 0 && range->last >= total_)) {
        stop(
            "The file at %1 changed size while it was downloaded, so the download could "
            "not be completed.");
    }
    if (head.content_length >= 0 && head.content_length != range->last - range->first + 1) {
        stop(
            "The server sent a part of the file from %1 whose length does not match its "
            "range, so the download could not be completed.");
    }
    if (total_ < 0) total_ = range->total;
    end_ = range->last + 1;
}

// The first response says what a continuation must match.
void Fetch::note_first_response(const HttpHead& head) {
    etag_ = head.etag;
    last_modified_ = head.last_modified;
    validator_ = etag_.startsWith(QLatin1String("W/")) || etag_.isEmpty() ? last_modified_ : etag_;
    resumable_ = is_identity(head.content_encoding);
    takes_ranges_ =
        resumable_ && !validator_.isEmpty() &&
        head.accept_ranges.trimmed().compare(QLatin1String("bytes"), Qt::CaseInsensitive) == 0;
    ends_by_close_ = head.ends_by_close;
    confirm_asked_ = false;
}

// Throws the cut's own sentence, then why the download could not go on after it.
void Fetch::cannot_continue(const QString& why) const {
    throw MediaError(last_failure_.isEmpty() ? why : last_failure_ + QLatin1Char(' ') + why);
}

}  // namespace tk
