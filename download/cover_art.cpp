/*
 * Turns a page's picture address and a song id into an ordered list of addresses, then tries them
 * in turn on a background thread until one yields an acceptable JPEG or PNG. Each reply passes a
 * structural check and, when an FFmpeg program is given, a trial run on the picture; failing
 * either moves on to the next address. The outcome is published once under the mutex, where
 * finished() and picture() read it.
 */
#include "download/cover_art.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <chrono>

#include "download/cancel.h"
#include "download/ffmpeg_tools.h"
#include "download/http_client.h"
#include "download/temporary_files.h"

namespace tk {

QList<CoverAddress> cover_addresses(const QString& page_image, const QString& song_id,
                                    const QString& cover_base, const AllowedOrigins& origins) {
    QList<CoverAddress> addresses;
    if (!song_id.isEmpty() && !cover_base.isEmpty()) {
        for (const QString& name : {QStringLiteral("image_large_"), QStringLiteral("image_")})
            addresses.append({cover_base + name + song_id + QStringLiteral(".jpeg"), false});
    }
    const QUrl image(page_image.trimmed(), QUrl::StrictMode);
    // A page may name any address as its picture, the user's own network included: only the
    // service's are fetched. One the program would build itself is asked as such.
    if (image.isValid() && origins.allows(image)) {
        // Compared in fully encoded form, so a page naming a picture already in the list adds no
        // duplicate. That entry moves to the front and keeps `named_by_page` false: with large and
        // normal listed, a page naming the normal one gives normal, large.
        const QString address = image.toString(QUrl::FullyEncoded);
        const auto built =
            std::find_if(addresses.begin(), addresses.end(),
                         [&](const CoverAddress& a) { return a.address == address; });
        if (built == addresses.end()) {
            addresses.prepend({address, true});
        } else {
            addresses.move(built - addresses.begin(), 0);
        }
    }
    return addresses;
}

namespace {

// The caller must have checked that `size` bytes exist at `at`. The cast keeps bytes above 0x7F
// from being sign-extended into the result; 0x01 0x2C reads as 1 * 256 + 44 = 300.
std::uint32_t big_endian(const QByteArray& bytes, qsizetype at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Read from the header before anything decodes the picture: a small file can declare a huge
// one, and decoding it would cost its width times its height in memory.
bool fits_sides(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= MAX_COVER_SIDE && height <= MAX_COVER_SIDE;
}

// Segments from the start-of-image marker to the start of the scan, one of them a frame header
// with a width and a height.
bool whole_jpeg_header(const QByteArray& bytes) {
    bool sized = false;
    qsizetype at = 2;
    while (at + 1 < bytes.size()) {
        if (static_cast<std::uint8_t>(bytes[at]) != 0xFF) return false;
        const std::uint8_t marker = static_cast<std::uint8_t>(bytes[at + 1]);
        at += 2;
        if (marker == 0xFF) {  // fill byte
            // `at` has already passed both bytes; one step back lets this 0xFF introduce the
            // marker that follows it.
            --at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD8 || marker == 0xD9) return false;
        if (at + 2 > bytes.size()) return false;
        // The length counts its own two bytes but not the marker, so a value below 2 is malformed,
        // and adding it to `at` lands on the next marker.
        const qsizetype length = big_endian(bytes, at, 2);
        if (length < 2 || at + length > bytes.size()) return false;
        // C4, C8 and CC lie within the range of frame markers but are not frame headers, so their
        // bytes must not be read as a size.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8) return false;
            // After the length (2 bytes) and the precision (1) comes the height, then the width.
            sized = fits_sides(big_endian(bytes, at + 5, 2), big_endian(bytes, at + 3, 2));
        }
        // The scan's own header has passed the length check by now; without an earlier frame of
        // accepted size the picture is refused.
        if (marker == 0xDA) return sized;
        at += length;
    }
    return false;
}

// Complete chunks from the header chunk, with a width and a height, to the end chunk.
bool whole_png(const QByteArray& bytes) {
    qsizetype at = 8;
    bool first = true;
    // Twelve bytes are a chunk's fixed cost: length, type and checksum, 4 each. The length field
    // counts the data alone, so a 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33.
    while (at + 12 <= bytes.size()) {
        const qsizetype length = big_endian(bytes, at, 4);
        if (length > bytes.size() - at - 12) return false;
        const QByteArray type = bytes.mid(at + 4, 4);
        if (first) {
            if (type != "IHDR" || length != 13) return false;
            if (!fits_sides(big_endian(bytes, at + 8, 4), big_endian(bytes, at + 12, 4)))
                return false;
            first = false;
        }
        if (type == "IEND") return true;
        at += 12 + length;
    }
    return false;
}

}  // namespace

QString cover_reader(CoverImage::Kind kind) {
    return QString::fromLatin1(kind == CoverImage::Kind::Png ? COVER_FORMAT_PNG
                                                             : COVER_FORMAT_JPEG);
}

std::optional<CoverImage::Kind> cover_kind(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF") && whole_jpeg_header(bytes)) return CoverImage::Kind::Jpeg;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n") && whole_png(bytes)) return CoverImage::Kind::Png;
    return std::nullopt;
}

