// Track page address -> title, artist (both safe inside a file name) and the audio address.
// Blocking; runs on the download worker's thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

#include "resources/app_constants.h"

namespace tk {

struct TrackMetadata {
    QString title;
    QString artist;
    QString download_url;
    QStringList cover_addresses;  // where the front cover may be, best first; empty when unknown
};

struct ResolverOptions {
    long timeout_ms = 20000;
    QString cdn_base = QString::fromUtf8(AUDIO_CDN_BASE);
    QString cover_base = QString::fromUtf8(COVER_CDN_BASE);
    const std::atomic<bool>* cancel = nullptr;  // stops the page fetch; the defaults come back
};

// Pages larger than this are treated as unreadable, like any other failed fetch.
inline constexpr std::int64_t MAX_TRACK_PAGE_BYTES = 8 * 1024 * 1024;

// Fetches the page once and never fails: whatever cannot be learned keeps its default
// ("Suno_Track", "Suno_AI", the input address unchanged, no cover).
TrackMetadata parse_suno_metadata(const QString& url, const ResolverOptions& options = {});

// Trimmed, the nine characters Windows forbids in names replaced by "_", whitespace runs folded
// to one space; `fallback` when nothing is left.
QString sanitize_file_part(const QString& value, const QString& fallback);

// The steps of parse_suno_metadata, each pure.

// UTF-8 with every invalid sequence replaced by one U+FFFD (the WHATWG decoder's rule).
QString decode_utf8_lossy(const QByteArray& bytes);
// The text between the first "<title>" (exactly, any letter case) and the next "</title>".
std::optional<QString> find_page_title(const QString& html);
// Title and artist from a page title, before cleaning, with character references decoded. When
// the page names the song in `og_title` and the page title starts with it and " by ", the split
// is there; otherwise at the first " by ", else at "|".
std::pair<QString, QString> split_page_title(const QString& page_title,
                                             const QString& og_title = {});
// The first 8-4-4-4-12 hexadecimal run in `address`, as written; empty when there is none.
QString find_song_id(const QString& address);

}  // namespace tk
