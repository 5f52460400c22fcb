// The bytes a cover address gave: taken as a JPEG or PNG picture, or not at all.
#include "download/cover_art.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = tk::fuzz::bytes_of(data, size);
    const std::optional<tk::CoverImage::Kind> kind = tk::cover_kind(bytes);
    if (!kind) return 0;
    FUZZ_CHECK(bytes.startsWith(*kind == tk::CoverImage::Kind::Jpeg ? "\xFF\xD8\xFF"
                                                                    : "\x89PNG\r\n\x1A\n"));
    // More of the same file never makes it less of a picture.
    FUZZ_CHECK(tk::cover_kind(bytes + QByteArray(16, '\0')) == kind);
    return 0;
}
