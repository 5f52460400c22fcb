#include "download/audio_sniffer.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tk {

namespace {

// An ID3 tag with large cover art at most, or boxes ahead of an MP4's index.
constexpr qsizetype GIVE_UP_AFTER = 4 * 1024 * 1024;

struct FrameHeader {
    int version = 0;  // 1, 2 or 25 (MPEG 2.5)
    int kbps = 0;
    int sample_rate = 0;
    bool mono = false;
    bool crc = false;
    qsizetype length = 0;
};

std::uint32_t read_be32(const QByteArray& data, qsizetype at) {
    return (std::uint32_t(std::uint8_t(data[at])) << 24) |
           (std::uint32_t(std::uint8_t(data[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(data[at + 2])) << 8) |
           std::uint32_t(std::uint8_t(data[at + 3]));
}

// An MPEG audio Layer III frame header, or nullopt when the four bytes are none.
std::optional<FrameHeader> parse_frame(std::uint32_t h) {
    static constexpr std::array<int, 16> MPEG1_BITRATES = {0,   32,  40,  48,  56,  64,  80,  96,
                                                           112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr std::array<int, 16> MPEG2_BITRATES = {0,  8,  16, 24,  32,  40,  48,  56,
                                                           64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr std::array<int, 3> MPEG1_SAMPLE_RATES = {44100, 48000, 32000};
    if ((h & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
    const unsigned version_bits = (h >> 19) & 3u;
    const unsigned layer_bits = (h >> 17) & 3u;
    const unsigned bitrate_index = (h >> 12) & 15u;
    const unsigned rate_index = (h >> 10) & 3u;
    if (version_bits == 1 || layer_bits != 1 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3) {
        return std::nullopt;
    }
    FrameHeader f;
    f.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    f.kbps = f.version == 1 ? MPEG1_BITRATES[bitrate_index] : MPEG2_BITRATES[bitrate_index];
    f.sample_rate = MPEG1_SAMPLE_RATES[rate_index] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    f.mono = ((h >> 6) & 3u) == 3;
    f.crc = ((h >> 16) & 1u) == 0;
    const int padding = int((h >> 9) & 1u);
    f.length = (f.version == 1 ? 144 : 72) * f.kbps * 1000 / f.sample_rate + padding;
    return f;
}

// MP4 is a chain of boxes, each opened by its 32-bit size (1: a 64-bit size follows the type;
// 0: to the end of the file) and a four-letter type. Walks the top level up to the index
// ("moov") or the media data ("mdat"), whichever comes first, reading only box headers.
AudioSniff sniff_mp4(const QByteArray& head, bool complete) {
    const AudioSniff need_more{complete ? AudioSniff::Kind::Mp4 : AudioSniff::Kind::NeedMore, 0};
    qint64 at = 0;
    for (;;) {
        // A header this far in means large boxes before the index; no need to hold them all.
        if (at >= GIVE_UP_AFTER) return {AudioSniff::Kind::Mp4, 0};
        if (at + 8 > head.size()) return need_more;
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "moov") return {AudioSniff::Kind::Mp4IndexFirst, 0};
        if (type == "mdat") return {AudioSniff::Kind::Mp4, 0};
        qint64 size = read_be32(head, at);
        if (size == 1) {
            if (at + 16 > head.size()) return need_more;
            const std::uint64_t large =
                (std::uint64_t(read_be32(head, at + 8)) << 32) | read_be32(head, at + 12);
            if (large > std::uint64_t(GIVE_UP_AFTER)) return {AudioSniff::Kind::Mp4, 0};
            size = qint64(large);
            if (size < 16) return {AudioSniff::Kind::Mp4, 0};
        } else if (size < 8) {  // 0 (the rest of the file) or damaged: no index before audio
            return {AudioSniff::Kind::Mp4, 0};
        }
        at += size;
    }
}

qsizetype id3v2_size(const QByteArray& head) {
    if (head.size() < 10 || !head.startsWith("ID3")) return 0;
    qsizetype size = 10;
    for (int i = 6; i < 10; ++i) size = (size - 10) * 128 + 10 + (std::uint8_t(head[i]) & 0x7F);
    if (std::uint8_t(head[5]) & 0x10) size += 10;  // footer
    return size;
}

}  // namespace

AudioSniff sniff_audio(const QByteArray& head, bool complete) {
    const AudioSniff need_more{complete ? AudioSniff::Kind::Other : AudioSniff::Kind::NeedMore, 0};
    // The four-byte signatures first: they settle on the first four bytes, so a head cut
    // after them (as data arrives in pieces) decides as the whole file would.
    for (const char* magic : {"OggS", "RIFF", "fLaC", "\x1A\x45\xDF\xA3"}) {
        if (head.startsWith(magic)) return {AudioSniff::Kind::Other, 0};
    }
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp") return sniff_mp4(head, complete);

    const qsizetype start = id3v2_size(head);
    if (start > 0 && head.size() < start + 4) {
        return head.size() >= GIVE_UP_AFTER ? AudioSniff{AudioSniff::Kind::Other, 0} : need_more;
    }
    // The first frame, confirmed by the frame that follows it, so that stray 0xFF bytes in a
    // tag are not taken for audio.
    for (qsizetype at = start; at + 4 <= head.size() && at < start + 64 * 1024; ++at) {
        const auto frame = parse_frame(read_be32(head, at));
        if (!frame) continue;
        const qsizetype next = at + frame->length;
        if (next + 4 > head.size()) {
            if (!complete) return need_more;
        } else {
            const auto second = parse_frame(read_be32(head, next));
            if (!second || second->version != frame->version ||
                second->sample_rate != frame->sample_rate)
                continue;
        }
        // LAME writes "Info" into the first frame of a constant-bitrate file, "Xing" (or
        // Fraunhofer's "VBRI") into a variable one.
        const qsizetype side_info =
            frame->version == 1 ? (frame->mono ? 17 : 32) : (frame->mono ? 9 : 17);
        const qsizetype tag_at = at + 4 + (frame->crc ? 2 : 0) + side_info;
        const QByteArray tag = head.mid(tag_at, 4);
        const bool variable = tag == "Xing" || head.mid(at + 36, 4) == "VBRI";
        double duration = 0;
        if ((tag == "Xing" || tag == "Info") && tag_at + 12 <= head.size() &&
            (read_be32(head, tag_at + 4) & 1u) != 0) {
            const double samples_per_frame = frame->version == 1 ? 1152 : 576;
            duration = read_be32(head, tag_at + 8) * samples_per_frame / frame->sample_rate;
        }
        return {AudioSniff::Kind::Mp3, variable ? 0 : frame->kbps, duration};
    }
    if (!complete && head.size() < start + 64 * 1024) return need_more;
    return {AudioSniff::Kind::Other, 0};
}

}  // namespace tk
