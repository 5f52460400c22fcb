// Any text made safe as a part of a file name: never empty, never one of the nine characters
// Windows forbids, no control character, no white space at either end or in runs; and the name
// made of two such parts fits every file system with its " (N)" and extension.
#include "download/track_resolver.h"
#include "fuzz/fuzz_check.h"
#include "resources/texts.h"
#include "storage/saved_file_name.h"
#include "storage/text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString value = tk::fuzz::utf16_of(data, size);
    const QString part = tk::sanitize_file_part(value, QString::fromUtf8(tk::TEXT.default_title));
    FUZZ_CHECK(!part.isEmpty());
    FUZZ_CHECK(part == part.simplified());
    for (const QChar c : part) {
        FUZZ_CHECK(!QStringLiteral("\\/*?:\"<>|").contains(c));
        FUZZ_CHECK(!tk::is_control_character(c.unicode()));
    }
    // Cleaning is done once: a clean part stays as it is.
    FUZZ_CHECK(tk::sanitize_file_part(part, QString::fromUtf8(tk::TEXT.default_title)) == part);

    const QString half = part.left(part.size() / 2).trimmed();
    for (const tk::NameLimits limits : {tk::NameLimits{tk::NameUnit::Utf8Bytes, 255, 0},
                                        tk::NameLimits{tk::NameUnit::Utf16Units, 255, 259}}) {
        const QString stem =
            tk::saved_file_stem(part, half.isEmpty() ? part : half, QStringLiteral("/music"),
                                QStringLiteral(".mp3"), limits);
        const QString name = tk::numbered_file_name(
            stem, tk::MAX_NAME_NUMBER, QStringLiteral("/music"), QStringLiteral(".mp3"), limits);
        // Cut only between characters: what was whole stays whole.
        if (tk::fuzz::is_well_formed_utf16(part) && tk::fuzz::is_well_formed_utf16(half)) {
            FUZZ_CHECK(tk::fuzz::is_well_formed_utf16(stem));
            FUZZ_CHECK(tk::fuzz::is_well_formed_utf16(name));
        }
        FUZZ_CHECK(!stem.startsWith(QLatin1Char('.')));
        FUZZ_CHECK((limits.unit == tk::NameUnit::Utf8Bytes ? name.toUtf8().size() : name.size()) <=
                   limits.max_name);
    }
    return 0;
}
