// The front cover embedded in each MP3: where to look for it, what counts as a picture, and the
// fetch, which runs beside the audio download so it costs the download no time. Best effort:
// whatever goes wrong, the MP3 is made without a picture.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "download/allowed_origins.h"

namespace tk {

struct CoverImage {
    enum class Kind { Jpeg, Png };
    Kind kind = Kind::Jpeg;
    QByteArray bytes;
};

// FFmpeg's reader for a picture of this kind: COVER_FORMAT_JPEG or COVER_FORMAT_PNG.
QString cover_reader(CoverImage::Kind kind);

// A cover larger than this is not taken (real ones are a few hundred kilobytes).
inline constexpr std::int64_t MAX_COVER_BYTES = 10 * 1024 * 1024;
// Nor one wider or taller than this, in pixels (real ones are 1024 or less a side).
inline constexpr std::uint32_t MAX_COVER_SIDE = 4096;
// All addresses of one cover together may take this long.
inline constexpr long COVER_TIMEOUT_MS = 10000;

// One place a cover may be.
struct CoverAddress {
    QString address;
    // Named by the page rather than built from the song: it and each of its redirects must be
    // one of the service's own (see AllowedOrigins), checked hop by hop.
    bool named_by_page = false;

    bool operator==(const CoverAddress&) const = default;
};

// Where to look, in order: the page's own picture (`page_image`, taken only when `origins`
// allows it), then, when the song is known, the server's large and normal picture of it under
// `cover_base`.
QList<CoverAddress> cover_addresses(const QString& page_image, const QString& song_id,
                                    const QString& cover_base, const AllowedOrigins& origins = {});

// JPEG or PNG by the bytes' own signature (what a server says the type is does not count), and
// only when the parts FFmpeg needs to take the picture are whole: a JPEG's segments up to its
// scan, with the picture's size, or all of a PNG's chunks; and at most MAX_COVER_SIDE pixels a
// side by its header. Anything else would fail the
// conversion, and a cover must never do that.
std::optional<CoverImage::Kind> cover_kind(const QByteArray& bytes);

// Fetches the first of `addresses` that gives a picture, on a thread of its own from the moment
// it is made; with `ffmpeg_program` given, only a picture that program can embed counts (see
// cover_check_arguments). Destroying it stops the fetch and waits for the thread (the jthread's
// own stop and join), which libcurl's quick exit and the check's short polls keep short.
class CoverFetch {
  public:
    // A page-named address or redirect outside `origins` is skipped like any other failure.
    explicit CoverFetch(QList<CoverAddress> addresses, QString ffmpeg_program = {},
                        long timeout_ms = COVER_TIMEOUT_MS, AllowedOrigins origins = {});
    CoverFetch(const CoverFetch&) = delete;
    CoverFetch& operator=(const CoverFetch&) = delete;

    // True once the fetch has ended, with or without a picture.
    bool finished() const;
    // Waits up to `wait_ms` for the fetch to end; the picture, or nullopt when there is none
    // or it has not arrived in time.
    std::optional<CoverImage> picture(int wait_ms) const;

  private:
    void run(const std::stop_token& cancel, const QList<CoverAddress>& addresses,
             const QString& ffmpeg_program, long timeout_ms, const AllowedOrigins& origins);
    bool ffmpeg_takes(const QString& ffmpeg_program, const CoverImage& picture,
                      const std::stop_token& cancel) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    bool finished_ = false;
    std::optional<CoverImage> picture_;
    // Last, so it is stopped and joined before the members its thread uses go.
    std::jthread thread_;
};

}  // namespace tk
