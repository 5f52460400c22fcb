// One address of a media download fetched to its end: a page to search for audio, or the audio
// itself, handed to the intake as it arrives. A transfer cut short is asked again from the byte
// where it stopped, so the intake (and FFmpeg behind it) never notices; the audio counts as
// complete only when every byte the server announced has arrived.
// Blocking; runs on the download worker's thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <optional>

#include "download/http_client.h"
#include "download/media_job.h"
#include "download/retry_loop.h"

namespace tk {

class AudioIntake;

// "bytes 100-999/1000": the first and last byte and the whole size (-1 for "*"); nothing when
// unreadable or when the last byte comes before the first.
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1;
};
std::optional<ContentRange> parse_content_range(const QString& value);
// "bytes */1000", as a 416 names the whole size; nothing when absent or unreadable.
std::optional<qint64> unsatisfied_range_total(const QString& value);

// A piece of a capped range smaller than this counts as a failed try, so a server that sends
// tiny ranges cannot hold the download for ever; a larger one is progress, asked on at once.
inline constexpr qint64 MIN_PROGRESS_BYTES = 64 * 1024;

class Fetch {
  public:
    enum class Kind { Unknown, Page, Audio };

    // `named_by_page`: the address came from a page, so it and its redirects must be allowed.
    Fetch(const MediaJob& job, AudioIntake& intake, QString address, bool named_by_page)
        : job_(job), intake_(intake), address_(std::move(address)), named_by_page_(named_by_page) {}

    // Asks as `policy` allows; throws MediaError when the transfer fails for good.
    void run(const RetryPolicy& policy);

    Kind kind() const { return kind_; }
    const QByteArray& page() const { return page_; }
    QString final_address() const { return final_address_.isEmpty() ? address_ : final_address_; }
    qint64 received() const { return taken_; }
    // The audio ended where the server said the file ends: its declared size, or a 416 naming
    // the bytes received as the whole. False when only the connection's end marked it.
    bool end_known() const { return total_ >= 0 ? taken_ == total_ : end_confirmed_; }

  private:
    HttpRequest next_request(long timeout_ms);
    TryResult after(const HttpResult& result, int tries);
    TryResult after_whole_body();
    TryResult after_refused_range(const HttpResult& result, bool confirming);
    TryResult after_unconfirmed(const HttpResult& result, bool passing);
    TryResult after_part_of_unknown_total();
    void announce_reconnect(int retry, int retries);
    void on_data(const HttpHead& head, std::string_view chunk);
    void check_response(const HttpHead& head);
    void check_part(const HttpHead& head);
    void check_unsized() const;
    void note_first_response(const HttpHead& head);
    [[noreturn]] void cannot_continue(const QString& why) const;

    const MediaJob& job_;
    AudioIntake& intake_;
    const QString address_;
    const bool named_by_page_;
    Kind kind_ = Kind::Unknown;
    QByteArray page_;
    QString final_address_;
    qint64 taken_ = 0;   // audio bytes the intake has taken
    qint64 base_ = 0;    // where the current response starts in the file
    qint64 end_ = -1;    // where the current response says it ends (exclusive); -1 unknown
    qint64 total_ = -1;  // the file's size as the server declared it; -1 unknown
    QString etag_;
    QString last_modified_;
    QString validator_;           // sent as If-Range
    bool resumable_ = true;       // the body's bytes are the file's (not compressed)
    bool takes_ranges_ = false;   // the server said it takes ranges and named a version
    bool ends_by_close_ = false;  // the first response's end was only the connection closing
    bool confirming_ = false;     // this request asks whether the file ends where it stopped
    bool confirm_asked_ = false;
    bool end_confirmed_ = false;  // a 416 named the bytes received as the whole file
    bool part_ = false;           // the current response is a 206
    bool small_piece_ = false;    // the last piece of a file of unknown size was under the floor
    QElapsedTimer running_;       // since run() began
    bool continuing_ = false;
    bool response_checked_ = false;
    QString last_failure_;  // why the previous try ended
};

}  // namespace tk
