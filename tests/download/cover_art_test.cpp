// The cover picture: which bytes count as one, and its fetch against a server on 127.0.0.1.
#include "download/cover_art.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/audio_fixtures.h"
#include "tests/support/http_server.h"

namespace tk::test {
namespace {

std::string text(const QByteArray& bytes) {
    return bytes.toStdString();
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cover_kind(c.bytes), c.expected);
    }
}

TEST(CoverFetch, TakesTheFirstAddressThatGivesAPicture) {
    const QByteArray png = cover_picture(QStringLiteral("png"));
    LoopbackHttpServer server;
    server.route("/html", Response::html("<html><body>not a picture</body></html>"));
    server.route("/png", Response(200, {{"Content-Type", "text/plain"}}, text(png)));
    server.route("/jpeg", Response(200, {{"Content-Type", "image/jpeg"}},
                                   text(cover_picture(QStringLiteral("jpeg")))));
    const auto address = [&](const char* path) { return QString::fromStdString(server.url(path)); };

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
    const auto address = [&](const char* path) { return QString::fromStdString(server.url(path)); };

    const CoverFetch too_large({address("/huge")});
    EXPECT_FALSE(too_large.picture(10000).has_value());
    EXPECT_TRUE(too_large.finished());

    const CoverFetch too_slow({address("/silent"), address("/huge")}, 300);
    EXPECT_FALSE(too_slow.picture(10000).has_value());
    EXPECT_TRUE(too_slow.finished());

    // One still waiting is stopped when it is no longer wanted.
    const auto waiting = std::make_unique<CoverFetch>(QStringList{address("/silent")});
    EXPECT_FALSE(waiting->picture(100).has_value());
    EXPECT_FALSE(waiting->finished());
}

}  // namespace
}  // namespace tk::test
