// A fetched track page as the resolver reads it: bytes -> text -> <title> and og:title -> title
// and artist (character references decoded) -> parts of a file name, and the song identifier.
#include "download/html_text.h"
#include "download/track_resolver.h"
#include "fuzz/fuzz_check.h"
#include "resources/texts.h"
#include "storage/text_rules.h"

namespace {

const QString FORBIDDEN = QStringLiteral("\\/*?:\"<>|");

void check_file_part(const QString& part) {
    FUZZ_CHECK(!part.isEmpty());
    FUZZ_CHECK(part == part.trimmed());
    for (const QChar c : part) {
        FUZZ_CHECK(!FORBIDDEN.contains(c));
        FUZZ_CHECK(!tk::is_control_character(c.unicode()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = tk::fuzz::bytes_of(data, size);
    const QString text = tk::decode_utf8_lossy(bytes);
    FUZZ_CHECK(text.size() <= bytes.size());
    FUZZ_CHECK(tk::fuzz::is_well_formed_utf16(text));
    // Valid UTF-8 decodes exactly, so valid text goes through unchanged.
    if (text.toUtf8() == bytes) FUZZ_CHECK(text == QString::fromUtf8(bytes));
    FUZZ_CHECK(tk::decode_utf8_lossy(text.toUtf8()) == text);

    if (const auto page_title = tk::find_page_title(text)) {
        FUZZ_CHECK(text.contains(*page_title));
        QStringView og_title;
        tk::for_each_meta(text, [&](QStringView key, QStringView content) {
            if (!tk::equals_ascii_lower(key, QLatin1String("og:title"))) return true;
            og_title = content;
            return false;
        });
        const auto [title, artist] = tk::split_page_title(*page_title, og_title);
        FUZZ_CHECK(tk::fuzz::is_well_formed_utf16(title) && tk::fuzz::is_well_formed_utf16(artist));
        check_file_part(tk::sanitize_file_part(title, QString::fromUtf8(tk::TEXT.default_title)));
        check_file_part(tk::sanitize_file_part(artist, QString::fromUtf8(tk::TEXT.default_artist)));
        // The tags get at most what the title bound lets through.
        FUZZ_CHECK(title.size() <= tk::MAX_TITLE_TEXT && artist.size() <= tk::MAX_TITLE_TEXT);
    }

    const QString song_id = tk::find_song_id(text);
    FUZZ_CHECK(song_id.isEmpty() || (song_id.size() == 36 && text.contains(song_id)));
    return 0;
}
