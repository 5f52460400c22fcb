// The record of saved songs as read before each download: whatever it holds, what is read names
// songs by their key and files by absolute paths, and can be written back and read again as the
// same record.
#include <QFileInfo>

#include "fuzz/fuzz_check.h"
#include "storage/saved_songs.h"
#include "storage/song_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<tk::SavedSongs> songs =
        tk::parse_saved_songs(tk::fuzz::bytes_of(data, size));
    if (!songs) return 0;
    for (auto it = songs->cbegin(); it != songs->cend(); ++it) {
        FUZZ_CHECK(tk::song_key(it.key()) == it.key());
        FUZZ_CHECK(QFileInfo(it->path).isAbsolute());
        FUZZ_CHECK(!it->bitrate.isEmpty());
    }

    const QByteArray written = tk::saved_songs_bytes(*songs);
    const std::optional<tk::SavedSongs> again = tk::parse_saved_songs(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *songs);
    FUZZ_CHECK(tk::saved_songs_bytes(*again) == written);
    return 0;
}
