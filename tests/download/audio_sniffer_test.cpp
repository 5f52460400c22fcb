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
        {"mp3-128", Kind::Mp3, 128}, {"mp3-320", Kind::Mp3, 320}, {"mp3-vbr", Kind::Mp3, 0},
        {"m4a", Kind::Mp4, 0},       {"ogg", Kind::Other, 0},     {"wav", Kind::Other, 0},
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

TEST(AudioSniffer, SettlesShortOrUnknownDataAsOther) {
    EXPECT_EQ(sniff_audio(QByteArray("#EXTM3U\n"), false).kind, Kind::NeedMore);
    EXPECT_EQ(sniff_audio(QByteArray("#EXTM3U\n"), true).kind, Kind::Other);
    EXPECT_EQ(sniff_audio(QByteArray(70000, 'x'), false).kind, Kind::Other);
    EXPECT_EQ(sniff_audio(QByteArray(), true).kind, Kind::Other);
}

}  // namespace
}  // namespace tk::test
