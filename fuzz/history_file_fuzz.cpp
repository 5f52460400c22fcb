// The history file as read at start: whatever it holds, what is read can be written back and
// read again as the same list.
#include "fuzz/fuzz_check.h"
#include "storage/history_store.h"
#include "storage/text_rules.h"

namespace {

void check_usable(const tk::DownloadHistory& history) {
    FUZZ_CHECK(history.size() <= tk::MAX_HISTORY_ENTRIES);
    for (const tk::DownloadHistoryEntry& entry : history) {
        for (const QString* text : {&entry.title, &entry.artist, &entry.url, &entry.downloaded_at})
            FUZZ_CHECK(*text == tk::trim_text(*text));
        FUZZ_CHECK(!entry.title.isEmpty() && !entry.artist.isEmpty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<tk::DownloadHistory> history =
        tk::parse_history_file(tk::fuzz::bytes_of(data, size));
    if (!history) return 0;
    check_usable(*history);

    const QByteArray written = tk::history_file_bytes(*history);
    const std::optional<tk::DownloadHistory> again = tk::parse_history_file(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *history);
    FUZZ_CHECK(tk::history_file_bytes(*again) == written);
    return 0;
}
