// Track page address -> title, artist (both safe inside a file name, and as the page spells them
// for the tags) and the audio address.
// Blocking; runs on the download worker's thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>

#include "download/allowed_origins.h"
#include "download/cover_art.h"
#include "download/http_client.h"
#include "download/retry_loop.h"
#include "resources/app_constants.h"

namespace tk {

struct TrackMetadata {
    QString title;
    QString artist;
    QString download_address;
    QList<CoverAddress> cover_addresses;  // where the front cover may be, best first; may be empty
    // Title and artist for the MP3's tags: decoded, without control characters, trimmed, but
    // not cleaned for a file name (a player shows "AC/DC?" as the page does).
    QString tag_title;
    QString tag_artist;
    // The page could not be fetched (down, refused, timed out, an error status): the defaults
    // stand, and the media download need not wait for the same page again.
    bool page_fetch_failed = false;
    // The song's canonical page (see song_page_address), from the identifier in the address the
    // page request ended at; empty when none was found there.
    QString song_page;
};

struct ResolverOptions {
    QString cdn_base = QString::fromUtf8(AUDIO_CDN_BASE);
    QString cover_base = QString::fromUtf8(COVER_CDN_BASE);
    AllowedOrigins origins;  // where the page's own cover picture may be
    std::stop_token cancel;  // stops the page fetch; the defaults come back
    // A page that times out, is cut or answers 5xx or 429 is asked again after each wait before
    // the defaults are taken; a try takes 20 s at most, all of them and the waits 45 s.
    RetryPolicy retry = {{1000, 2000}, 10000, 45000, 20000};
};

// Fetches the page (asked again after a passing fault) and never fails: whatever cannot be
// learned keeps its default ("Suno_Track", "Suno_AI", the input address unchanged, no cover). A
// page over MAX_PAGE_BYTES keeps the default names, though the address its request ended at is
// still searched for the song identifier.
TrackMetadata parse_suno_metadata(const QString& url, const ResolverOptions& options = {});

// Page titles longer than this (UTF-16 units, decoded and with whitespace folded) are cut here: a
// real one is a few hundred characters at most, and what follows is not worth reading.
inline constexpr qsizetype MAX_TITLE_TEXT = 1000;
// And the title as written is read only this far, references and whitespace included, so a title
// of nothing but "&nbsp;" costs no more than a real one.
inline constexpr qsizetype MAX_TITLE_SOURCE = 64 * MAX_TITLE_TEXT;

// The page fetch of parse_suno_metadata, also used for a playlist page: asked again after a
// passing fault while options.retry allows, read up to MAX_PAGE_BYTES; the last reply
// otherwise. With `only_origins`, the address and each redirect must be one of them.
HttpText fetch_page(const QString& address, const ResolverOptions& options,
                    std::optional<AllowedOrigins> only_origins = std::nullopt);

// The reading part of parse_suno_metadata: a fetched page's bytes and the address the request
// ended at, into `track` (which holds the defaults). Linear in the page's size.
void read_track_page(const QByteArray& body, const QString& final_address,
                     const ResolverOptions& options, TrackMetadata& track);

// Without control characters (see remove_control_characters), trimmed, the nine characters
// Windows forbids in names replaced by "_", whitespace runs folded to one space; `fallback`
// when nothing is left.
QString sanitize_file_part(const QString& value, const QString& fallback);

// The steps of parse_suno_metadata, each pure.

// The text between the first "<title>" (exactly, any letter case) and the next "</title>".
std::optional<QStringView> find_page_title(QStringView html);
// `text` trimmed, its whitespace folded, and cut where its decoded text (leading whitespace aside)
// would pass MAX_TITLE_TEXT: never inside a character reference or a surrogate pair.
QString bounded_title_text(QStringView text);
// Title and artist from a page title, before cleaning, with character references decoded; both
// the page title and `og_title` are read within MAX_TITLE_TEXT. When
// the page names the song in `og_title` and the page title starts with it and " by ", the split
// is there; otherwise at the first " by ", else at "|".
std::pair<QString, QString> split_page_title(QStringView page_title, QStringView og_title = {});
// The first 8-4-4-4-12 hexadecimal run in `address`, as written; empty when there is none.
QString find_song_id(const QString& address);

}  // namespace tk
