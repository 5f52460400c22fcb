// The first bytes of a download, as they arrive, told apart as MP3 (and its constant bitrate),
// MP4 or anything else.
#include <algorithm>

#include "download/audio_sniffer.h"
#include "fuzz/fuzz_check.h"

namespace {

bool same(const tk::AudioSniff& a, const tk::AudioSniff& b) {
    return a.kind == b.kind && a.mp3_kbps == b.mp3_kbps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Kind = tk::AudioSniff::Kind;
    const QByteArray head = tk::fuzz::bytes_of(data, size);
    const tk::AudioSniff whole = tk::sniff_audio(head, true);
    FUZZ_CHECK(whole.kind != Kind::NeedMore);
    for (const tk::AudioSniff& sniff : {whole, tk::sniff_audio(head, false)}) {
        FUZZ_CHECK(sniff.mp3_kbps >= 0 && sniff.mp3_kbps <= 320);
        FUZZ_CHECK(sniff.kind == Kind::Mp3 || sniff.mp3_kbps == 0);
    }
    // The download decides on the bytes that arrived so far, in chunks of any size: a decision
    // taken on a shorter head must be the one the whole file gets.
    const tk::AudioSniff streamed = tk::sniff_audio(head, false);
    const qsizetype shortest = std::max<qsizetype>(0, head.size() - 64);
    for (qsizetype length = head.size() - 1; length >= shortest; --length) {
        const tk::AudioSniff early = tk::sniff_audio(head.left(length), false);
        if (early.kind == Kind::NeedMore) continue;
        FUZZ_CHECK(same(early, streamed));
        FUZZ_CHECK(same(early, whole));
    }
    return 0;
}
