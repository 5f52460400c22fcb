#include "download/track_resolver.h"

#include <algorithm>

#include "download/cover_art.h"
#include "download/html_text.h"
#include "download/http_client.h"
#include "download/retry_loop.h"
#include "download/service_address.h"
#include "resources/texts.h"
#include "storage/text_rules.h"

namespace tk {
namespace {

// Made at each use, not kept in statics: a stray download thread may still read them while
// exit() destroys statics.
QString default_title() {
    return QString::fromUtf8(TEXT.default_title);
}
QString default_artist() {
    return QString::fromUtf8(TEXT.default_artist);
}

}  // namespace

HttpText fetch_page(const QString& address, const ResolverOptions& options,
                    std::optional<AllowedOrigins> only_origins) {
    HttpText page;
    run_with_retries(options.retry, options.cancel, [&](int, qint64 try_ms) {
        page = http_get_body(address, long(try_ms), MAX_PAGE_BYTES, options.cancel, only_origins);
        if (page.result.ok()) return TryResult{};
        return TryResult{
            may_pass(page.result.failure) ? TryResult::Next::Retry : TryResult::Next::Fail,
            page.result.error, page.result.head.retry_after};
    });
    return page;
}

std::optional<QStringView> find_page_title(QStringView html) {
    static const QLatin1String open("<title>");
    static const QLatin1String close("</title>");
    const qsizetype start = index_of_ascii_lower(html, open);
    if (start < 0) return std::nullopt;
    const qsizetype text_start = start + open.size();
    const qsizetype end = index_of_ascii_lower(html, close, text_start);
    if (end < 0) return std::nullopt;
    return html.mid(text_start, end - text_start);
}

QString bounded_title_text(QStringView text) {
    // The bound counts the text as it will read once decoded and trimmed, with runs of written
    // whitespace folded: a page can spend it neither on spaces nor on "&nbsp;", and the cut falls
    // between two characters, never inside a reference or a surrogate pair.
    qsizetype shown = 0;
    bool visible = false;    // a character other than whitespace was counted
    bool in_spaces = false;  // inside a run of written whitespace, counted once
    qsizetype i = 0;
    const auto fits = [&](qsizetype units) {
        if (shown + units > MAX_TITLE_TEXT) return false;
        shown += units;
        return true;
    };
    while (i < text.size() && i < MAX_TITLE_SOURCE) {
        char32_t decoded = 0;
        if (const qsizetype length = character_reference_at(text, i, decoded); length > 0) {
            in_spaces = false;
            const bool space = QChar::isSpace(decoded);
            if ((visible || !space) && !fits(QChar::requiresSurrogates(decoded) ? 2 : 1)) break;
            visible = visible || !space;
            i += length;
        } else if (text.at(i).isSpace()) {
            if (visible && !in_spaces && !fits(1)) break;
            in_spaces = true;
            ++i;
        } else {
            in_spaces = false;
            const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() &&
                                            text.at(i + 1).isLowSurrogate()
                                        ? 2
                                        : 1;
            if (!fits(units)) break;
            visible = true;
            i += units;
        }
    }
    return text.left(i).toString().simplified();
}

std::pair<QString, QString> split_page_title(QStringView page_title, QStringView og_title) {
    // simplified() trims and folds runs of any Unicode whitespace, line breaks included.
    const QString raw = bounded_title_text(page_title);
    static const QString by = QStringLiteral(" by ");
    const auto decoded = [](QStringView part) {
        return decode_character_references(part).trimmed();
    };
    const auto artist_after = [&](qsizetype at) {
        return decoded(QStringView(raw).mid(at + by.size()).split(u'|').first());
    };

    // "Stand by Me by Ocean Man | Suno": the page's own title for the song says where the
    // title ends, so a " by " inside the title does not cut it.
    const QString song = decode_character_references(bounded_title_text(og_title)).simplified();
    if (!song.isEmpty()) {
        // Each piece between two " by " is decoded and folded once, onto what came before: no
        // reference spans a " by " (a space ends it), so the text before each one is the sum of
        // the pieces.
        QString before;
        bool space_pending = false;
        qsizetype decoded_up_to = 0;
        for (qsizetype at = raw.indexOf(by); at >= 0; at = raw.indexOf(by, at + 1)) {
            for (const QChar c : decode_character_references(
                     QStringView(raw).mid(decoded_up_to, at - decoded_up_to))) {
                if (c.isSpace()) {
                    space_pending = !before.isEmpty();
                } else {
                    if (space_pending) before += QLatin1Char(' ');
                    space_pending = false;
                    before += c;
                }
            }
            decoded_up_to = at;
            if (before == song) return {song, artist_after(at)};
        }
    }

    // Character references are decoded only after the split, so an escaped "|" never splits.
    if (const qsizetype at = raw.indexOf(by); at >= 0) {
        return {decoded(raw.left(at)), artist_after(at)};
    }
    if (raw.contains(QLatin1Char('|'))) {
        QString artist = decoded(raw.section(QLatin1Char('|'), 1, 1));
        // "Title | Suno" names the service, not an artist.
        if (artist.toLower().contains(QLatin1String("suno"))) artist = default_artist();
        return {decoded(raw.section(QLatin1Char('|'), 0, 0)), artist};
    }
    return {decoded(raw), default_artist()};
}

QString find_song_id(const QString& address) {
    // The first run of 8-4-4-4-12 hexadecimal digits.
    constexpr qsizetype length = 36;
    const auto fits = [&address](qsizetype start) {
        for (qsizetype i = 0; i < length; ++i) {
            const char16_t c = address[start + i].unicode();
            const bool hex =
                (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (i == 8 || i == 13 || i == 18 || i == 23 ? c != u'-' : !hex) return false;
        }
        return true;
    };
    for (qsizetype start = 0; start + length <= address.size(); ++start)
        if (fits(start)) return address.mid(start, length);
    return {};
}

QString sanitize_file_part(const QString& value, const QString& fallback) {
    QString text = remove_control_characters(value).trimmed();
    if (text.isEmpty()) text = fallback;
    static const QString forbidden = QStringLiteral("\\/*?:\"<>|");
    for (QChar& c : text)
        if (forbidden.contains(c)) c = QLatin1Char('_');
    text = text.simplified();
    return text.isEmpty() ? fallback : text;
}

void read_track_page(const QByteArray& body, const QString& final_address,
                     const ResolverOptions& options, TrackMetadata& track) {
    // Decoded once; the readers below look into it without copying a tag, and the <meta> tags
    // are read only until the first og:title and og:image are found.
    const QString html = decode_utf8_lossy(body);
    std::optional<QStringView> og_title, og_image;
    for_each_meta(html, [&](QStringView key, QStringView content) {
        if (!og_title && equals_ascii_lower(key, QLatin1String("og:title"))) og_title = content;
        if (!og_image && equals_ascii_lower(key, QLatin1String("og:image"))) og_image = content;
        return !(og_title && og_image);
    });
    if (const auto page_title = find_page_title(html)) {
        const auto [title, artist] =
            split_page_title(*page_title, og_title.value_or(QStringView()));
        track.title = sanitize_file_part(title, default_title());
        track.artist = sanitize_file_part(artist, default_artist());
        track.tag_title = tag_text(title, default_title());
        track.tag_artist = tag_text(artist, default_artist());
    }
    if (options.cancel.stop_requested()) return;

    // The page address may redirect to the song's own address; only where the request ended
    // counts.
    const QString song_id = find_song_id(final_address);
    if (!song_id.isEmpty()) {
        track.download_address = options.cdn_base + song_id + QStringLiteral(".mp3");
        track.song_page = song_page_address(QUrl(final_address), song_id);
    }
    track.cover_addresses =
        cover_addresses(og_image ? decode_character_references(*og_image) : QString(), song_id,
                        options.cover_base, options.origins);
}

TrackMetadata parse_suno_metadata(const QString& url, const ResolverOptions& options) {
    TrackMetadata track{default_title(), default_artist(), url,   {},
                        default_title(), default_artist(), false, {}};
    try {
        const HttpText page = fetch_page(url, options);
        // Cancel reaches every stage: a page that arrived is not read any more either.
        if (options.cancel.stop_requested()) return track;
        // A page too large to read still ended at an address, which may name the song; its
        // names stay the defaults, as for a page without a title.
        if (page.result.ok() || page.result.failure == HttpFailure::TooLarge) {
            read_track_page(page.body, page.result.head.final_address, options, track);
        } else {
            track.page_fetch_failed = true;
        }
    } catch (...) {
        // Never fails: whatever was learned before the failure stands.
    }
    return track;
}

}  // namespace tk