CoverFetch::CoverFetch(QList<CoverAddress> addresses, QString ffmpeg_program, long timeout_ms,
                       AllowedOrigins origins) {
    // Started once every member is made, whatever their order.
    thread_ =
        std::jthread([this, addresses = std::move(addresses), program = std::move(ffmpeg_program),
                      timeout_ms, origins = std::move(origins)](const std::stop_token& cancel) {
            run(cancel, addresses, program, timeout_ms, origins);
        });
}

bool CoverFetch::ffmpeg_takes(const QString& ffmpeg_program, const CoverImage& picture,
                              const std::stop_token& cancel) const {
    // A few seconds at most: the check converts a tenth of a second of silence.
    constexpr qint64 CHECK_LIMIT_MS = 5000;
    QTemporaryFile file(temporary_file_template(QDir::tempPath(), TemporaryKind::Cover));
    // Flushed because FFmpeg opens the file by name and would not see bytes still in this object's
    // buffer.
    if (!file.open() || file.write(picture.bytes) != picture.bytes.size() || !file.flush())
        return false;
    const QString format = cover_reader(picture.kind);
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    start_ffmpeg_process(ffmpeg, ffmpeg_program, cover_check_arguments(file.fileName(), format));
    if (!ffmpeg.waitForStarted()) return false;
    QElapsedTimer running;
    running.start();
    // waitForFinished also returns false when the process has already ended, so the state check is
    // what stops the loop then.
    while (!ffmpeg.waitForFinished(CANCEL_POLL_MS) && ffmpeg.state() != QProcess::NotRunning) {
        if (cancel.stop_requested() || running.elapsed() > CHECK_LIMIT_MS) {
            ffmpeg.kill();
            ffmpeg.waitForFinished();
            return false;
        }
    }
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

void CoverFetch::run(const std::stop_token& cancel, const QList<CoverAddress>& addresses,
                     const QString& ffmpeg_program, long timeout_ms,
                     const AllowedOrigins& origins) {
    std::optional<CoverImage> found;
    const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    for (const CoverAddress& cover : addresses) {
        // The addresses share one clock: with 10000 ms in total, a first one that takes 4000
        // leaves 6000 for the next.
        const long left = timeout_ms - long(started.elapsed());
        if (left <= 0 || cancel.stop_requested()) break;
        try {
            const HttpText reply =
                http_get_body(cover.address, left, MAX_COVER_BYTES, cancel,
                              cover.named_by_page ? std::optional(origins) : std::nullopt);
            if (!reply.result.ok()) continue;
            if (const auto kind = cover_kind(reply.body)) {
                CoverImage picture{*kind, reply.body};
                if (!ffmpeg_program.isEmpty() && !ffmpeg_takes(ffmpeg_program, picture, cancel))
                    continue;
                found = std::move(picture);
                break;
            }
        } catch (...) {
            // A cover is never worth a failure: the next address, or none.
        }
    }
    // Reached after a cancel or a timeout too, so a waiter in picture() is released. Both fields
    // change under one lock, so whoever sees `finished_` true also sees the final picture.
    const std::lock_guard lock(mutex_);
    picture_ = std::move(found);
    finished_ = true;
    ended_.notify_all();
}

bool CoverFetch::finished() const {
    const std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<CoverImage> CoverFetch::picture(int wait_ms) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so an ended fetch answers at once; a negative wait
    // counts as 0.
    ended_.wait_for(lock, std::chrono::milliseconds(std::max(wait_ms, 0)),
                    [this] { return finished_; });
    return finished_ ? picture_ : std::nullopt;
}

}  // namespace tk
