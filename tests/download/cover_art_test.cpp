// The cover picture: which bytes count as one, and its fetch against a server on 127.0.0.1.
#include "download/cover_art.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/ffmpeg_tools.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/http_server.h"

namespace tk::test {
namespace {

std::string text(const QByteArray& bytes) {
    return bytes.toStdString();
}

// One JPEG segment: marker, length, payload.
QByteArray segment(char marker, const QByteArray& payload) {
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF") + marker + char(length >> 8) + char(length & 0xFF) + payload;
}

// A baseline JPEG header of the given size, up to its scan.
QByteArray jpeg_of_size(int width, int height) {
    const QByteArray frame = QByteArray("\x08", 1) + char(height >> 8) + char(height & 0xFF) +
                             char(width >> 8) + char(width & 0xFF) +
                             QByteArray("\x01\x01\x11\x00", 4);
    return QByteArray("\xFF\xD8") + segment('\xC0', frame) +
           segment('\xDA', QByteArray("\x01\x01\x00\x00\x3F\x00", 6)) + QByteArray(10, '\0');
}

// The PNG with the size its header chunk declares changed.
QByteArray png_of_size(QByteArray png, quint32 width, quint32 height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    return png;
}

TEST(CoverKind, TakesOnlyWholeJpegAndPngPictures) {
    const QByteArray jpeg = cover_picture(QStringLiteral("jpeg"));
    const QByteArray png = cover_picture(QStringLiteral("png"));
    using Kind = CoverImage::Kind;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<Kind> expected;
    };
    const std::vector<Case> cases = {
        {"jpeg", jpeg, Kind::Jpeg},
        {"png", png, Kind::Png},
        // FFmpeg needs a JPEG's header up to its scan and every chunk of a PNG.
        {"jpeg cut inside its scan", jpeg.left(jpeg.size() - 100), Kind::Jpeg},
        {"jpeg cut before its scan", jpeg.left(100), std::nullopt},
        {"png cut short", png.left(png.size() - 20), std::nullopt},
        {"png header alone", png.left(33), std::nullopt},
        {"jpeg signature, then noise",
         QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + QByteArray(500, '\x7f'), std::nullopt},
        {"gif", QByteArray("GIF89a") + QByteArray(100, '\0'), std::nullopt},
        {"html", "<!DOCTYPE html><html></html>", std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        // The size the header declares, before anything decodes it: a small file can declare a
        // picture that takes gigabytes.
        {"jpeg of 4096 x 4096", jpeg_of_size(4096, 4096), Kind::Jpeg},
        {"jpeg of 16000 x 16000", jpeg_of_size(16000, 16000), std::nullopt},
        {"jpeg of 4097 x 10", jpeg_of_size(4097, 10), std::nullopt},
        {"jpeg of 10 x 4097", jpeg_of_size(10, 4097), std::nullopt},
        {"png of 4096 x 4096", png_of_size(png, 4096, 4096), Kind::Png},
        {"png of 16000 x 16000", png_of_size(png, 16000, 16000), std::nullopt},
        {"png of 4097 x 1", png_of_size(png, 4097, 1), std::nullopt},
        {"png of 1 x 2^31", png_of_size(png, 1, 0x80000000u), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cover_kind(c.bytes), c.expected);
    }
}

// Whole by its structure, yet FFmpeg cannot embed it (a sampling factor of 0): a conversion
// given it fails outright.
QByteArray odd_jpeg() {
    return QByteArray("\xFF\xD8") +
           segment('\xC0', QByteArray("\x08\x00\x10\x00\x10\x01\x01\x00\x00", 9)) +
           segment('\xDA', QByteArray("\x01\x01\x00\x00\x3F\x00", 6)) + QByteArray(10, '\0');
}

TEST(CoverFetch, TakesOnlyAPictureFfmpegCanEmbed) {
    ASSERT_EQ(cover_kind(odd_jpeg()), CoverImage::Kind::Jpeg);
    const QByteArray png = cover_picture(QStringLiteral("png"));
    LoopbackHttpServer server;
    server.route("/odd", Response(200, {}, text(odd_jpeg())));
    server.route("/png", Response(200, {}, text(png)));
    const QList<CoverAddress> addresses = {{QString::fromStdString(server.url("/odd"))},
                                           {QString::fromStdString(server.url("/png"))}};

    const CoverFetch checked(addresses, find_ffmpeg(QString()));
    const std::optional<CoverImage> picture = checked.picture(20000);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->bytes, png);

