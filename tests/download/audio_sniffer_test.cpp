#include "download/audio_sniffer.h"

#include <gtest/gtest.h>

#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"

namespace tk::test {
namespace {

using Kind = AudioSniff::Kind;

using test::read_file;

TEST(AudioSniffer, NamesTheFormatAndTheConstantMp3Bitrate) {
    const struct {
        const char* kind;
        Kind expected;
        int kbps;
    } cases[] = {
        {"mp3-128", Kind::Mp3, 128},
        {"mp3-320", Kind::Mp3, 320},
        {"mp3-vbr", Kind::Mp3, 0},
        {"m4a", Kind::Mp4, 0},
        {"m4a-faststart", Kind::Mp4IndexFirst, 0},
        {"ogg", Kind::Other, 0},
        {"wav", Kind::Other, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QByteArray file = read_file(test::tone_file(QString::fromLatin1(c.kind)));
        const AudioSniff sniff = sniff_audio(file.left(16 * 1024), false);
        EXPECT_EQ(sniff.kind, c.expected);
        EXPECT_EQ(sniff.mp3_kbps, c.kbps);
        // LAME's header tells the length of the 6-second tone, to within a frame or two.
        if (c.expected == Kind::Mp3) {
            EXPECT_NEAR(sniff.mp3_duration, 6.0, 0.1);
        } else {
            EXPECT_EQ(sniff.mp3_duration, 0);
        }
    }
}

TEST(AudioSniffer, WaitsForATagThatHidesTheFirstFrame) {
    // An ID3v2 tag of 200,000 bytes (cover art, say) before the audio.
    QByteArray tag("ID3\x03\x00\x00", 6);
    const int size = 200000;
    for (int shift : {21, 14, 7, 0}) tag.append(char((size >> shift) & 0x7F));
    tag.append(QByteArray(size, '\xFF'));  // sync-like bytes inside the tag must not count
    const QByteArray mp3 = read_file(test::tone_file(QStringLiteral("mp3-192")));
    const QByteArray file = tag + mp3;

    EXPECT_EQ(sniff_audio(file.left(100000), false).kind, Kind::NeedMore);
    const AudioSniff sniff = sniff_audio(file.left(size + 10 + 8192), false);
    EXPECT_EQ(sniff.kind, Kind::Mp3);
    EXPECT_EQ(sniff.mp3_kbps, 192);
}

QByteArray box(const char* type, quint32 size, qsizetype content = -1) {
    QByteArray b;
    for (int shift : {24, 16, 8, 0}) b.append(char((size >> shift) & 0xFF));
    b.append(type, 4);
    return b + QByteArray(content < 0 ? qsizetype(size) - 8 : content, '\0');
}

QByteArray large_box(const char* type, quint64 size) {
    QByteArray b = box(type, 1, 0);
    for (int shift = 56; shift >= 0; shift -= 8) b.append(char((size >> shift) & 0xFF));
    return b + QByteArray(qsizetype(std::min<quint64>(size - 16, 64)), '\0');
}

// Only an index ahead of the audio lets FFmpeg read an MP4 from a pipe; everything else, odd
// files included, is read from the complete file.
TEST(AudioSniffer, WalksMp4BoxesToTellWhereTheIndexIs) {
    const QByteArray ftyp = box("ftyp", 24);
    const struct {
        const char* name;
        QByteArray head;
        bool complete;
        Kind expected;
    } cases[] = {
        {"index after other boxes", ftyp + box("free", 40) + box("moov", 5000, 100), false,
         Kind::Mp4IndexFirst},
        {"index after a box with a 64-bit size", ftyp + large_box("uuid", 80) + box("moov", 9),
         false, Kind::Mp4IndexFirst},
        {"audio first", ftyp + box("mdat", 900000, 100) + box("moov", 100), false, Kind::Mp4},
        {"audio to the end of the file", ftyp + box("mdat", 0, 100), false, Kind::Mp4},
        {"cut inside a box header", ftyp + box("free", 40) + QByteArray("\0\0", 2), false,
         Kind::NeedMore},
        {"cut inside a 64-bit size", ftyp + box("uuid", 1, 0) + QByteArray(4, '\0'), false,
         Kind::NeedMore},
        {"whole file without index or audio", ftyp + box("free", 40), true, Kind::Mp4},
        // A box this large before anything else is not held in memory to wait for the index.
        {"6 MB before the index", ftyp + box("free", 6000000, 100), false, Kind::Mp4},
        {"64-bit size beyond reason", ftyp + large_box("free", quint64(1) << 40), false, Kind::Mp4},
        {"damaged size", ftyp + box("free", 3, 10) + box("moov", 9), false, Kind::Mp4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniff_audio(c.head, c.complete).kind, c.expected);
    }
    // Settled as soon as the index's header is in, however long the index is.
    const QByteArray file = read_file(test::tone_file(QStringLiteral("m4a-faststart")));
    const qsizetype moov = file.indexOf("moov") + 4;
    EXPECT_EQ(sniff_audio(file.left(moov - 1), false).kind, Kind::NeedMore);
    EXPECT_EQ(sniff_audio(file.left(moov), false).kind, Kind::Mp4IndexFirst);
}

TEST(AudioSniffer, DecidesTheSameHoweverTheHeadIsCut) {
    // A WAV file whose size field happens to spell "ftyp" is still no MP4.
    const QByteArray head("RIFFftyp\0\x12\xff", 11);
    for (qsizetype length = 4; length <= head.size(); ++length) {
        EXPECT_EQ(sniff_audio(head.left(length), false).kind, Kind::Other) << length;
    }
}

TEST(AudioSniffer, SettlesShortOrUnknownDataAsOther) {
    EXPECT_EQ(sniff_audio(QByteArray("#EXTM3U\n"), false).kind, Kind::NeedMore);
    EXPECT_EQ(sniff_audio(QByteArray("#EXTM3U\n"), true).kind, Kind::Other);
    EXPECT_EQ(sniff_audio(QByteArray(70000, 'x'), false).kind, Kind::Other);
    EXPECT_EQ(sniff_audio(QByteArray(), true).kind, Kind::Other);
}

}  // namespace
}  // namespace tk::test
