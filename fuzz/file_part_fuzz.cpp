// Any text made safe as a part of a file name: never empty, never one of the nine characters
// Windows forbids, no white space at either end or in runs.
#include "download/track_resolver.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString value = tk::fuzz::utf16_of(data, size);
    const QString part = tk::sanitize_file_part(value, QStringLiteral("Suno_Track"));
    FUZZ_CHECK(!part.isEmpty());
    FUZZ_CHECK(part == part.simplified());
    for (const QChar c : part) FUZZ_CHECK(!QStringLiteral("\\/*?:\"<>|").contains(c));
    // Cleaning is done once: a clean part stays as it is.
    FUZZ_CHECK(tk::sanitize_file_part(part, QStringLiteral("Suno_Track")) == part);
    return 0;
}