    // Without FFmpeg to ask, the structure alone decides.
    const CoverFetch unchecked(addresses);
    ASSERT_TRUE(unchecked.picture(20000).has_value());
    EXPECT_EQ(unchecked.picture(0)->bytes, odd_jpeg());
}

TEST(CoverFetch, TakesTheFirstAddressThatGivesAPicture) {
    const QByteArray png = cover_picture(QStringLiteral("png"));
    LoopbackHttpServer server;
    server.route("/html", Response::html("<html><body>not a picture</body></html>"));
    server.route("/png", Response(200, {{"Content-Type", "text/plain"}}, text(png)));
    server.route("/jpeg", Response(200, {{"Content-Type", "image/jpeg"}},
                                   text(cover_picture(QStringLiteral("jpeg")))));
    const auto address = [&](const char* path) {
        return CoverAddress{QString::fromStdString(server.url(path))};
    };

    const CoverFetch fetch(
        {address("/missing"), address("/html"), address("/png"), address("/jpeg")});
    const std::optional<CoverImage> picture = fetch.picture(10000);

    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->kind, CoverImage::Kind::Png);
    EXPECT_EQ(picture->bytes, png);
    EXPECT_TRUE(server.requests_for("/jpeg").empty());
}

TEST(CoverFetch, EndsWithoutAPictureWhenNoneArrivesInTime) {
    LoopbackHttpServer server;
    Response silent;
    silent.never_answer = true;
    server.route("/silent", silent);
    Response huge(200, {{"Content-Type", "image/jpeg"}},
                  text(cover_picture(QStringLiteral("jpeg"))) + std::string(MAX_COVER_BYTES, '\0'));
    server.route("/huge", huge);
    const auto address = [&](const char* path) {
        return CoverAddress{QString::fromStdString(server.url(path))};
    };

    const CoverFetch too_large({address("/huge")});
    EXPECT_FALSE(too_large.picture(10000).has_value());
    EXPECT_TRUE(too_large.finished());

    const CoverFetch too_slow({address("/silent"), address("/huge")}, QString(), 300);
    EXPECT_FALSE(too_slow.picture(10000).has_value());
    EXPECT_TRUE(too_slow.finished());

    // One still waiting is stopped when it is no longer wanted.
    const auto waiting = std::make_unique<CoverFetch>(QList<CoverAddress>{address("/silent")});
    EXPECT_FALSE(waiting->picture(100).has_value());
    EXPECT_FALSE(waiting->finished());
}

// The page's own picture and each of its redirects must be the service's, checked before each is
// asked; the addresses the program builds itself follow redirects as any download does.
TEST(CoverFetch, FollowsThePagesPictureOnlyWithinTheService) {
    const std::string png = text(cover_picture(QStringLiteral("png")));
    LoopbackHttpServer cover_server;
    LoopbackHttpServer elsewhere(0, "127.0.0.2");  // another machine
    LoopbackHttpServer other_port;                 // the same machine, another service
    for (LoopbackHttpServer* s : {&cover_server, &elsewhere, &other_port})
        s->route("/img.png", Response(200, {{"Content-Type", "image/png"}}, png));
    cover_server.route("/to-elsewhere", Response::redirect(302, elsewhere.url("/img.png")));
    cover_server.route("/to-other-port", Response::redirect(302, other_port.url("/img.png")));
    cover_server.route("/to-own", Response::redirect(301, cover_server.url("/img.png")));
    AllowedOrigins origins;
    origins.servers = {QString::fromStdString(cover_server.url("/covers/"))};

    const struct {
        std::string address;
        bool named_by_page;
        bool taken;
    } cases[] = {
        {cover_server.url("/to-own"), true, true},
        {cover_server.url("/to-elsewhere"), true, false},
        {cover_server.url("/to-other-port"), true, false},
        {other_port.url("/img.png"), true, false},
        {elsewhere.url("/img.png"), true, false},
        // What the program built from its own cover server keeps the usual redirects.
        {cover_server.url("/to-other-port"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + (c.named_by_page ? " named by the page" : " built"));
        const std::size_t asked_before = other_port.requests().size();
        const CoverFetch fetch({{QString::fromStdString(c.address), c.named_by_page}}, QString(),
                               COVER_TIMEOUT_MS, origins);
        EXPECT_EQ(fetch.picture(10000).has_value(), c.taken);
        EXPECT_TRUE(fetch.finished());
        if (c.named_by_page) {
            EXPECT_EQ(other_port.requests().size(), asked_before);
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace tk::test
