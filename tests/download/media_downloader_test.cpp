/*
 * Runs the downloader against a loopback HTTP server that can cut, stall, cap or mislabel its
 * answers, and probes the MP3 that comes out. Two tests check only how a request is read into a
 * job. The others build a request with the fixture, set a route, run download() directly or
 * through failure_of(), and compare the saved file, the folder's entries, the error text or the
 * requests the server saw. Rows of a table share one fixture, so a row that saves a song needs the
 * folder cleared before the next one. Error texts are matched word for word or by a part, so a new
 * wording has to be changed here too.
 */
#include "download/media_downloader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "download/cover_art.h"
#include "download/fetch.h"
#include "download/ffmpeg_tools.h"
#include "storage/app_folders.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"
#include "tests/support/http_server.h"

namespace tk::test {
namespace {

using namespace std::chrono_literals;

using test::AudioFacts;
using test::LoopbackHttpServer;
using test::Response;

// The title has double quotes, an apostrophe and spaces, the artist has accents and a CJK
// character. Both go into the file name and into FFmpeg's arguments, so comparing names and tags
// also shows that neither is cut, quoted or re-encoded on the way.
const QString TRACK_TITLE = QStringLiteral("Rock \"n\" Roll's Night Drive");
const QString TRACK_ARTIST = QStringLiteral("Néon Écho 夜");

// The conversion goes by length, not by a terminating zero, so audio with zero bytes inside stays
// whole and tests can cut it at an exact offset with substr().
std::string read_all(const QString& path) {
    return test::read_file(path).toStdString();
}

// Content-Type is the only header set here. The If-Range check of the cut-transfer test counts on
// that: a second header there means versioned() added an ETag.
Response audio_response(const QString& file, const std::string& type) {
    Response r;
    r.body_file = file.toStdString();
    r.headers = {{"Content-Type", type}};
    return r;
}

// GoogleTest builds a new fixture for each test, so the server's routes, the save folder, the stop
// source and the reports don't leak from one test to the next. Within one test they do carry over
// from row to row.
class MediaDownloaderTest : public ::testing::Test {
  protected:
    // Builds a request that passes read_media_request() as it stands; tests then change single
    // fields. It calls find_ffmpeg() right here, so anything that influences that search, such as
    // PATH, has to be changed before this call and not after it.
    MediaRequest request_for(const std::string& url,
                             const QString& quality = QStringLiteral("192")) {
        MediaRequest request;
        request.addresses = {QString::fromStdString(url)};
        // The same name parts are joined again in expected_path(). Only the ending is a template
        // field, which the finished file replaces by "mp3", so the two methods must change
        // together.
        request.outtmpl = QDir(folder.path())
                              .filePath(TRACK_TITLE + QLatin1Char('_') + TRACK_ARTIST +
                                        QStringLiteral(".%(ext)s"));
        // The order counts: the audio step comes first and the metadata step second. With the
        // first one removed, the metadata step stands in its place and is refused there.
        request.postprocessors = {
            {QStringLiteral("FFmpegExtractAudio"), QStringLiteral("mp3"), quality, false},
            {QStringLiteral("FFmpegMetadata"), {}, {}, true}};
        // FFmpeg takes these as pairs of an option and a "key=value" text. Tests that want a
        // comment append a third pair to this list.
        request.postprocessor_args = {
            QStringLiteral("-metadata"), QStringLiteral("title=") + TRACK_TITLE,
            QStringLiteral("-metadata"), QStringLiteral("artist=") + TRACK_ARTIST};
        // The hook keeps a pointer to the fixture, which outlives the download. A test that sets
        // its own hook replaces this one, and then `reports` stays empty.
        request.progress_hook = [this](const ProgressInfo& info) { reports.push_back(info); };
        // A stop source can't be reset: once a test has requested the stop, each later request
        // made from the same fixture would start out cancelled. That is why a test cancels at most
        // once.
        request.cancel = cancel.get_token();
        request.ffmpeg_location = find_ffmpeg(get_app_base_dir());
        // Five waits lie between six tries, which is where the "It was tried 6 times." of the
        // expected messages comes from. Adding or removing a wait changes those texts and the
        // request counts.
        request.retry.waits_ms = {20, 40, 60, 80, 100};  // the tries, without the long waits
        // Audio a page names may come from the test's own server.
        request.allowed_origins.servers << QString::fromStdString(server.url("/"));
        return request;
    }

    // The suffix goes between the name and the ending, so " (2)" gives the name a second download
    // takes when the first is in use.
    QString expected_path(const QString& suffix = {}) const {
        return QDir(folder.path())
            .filePath(TRACK_TITLE + QLatin1Char('_') + TRACK_ARTIST + suffix +
                      QStringLiteral(".mp3"));
    }

    // Downloads and returns the error text, or "" on success.
    QString failure_of(MediaRequest request) {
        // Catches MediaError only; another exception leaves the test body and GoogleTest reports
        // it as a failure. As success is the empty string, a MediaError has to carry a text to be
        // told from it.
        try {
            MediaDownloader(std::move(request)).download();
        } catch (const MediaError& e) {
            return e.message();
        }
        return {};
    }

    // Members are destroyed in reverse order, so the server goes last, after the folder. Its
    // handlers therefore outlive the local variables of a test body, which matters for what a
    // handler captures.
    LoopbackHttpServer server;
    QTemporaryDir folder;
    std::stop_source cancel;
    // Reports in the order they came. Tests that run several downloads clear it first, so that
    // back() and the counts speak of the last one alone.
    std::vector<ProgressInfo> reports;
};

// One source with the way it is framed on the wire. With neither a length nor chunks, only the
// closed connection ends the body.
struct ConversionCase {
    const char* name;
    const char* source;
    const char* content_type;
    bool content_length;
    bool chunked;
    // In kbit/s and as text, as the request takes it, while the expected rate below is a number in
    // bit/s: "128" goes with 128000.
    const char* quality;
    qint64 expected_bit_rate;
};

// Every field of a request counts: what the downloader cannot make is refused before anything
// is fetched, and what it takes is read as the caller meant it.
TEST(ReadMediaRequest, TakesOnlyWhatItCanMake) {
    // Gives each row a fresh request, so that a row's change can't reach the next one. It is valid
    // in each field, which makes the one changed field the only possible reason for a refusal.
    const auto valid = [] {
        MediaRequest request;
        request.addresses = {QStringLiteral("https://cdn1.suno.ai/a.mp3")};
        request.outtmpl = QStringLiteral("/music/Song_Band.%(ext)s");
        request.postprocessors = {
            {EXTRACT_AUDIO_STEP, QStringLiteral("mp3"), QStringLiteral("320")},
            {METADATA_STEP, {}, {}, true}};
        request.postprocessor_args = {QStringLiteral("-metadata"), QStringLiteral("title=Song")};
        return request;
    };
    const QString cannot = QStringLiteral("The download cannot be carried out: ");
    // Each row changes one thing in a valid request and names the exact refusal, or leaves it
    // empty when the request must be accepted.
    const struct {
        const char* name;
        std::function<void(MediaRequest&)> change;
        QString refusal;  // empty: taken
    } cases[] = {
        {"as the worker asks", [](MediaRequest&) {}, {}},
        {"the best stream, when there is only one", [](MediaRequest& r) { r.format = "best"; }, {}},
        {"nothing to tag, nothing to write",
         [](MediaRequest& r) {
             // Both have to go. Metadata arguments without a step that writes them are refused, as
             // the row "metadata with writing off" shows, so removing the step alone would not
             // give an acceptable request.
             r.postprocessors.removeLast();
             r.postprocessor_args.clear();
         },
         {}},
        {"two addresses", [](MediaRequest& r) { r.addresses << r.addresses.first(); },
         QStringLiteral("Exactly one address can be downloaded at a time.")},
        {"another stream", [](MediaRequest& r) { r.format = "worstaudio"; },
         cannot + QStringLiteral("the stream choice \"worstaudio\" is not the best audio.")},
        {"a fixed extension", [](MediaRequest& r) { r.outtmpl = "/music/Song_Band.mp3"; },
         QStringLiteral("The output name is not usable.")},
        {"a bitrate not offered",
         [](MediaRequest& r) { r.postprocessors[0].preferred_quality = "256"; },
         cannot +
             QStringLiteral("only MP3 at 128, 192 or 320 kbit/s can be made, not mp3 at \"256\".")},
        {"another codec", [](MediaRequest& r) { r.postprocessors[0].preferred_codec = "opus"; },
         cannot + QStringLiteral(
                      "only MP3 at 128, 192 or 320 kbit/s can be made, not opus at \"320\".")},
        {"no MP3 asked for", [](MediaRequest& r) { r.postprocessors.removeFirst(); },
         cannot + QStringLiteral("the step \"FFmpegMetadata\" is not one it takes there.")},
        {"an unknown step",
         [](MediaRequest& r) {
             // Put after the two valid steps, so the refusal comes from the third place: known
             // steps before it don't make an unknown one acceptable.
             r.postprocessors.append({QStringLiteral("SponsorBlock"), {}, {}, false});
         },
         cannot + QStringLiteral("the step \"SponsorBlock\" is not one it takes there.")},
        {"metadata with writing off",
         [](MediaRequest& r) { r.postprocessors[1].add_metadata = false; },
         cannot + QStringLiteral("it gives metadata without a step that writes it.")},
        {"another FFmpeg option",
         [](MediaRequest& r) {
             // The list has an even length, like a real pair, so it is the option's name that gets
             // it refused and not a missing value. "-i" would make FFmpeg open one more input.
             r.postprocessor_args = {"-i", "/etc/passwd"};
         },
         cannot + QStringLiteral("FFmpeg's extra arguments may only be \"-metadata\" pairs.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaRequest request = valid();
        c.change(request);
        // Both outcomes are checked from one block. An accepted row that should be refused fails
        // on the empty-refusal check; a refused row that should be accepted fails because its
        // message is compared with an empty text.
        try {
            const MediaJob job = read_media_request(request);
            EXPECT_TRUE(c.refusal.isEmpty());
            EXPECT_EQ(job.download_address, request.addresses.first());
            // Putting folder, stem and ending together again must give the template back, which
            // shows that the split lost and changed nothing: "/music" and "Song_Band" make
            // "/music/Song_Band.%(ext)s".
            EXPECT_EQ(QDir(job.save_dir).filePath(job.stem + QStringLiteral(".%(ext)s")),
                      request.outtmpl);
            // The valid request asks for "320", and no accepted row changes it.
            EXPECT_EQ(job.conversion.bitrate_kbps, 320);
            EXPECT_EQ(job.postprocessor_args, request.postprocessor_args);
        } catch (const MediaError& e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
    }
}

// The folder and the stem come from the user and the page: what looks like a template field or
// an escape there is part of the name.
TEST(ReadMediaRequest, TheFolderAndTheNameBeforeTheEndingArePlainText) {
    // Names that look like template fields or "%%" escapes, in the stem and in the folder. The
    // last row has the stem "%(ext)s", so its template ends in "%(ext)s.%(ext)s" and only the last
    // of the two may be taken as the ending.
    const struct {
        QString folder;
        QString stem;
    } cases[] = {
        {QStringLiteral("/music"), QStringLiteral("Rate 100%(Live)_DJ")},
        {QStringLiteral("/music"), QStringLiteral("%(title)s_%(artist)s")},
        {QStringLiteral("/music"), QStringLiteral("100%% sure_50% off")},
        {QStringLiteral("/tmp/x/a%(b)"), QStringLiteral("Song_Band")},
        {QStringLiteral("/tmp/%(title)s/%%/%"), QStringLiteral("%(ext)s")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.folder + QLatin1Char('|') + c.stem).toStdString());
        MediaRequest request;
        request.addresses = {QStringLiteral("https://cdn1.suno.ai/a.mp3")};
        // The split has to be at the last slash and at the final ".%(ext)s". From
        // "/tmp/%(title)s/%%/%/%(ext)s.%(ext)s" that leaves the folder "/tmp/%(title)s/%%/%" and
        // the stem "%(ext)s".
        request.outtmpl = c.folder + QLatin1Char('/') + c.stem + QStringLiteral(".%(ext)s");
        request.postprocessors = {
            {EXTRACT_AUDIO_STEP, QStringLiteral("mp3"), QStringLiteral("192")}};
        // There is no try block because no row may be refused: a MediaError would leave the test
        // body and fail the test.
        const MediaJob job = read_media_request(request);
        EXPECT_EQ(job.save_dir, c.folder);
        EXPECT_EQ(job.stem, c.stem);
    }
}

// An MP3 at or below the wanted bitrate keeps its own frames, as encoding it again could only lose
// quality; other sources are encoded at the bitrate asked for. A 192 kbit/s MP3 thus gives 128000
// for "128" but stays at 192000 for "320".
TEST_F(MediaDownloaderTest, ConvertsEachSourceToATaggedMp3AtTheRightBitrate) {
    const ConversionCase cases[] = {
        {"mp3 above the bitrate is encoded down", "mp3-192", "audio/mpeg", true, false, "128",
         128000},
        {"mp3 below the bitrate is copied", "mp3-192", "audio/mpeg", false, true, "320", 192000},
        {"mp3 at the bitrate is copied", "mp3-128", "audio/mpeg", false, false, "128", 128000},
        {"m4a with its index at the end", "m4a", "audio/mp4", true, false, "192", 192000},
        {"ogg streamed without a length", "ogg", "audio/ogg", false, true, "320", 320000},
        {"wav sent as octet-stream", "wav", "application/octet-stream", true, false, "192", 192000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one file name. Without an empty folder the second row would find the name
        // taken and save as " (2)", and the path check would fail.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        reports.clear();
        Response response =
            audio_response(test::tone_file(QString::fromLatin1(c.source)), c.content_type);
        // The two flags together choose the framing: a declared length, chunks, or the end of the
        // connection. The last two give the downloader no total to report or to check against.
        response.content_length = c.content_length;
        response.chunked = c.chunked;
        server.route("/audio", response);

        const QString path =
            MediaDownloader(request_for(server.url("/audio"), QString::fromLatin1(c.quality)))
                .download();

        EXPECT_EQ(path, expected_path());
        const AudioFacts facts = test::probe_audio(path);
        EXPECT_EQ(facts.codec, QStringLiteral("mp3"));
        EXPECT_EQ(facts.bit_rate, c.expected_bit_rate);
        EXPECT_EQ(facts.title, TRACK_TITLE);
        EXPECT_EQ(facts.artist, TRACK_ARTIST);
        // The tag has to be ID3v2.3, where FFmpeg would write version 2.4 if not told otherwise.
        EXPECT_EQ(facts.id3_major_version, 3);
        EXPECT_NEAR(facts.duration, 6.0, 0.2);
        // The MP3 is the only entry left, so the working files of the download are gone by the
        // time download() returns.
        EXPECT_EQ(test::folder_entries(folder.path()), QStringList{QFileInfo(path).fileName()});
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().status, QStringLiteral("finished"));
        // A total is known only from a declared length, so the byte counts are compared for those
        // rows alone.
        if (c.content_length && !c.chunked) {
            const auto size = QFileInfo(test::tone_file(QString::fromLatin1(c.source))).size();
            // Searched from the back because the very last report is "finished". What counts is
            // the last one that still speaks of the transfer, which must have reached the full
            // size.
            const auto& last_download = *std::find_if(
                reports.rbegin(), reports.rend(),
                [](const auto& r) { return r.status == QLatin1String("downloading"); });
            // An optional without a value becomes -1, which no file size equals, so a missing
            // figure fails the check and can't pass as zero.
            EXPECT_EQ(last_download.total_bytes.value_or(-1), size);
            EXPECT_EQ(last_download.downloaded_bytes.value_or(-1), size);
        }
    }
}

// Whatever the source carries (an MP4's brands, an MP3's own ID3 frames, Vorbis comments, a WAV's
// INFO list), the MP3 holds the tags the download writes and FFmpeg's encoder tag, and the
// comment is a COMM frame, as players read it, on the copy path as on the encode path.
TEST_F(MediaDownloaderTest, TheMp3CarriesOnlyTheTagsTheDownloadWrites) {
    // The rows cover both ways to the MP3: "mp3-128" at "320" is copied, "mp3-192" at "128" is
    // encoded. An empty comment means that no comment is asked for, and then no COMM frame may
    // appear.
    struct Case {
        const char* name;
        const char* source;
        const char* quality;
        QString comment;
        QStringList frames;  // in FFmpeg's order; TSSE is its encoder tag
    };
    const QString page =
        QStringLiteral("https://suno.com/song/0f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b");
    // The frames are compared as an ordered list, so a frame too many, one missing or a changed
    // order fails the row.
    const QStringList with_comment = {QStringLiteral("TIT2"), QStringLiteral("TPE1"),
                                      QStringLiteral("COMM"), QStringLiteral("TSSE")};
    const QStringList without = {QStringLiteral("TIT2"), QStringLiteral("TPE1"),
                                 QStringLiteral("TSSE")};
    const Case cases[] = {
        {"mp3 encoded down", "mp3-192", "128", page, with_comment},
        {"mp3 copied", "mp3-128", "320", page, with_comment},
        {"mp3 copied, no comment", "mp3-128", "128", {}, without},
        {"vbr mp3", "mp3-vbr", "192", page, with_comment},
        {"mp3 without a length frame, copied", "mp3-noxing", "320", page, with_comment},
        {"m4a from the whole file", "m4a", "192", page, with_comment},
        {"m4a from the pipe", "m4a-faststart", "192", page, with_comment},
        {"ogg", "ogg", "192", page, with_comment},
        {"wav", "wav", "128", {}, without},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        // Each source is labelled audio/mpeg, the m4a, ogg and wav ones too. Those rows pass only
        // when the format is taken from the bytes and not from the header.
        server.route("/audio",
                     audio_response(test::tone_file(QString::fromLatin1(c.source)), "audio/mpeg"));
        MediaRequest request = request_for(server.url("/audio"), QString::fromLatin1(c.quality));
        // Added only when the row has a comment, as the row without one expects the COMM frame to
        // be absent and not empty.
        if (!c.comment.isEmpty())
            request.postprocessor_args << QStringLiteral("-metadata")
                                       << QStringLiteral("comment=") + c.comment;

        const AudioFacts facts = test::probe_audio(MediaDownloader(request).download());

        QMap<QString, QString> expected = {{QStringLiteral("title"), TRACK_TITLE},
                                           {QStringLiteral("artist"), TRACK_ARTIST}};
        if (!c.comment.isEmpty()) expected.insert(QStringLiteral("comment"), c.comment);
        // The encoder tag holds FFmpeg's own version, so its value is copied from the result and
        // only its start is checked. With that entry in place the two maps can be compared whole,
        // which shows that no tag of the source came through.
        expected.insert(QStringLiteral("encoder"), facts.tags.value(QStringLiteral("encoder")));
        EXPECT_TRUE(facts.tags.value(QStringLiteral("encoder")).startsWith(QLatin1String("Lavf")));
        EXPECT_EQ(facts.tags, expected);
        EXPECT_EQ(facts.id3_frames, c.frames);
        EXPECT_EQ(test::folder_entries(folder.path()).size(), 1);
    }
}

// The picture goes into the tag in the same FFmpeg run, whichever way the audio is converted.
TEST_F(MediaDownloaderTest, EmbedsTheCoverAsTheFrontPicture) {
    // `picture` is the kind of picture served, `codec` the name FFmpeg gives it once embedded: a
    // JPEG is reported as "mjpeg", a PNG as "png".
    struct Case {
        const char* name;
        const char* source;
        const char* quality;
        qint64 expected_bit_rate;
        const char* picture;
        const char* codec;
    };
    // One row for each way of converting. The 192 kbit/s MP3 is encoded down to 128, the 128 one
    // is copied since 320 is above it, and the m4a has its index at the end, so it waits for the
    // whole file.
    const Case cases[] = {
        {"encoded while it arrives", "mp3-192", "128", 128000, "jpeg", "mjpeg"},
        {"copied while it arrives", "mp3-128", "320", 128000, "png", "png"},
        {"converted from the whole file", "m4a", "192", 192000, "jpeg", "mjpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        const QByteArray picture = test::cover_picture(QString::fromLatin1(c.picture));
        server.route("/audio",
                     audio_response(test::tone_file(QString::fromLatin1(c.source)), "audio/mpeg"));
        // The route gives no Content-Type, so the picture has to be recognised by its own bytes.
        server.route("/cover", Response(200, {}, picture.toStdString()));
        const CoverFetch cover({{QString::fromStdString(server.url("/cover"))}},
                               find_ffmpeg(QString()));
        MediaRequest request = request_for(server.url("/audio"), QString::fromLatin1(c.quality));
        // The request holds a pointer and not a copy, so the cover has to live until download()
        // has returned. It is declared before the request in the same scope, which makes it the
        // later of the two to be destroyed.
        request.cover = &cover;
        request.postprocessor_args << QStringLiteral("-metadata")
                                   << QStringLiteral("comment=https://suno.com/song/x");

        const QString path = MediaDownloader(request).download();

        const AudioFacts facts = test::probe_audio(path);
        EXPECT_EQ(facts.codec, QStringLiteral("mp3"));
        EXPECT_EQ(facts.bit_rate, c.expected_bit_rate);
        EXPECT_EQ(facts.title, TRACK_TITLE);
        EXPECT_NEAR(facts.duration, 6.0, 0.2);
        EXPECT_EQ(facts.cover_codec, QString::fromLatin1(c.codec));
        EXPECT_EQ(facts.cover_kind, QStringLiteral("Cover (front)"));
        // Compared byte for byte: the picture goes into the tag as it was served and isn't encoded
        // again, which would change the bytes even where it looks the same.
        EXPECT_EQ(test::attached_picture(path), picture);
        // The comment is found among the picture's frames too.
        EXPECT_EQ(facts.tags.value(QStringLiteral("comment")),
                  QStringLiteral("https://suno.com/song/x"));
        EXPECT_TRUE(facts.id3_frames.contains(QStringLiteral("COMM")));
        EXPECT_TRUE(facts.id3_frames.contains(QStringLiteral("APIC")));
        EXPECT_EQ(test::folder_entries(folder.path()), QStringList{QFileInfo(path).fileName()});
    }
}

// Best effort: no picture, a wrong one or a late one gives the same MP3 without it.
TEST_F(MediaDownloaderTest, ACoverThatFailsNeverFailsTheDownload) {
    Response late(200, {}, test::cover_picture(QStringLiteral("jpeg")).toStdString());
    late.delay_before_headers_ms = 5000;  // beyond the wait FFmpeg's start grants it
    server.route("/late", late);
    server.route("/html", Response::html("<html><body>Not found</body></html>"));
    // The length 4 is given because a string built from a plain literal would stop at a zero byte;
    // the row below depends on that. This body is labelled as a JPEG but goes on with 900 letters
    // after its start.
    server.route("/noise", Response(200, {{"Content-Type", "image/jpeg"}},
                                    std::string("\xFF\xD8\xFF\xE0", 4) + std::string(900, 'x')));
    // Whole by its structure, but not a picture FFmpeg can embed (see cover_art_test).
    server.route("/odd", Response(200, {},
                                  std::string("\xFF\xD8\xFF\xC2\x00\x11\x0C\xFF\xFF\xFF\xFF\x03"
                                              "\x01\x44\x00\x02\x11\x01\x03\x11\x01\xFF\xDA\x00"
                                              "\x08\x01\x01\x00\x00\x3F\x00",
                                              31) +
                                      std::string(10, '\0')));
    server.route("/audio",
                 audio_response(test::tone_file(QStringLiteral("mp3-192")), "audio/mpeg"));

    // "/missing" has no route on purpose, so the server has no picture to give. The other paths
    // answer with a page, noise, a picture FFmpeg can't embed, and one that comes too late.
    for (const char* path : {"/missing", "/html", "/noise", "/odd", "/late"}) {
        SCOPED_TRACE(path);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        const CoverFetch cover({{QString::fromStdString(server.url(path))}},
                               find_ffmpeg(QString()));
        MediaRequest request = request_for(server.url("/audio"), QStringLiteral("128"));
        request.cover = &cover;

        const QString saved = MediaDownloader(request).download();

        const AudioFacts facts = test::probe_audio(saved);
        // The audio still has to be encoded down from 192 to 128 kbit/s and keep its full length,
        // so a cover that failed may not have cut or skipped the conversion either.
        EXPECT_EQ(facts.bit_rate, 128000);
        EXPECT_NEAR(facts.duration, 6.0, 0.2);
        EXPECT_TRUE(facts.cover_codec.isEmpty());
        EXPECT_EQ(test::folder_entries(folder.path()), QStringList{QFileInfo(saved).fileName()});
    }
}

// A taken name gets a number before the ending, counting from 2. The plain name counts as the
// first, so the two downloads here give " (2)" and then " (3)".
TEST_F(MediaDownloaderTest, NeverReplacesAnExistingFile) {
    server.route("/audio",
                 audio_response(test::tone_file(QStringLiteral("mp3-128")), "audio/mpeg"));
    {
        // The inner block closes the file, which writes its buffered text to disk before the first
        // download looks at the folder.
        QFile existing(expected_path());
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("the user's own file");
    }
    EXPECT_EQ(MediaDownloader(request_for(server.url("/audio"))).download(),
              expected_path(QStringLiteral(" (2)")));
    // The same request again: now the plain name and " (2)" are both in use, so the search has to
    // go on to the next number and not stop after one step.
    EXPECT_EQ(MediaDownloader(request_for(server.url("/audio"))).download(),
              expected_path(QStringLiteral(" (3)")));
    EXPECT_EQ(read_all(expected_path()), "the user's own file");
    // Made like any new file, not private to its owner as temporary files are.
    EXPECT_EQ(QFileInfo(expected_path(QStringLiteral(" (2)"))).permissions(),
              QFileInfo(expected_path()).permissions());
}

// Something at the name that is no file (a link to where nothing is yet) is never written
// through: the MP3 takes the next name.
TEST_F(MediaDownloaderTest, NeverWritesThroughWhatIsAtTheName) {
    server.route("/audio",
                 audio_response(test::tone_file(QStringLiteral("mp3-128")), "audio/mpeg"));
    // Nothing is created at this path. It only serves as the target of the link, and its absence
    // at the end shows that FFmpeg didn't write through it.
    const QString elsewhere = QDir(folder.path()).filePath(QStringLiteral("elsewhere"));
    // An existence check that follows links calls this name free, because the target doesn't
    // exist. Only looking at the link itself, or creating the file so that an existing name is an
    // error, finds it taken.
    ASSERT_TRUE(QFile::link(elsewhere, expected_path()));
    EXPECT_EQ(MediaDownloader(request_for(server.url("/audio"))).download(),
              expected_path(QStringLiteral(" (2)")));
    // Both halves count: the link is still there, so it was neither replaced nor removed, and its
    // target was not created.
    EXPECT_TRUE(QFileInfo(expected_path()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

// In a shared save folder another user may swap the unfinished MP3's name for a link before
// FFmpeg opens it: FFmpeg writes only the file this program created, the link's target keeps its
// bytes, and what the name leads to is not saved as the song.
TEST_F(MediaDownloaderTest, FfmpegWritesOnlyTheFileTheProgramOpened) {
    // The link's target lies in a second folder, so the check that the save folder ends up empty
    // isn't disturbed by it.
    QTemporaryDir other;
    const QString victim = QDir(other.path()).filePath(QStringLiteral("precious.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString mp3 = test::tone_file(QStringLiteral("mp3-128"));
    // Asked for once the unfinished MP3 exists, and before FFmpeg starts on the first bytes.
    server.route("/audio", [&](const test::Request&) {
        // This runs on the server's side while the downloader waits for its answer. The unfinished
        // MP3 has a name that starts with a dot, so it is listed only with the Hidden filter. If
        // the pattern matched nothing, no swap would take place, the download would succeed, and
        // the message check below would fail; the pattern has to follow the name the downloader
        // uses.
        const QDir dir(folder.path());
        for (const QString& name :
             dir.entryList({QStringLiteral(".tunekite-*.mp3")}, QDir::Files | QDir::Hidden)) {
            // The name has to be free before a link can be made there, since QFile::link() doesn't
            // overwrite. From here on the name and the file the downloader opened are two
            // different things.
            QFile::remove(dir.filePath(name));
            QFile::link(victim, dir.filePath(name));
        }
        return audio_response(mp3, "audio/mpeg");
    });

    const QString message = failure_of(request_for(server.url("/audio")));

    EXPECT_TRUE(message.contains(QStringLiteral("was replaced by something else")))
        << message.toStdString();
    EXPECT_EQ(test::read_file(victim), QByteArray("precious"));
    // The link that took the name is gone as well, while the file it led to keeps its bytes.
    EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty())
        << test::folder_entries(folder.path()).join(',').toStdString();
}

// A page address leads to the song through what the page names, and the title of the saved file
// still comes from the request.
TEST_F(MediaDownloaderTest, FindsTheAudioNamedByAPage) {
    const QString mp3 = test::tone_file(QStringLiteral("mp3-128"));
    // The same song at three addresses, one for each page below. A page whose reference is
    // resolved wrongly ends at an address without a route, and its download fails.
    server.route("/a/track.mp3", audio_response(mp3, "audio/mpeg"));
    server.route("/song/a/track.mp3", audio_response(mp3, "audio/mpeg"));
    server.route("/json.mp3", audio_response(mp3, "audio/mpeg"));
    // The first reference starts at the root and has "&amp;", which must become "&" in the query.
    // The second is relative to "/song/page", so "a/track.mp3" means "/song/a/track.mp3", and the
    // video source listed before it has to be passed over. The third escapes its slashes, as JSON
    // allows, and holds a full address with the server's port.
    const struct {
        const char* name;
        std::string page;
    } pages[] = {
        {"og:audio, relative",
         R"(<html><head><meta property="og:audio" content="/a/track.mp3?x=1&amp;y=2"></head></html>)"},
        {"source with audio type",
         R"(<html><video><source src="/v.mp4" type="video/mp4"></video><audio><source type="audio/mpeg" src="a/track.mp3"></audio></html>)"},
        {"JSON audio_url", R"(<html><script>{"audio_url":"http:\/\/127.0.0.1:)" +
                               std::to_string(server.port()) + R"(\/json.mp3"}</script></html>)"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        // The route is set again for each row, so the address asked for stays the same and only
        // the page behind it changes.
        server.route("/song/page", Response::html(p.page));
        const QString path = MediaDownloader(request_for(server.url("/song/page"))).download();
        EXPECT_EQ(test::probe_audio(path).title, TRACK_TITLE);
    }
}

TEST_F(MediaDownloaderTest, FailuresLeaveNothingBehindAndSayWhy) {
    const QString m4a = test::tone_file(QStringLiteral("m4a"));
    // This m4a has its index at the end, so the first 20000 bytes hold sound but nothing that says
    // how to read it. It therefore counts as "not audio", unlike the half file below.
    const std::string truncated_m4a = read_all(m4a).substr(0, 20000);
    // The playlist names a real, readable song on the local disk. FFmpeg would open it if it were
    // allowed to follow playlists, so only a refusal of the playlist itself gives the expected
    // error.
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" +
                                 test::tone_file(QStringLiteral("mp3-128")).toStdString() +
                                 "\n#EXT-X-ENDLIST\n";
    // Index first, so FFmpeg can read the half that arrived and would stop there with status 0.
    const std::string faststart = read_all(test::tone_file(QStringLiteral("m4a-faststart")));
    // The index survives the cut and still lists the whole song. The shortfall shows only when
    // what was decoded is compared with what the index claims.
    const std::string half_faststart = faststart.substr(0, faststart.size() / 2);
    const QString mp3 = test::tone_file(QStringLiteral("mp3-192"));
    // Cut after 70000 bytes while the full length is declared. The two copies below differ only in
    // how the connection ends: closed in order, reset, or held open without sending more.
    Response dropped = audio_response(mp3, "audio/mpeg");
    dropped.drop_after_bytes = 70000;
    Response reset = dropped;
    reset.drop = Response::Drop::Reset;
    Response stalled = dropped;
    stalled.drop = Response::Drop::Stall;
    // The client reads what was announced: half a song, though its header says how long it is.
    Response longer = audio_response(mp3, "audio/mpeg");
    longer.announced_length = QFileInfo(mp3).size() / 2;
    std::string garbage(200000, '\0');
    // Multiplying the position by a large odd number and keeping bits 13 to 20 scatters the values
    // without a random generator, so the bytes are the same on each run. Position 0 gives 0,
    // position 1 gives 187 and position 2 gives 119.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 2654435761u) >> 13);

    server.route("/missing", Response{404, {}, "gone"});
    server.route("/broken", Response{500, {}, "oops"});
    server.route("/dropped", dropped);
    server.route("/reset", reset);
    server.route("/stalled", stalled);
    server.route("/longer", longer);
    // Served whole, by its correct length: half of a song whose Info frame gives all of it.
    server.route("/short-at-source", Response(200, {{"Content-Type", "audio/mpeg"}},
                                              read_all(mp3).substr(0, QFileInfo(mp3).size() / 2)));
    // Cut, with nothing to continue by, and nothing to confirm its end: the Info frame decides.
    Response cut_close = audio_response(mp3, "audio/mpeg");
    // Without a Content-Length the closed connection looks like a regular end of the body, so the
    // transfer itself can't tell that half of the file is absent.
    cut_close.content_length = false;
    cut_close.drop_after_bytes = QFileInfo(mp3).size() / 2;
    server.route("/cut", cut_close);
    server.route("/garbage", Response{200, {{"Content-Type", "audio/mpeg"}}, garbage});
    server.route("/playlist",
                 Response{200, {{"Content-Type", "application/vnd.apple.mpegurl"}}, playlist});
    server.route("/truncated.m4a", Response{200, {{"Content-Type", "audio/mp4"}}, truncated_m4a});
    server.route("/half.m4a", Response{200, {{"Content-Type", "audio/mp4"}}, half_faststart});
    server.route("/no-audio", Response::html("<html><title>x</title><img src=a.png></html>"));
    server.route("/to-file", Response::redirect(302, "file:///etc/passwd"));

    // A part of the message is enough for a match, so that addresses and the number of tries can
    // vary around it.
    const struct {
        const char* path;
        const char* expected_words;
    } cases[] = {
        {"/missing", "404"},
        {"/broken", "500"},
        {"/dropped", "was closed before the transfer was complete"},
        {"/reset", "was closed before the transfer was complete"},
        {"/stalled", "became too slow and was stopped"},
        {"/longer", "holds less than its header claims, and trying again will not help"},
        {"/short-at-source", "holds less than its header claims, and trying again will not help"},
        {"/garbage", "not audio"},
        {"/playlist", "not audio"},
        {"/truncated.m4a", "not audio"},
        {"/half.m4a", "holds less than its header claims"},
        {"/cut", "may be damaged"},
        {"/no-audio", "No audio was found at"},
        {"/to-file", "Redirected to an address that is not http or https: file:///etc/passwd"},
    };
    // The folder isn't cleared between rows, and needn't be: each row checks that it left nothing
    // in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MediaRequest request = request_for(server.url(c.path));
        // The stalled row keeps its connection open and sends nothing. One second of that is
        // enough to call it too slow, and the retries stay short as well.
        request.low_speed_time_s = 1;
        const QString message = failure_of(std::move(request));
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.expected_words)))
            << message.toStdString();
        EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty())
            << test::folder_entries(folder.path()).join(',').toStdString();
    }
}

// Takes the response by value, so the caller's one stays uncut. `bytes` counts from the start of
// this answer's body and not of the file: a first answer cut at 30000 and a range answer cut after
// 40000 leave the client at 70000.
Response cut_after(Response response, std::int64_t bytes, Response::Drop drop) {
    response.drop_after_bytes = bytes;
    response.drop = drop;
    return response;
}

// The whole file again, with another version, as a server sends it when the range is ignored.
Response whole_again(const QString& source) {
    // Ranges aren't switched on here, in contrast to versioned(), so this answers a request for
    // the rest with the file from its first byte.
    Response r = audio_response(source, "audio/mpeg");
    r.headers.emplace_back("ETag", "\"v2\"");
    return r;
}

// The ETag and the ranges belong together: the client names the tag in If-Range, and the server
// sends the rest only if it still matches. With another tag it sends the whole file.
Response versioned(Response response, const std::string& etag) {
    response.headers.emplace_back("ETag", etag);
    response.serve_ranges = true;
    return response;
}

// A transfer cut short is asked again for the rest and fed to the same FFmpeg, so the MP3 is
// the one an uncut transfer gives; a server that sends the whole file again instead can only be
// followed while nothing reached FFmpeg.
TEST_F(MediaDownloaderTest, ACutTransferContinuesWhereItStopped) {
    // The two sources behave differently after a cut. Bytes of the MP3 go to FFmpeg as they
    // arrive, while the m4a has its index at the end and is kept until it is complete, so it can
    // still be started over.
    const Response mp3 = audio_response(test::tone_file(QStringLiteral("mp3-192")), "audio/mpeg");
    const Response m4a = audio_response(test::tone_file(QStringLiteral("m4a")), "audio/mp4");
    using Drop = Response::Drop;
    // In the second row the first answer ends at 30000, the next brings 40000 more, and the 503
    // brings none. The requests therefore ask from 30000, from 70000 and from 70000 once more.
    const struct {
        const char* name;
        std::vector<Response> answers;
        // A reference to one of the two responses above, which outlive the table.
        const Response& uncut;
        std::vector<std::string> ranges;  // the Range header of each request
    } cases[] = {
        {"closed, then the rest",
         {cut_after(versioned(mp3, "\"v1\""), 70000, Drop::Close), versioned(mp3, "\"v1\"")},
         mp3,
         {"", "bytes=70000-"}},
        {"reset, stalled and busy before the rest",
         {cut_after(versioned(mp3, "\"v1\""), 30000, Drop::Reset),
          cut_after(versioned(mp3, "\"v1\""), 40000, Drop::Stall), Response(503),
          versioned(mp3, "\"v1\"")},
         mp3,
         {"", "bytes=30000-", "bytes=70000-", "bytes=70000-"}},
        {"range ignored while the bytes wait for the whole file",
         {cut_after(m4a, 20000, Drop::Close), m4a},
         m4a,
         {"", "bytes=20000-"}},
        {"file changed while the bytes wait for the whole file",
         {cut_after(versioned(m4a, "\"v1\""), 20000, Drop::Close), versioned(m4a, "\"v2\"")},
         m4a,
         {"", "bytes=20000-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        server.route("/uncut", c.uncut);
        // The uncut download of the same source at the same bitrate is the measure for the row.
        // Its bytes are read into memory at once, because the file is removed before the
        // interrupted download runs.
        const QByteArray uncut = test::read_file(
            MediaDownloader(request_for(server.url("/uncut"), QStringLiteral("128"))).download());
        // Frees the name again. Otherwise the next download would be saved as " (2)" and the
        // folder would hold two songs.
        QFile::remove(expected_path());
        // The row's position in the table makes the address unique, so requests_for() returns the
        // requests of this row alone.
        const std::string flaky = "/flaky/" + std::to_string(&c - cases);
        server.route(flaky, test::in_turn(c.answers));
        // Cleared after the uncut download, so that the count of "reconnecting" reports below
        // covers only the interrupted one.
        reports.clear();
        MediaRequest request = request_for(server.url(flaky), QStringLiteral("128"));
        request.low_speed_time_s = 1;

        const QString path = MediaDownloader(request).download();

        // Compared inside EXPECT_TRUE, so a difference prints the short sentence and not two whole
        // MP3 files.
        EXPECT_TRUE(test::read_file(path) == uncut) << "the MP3 differs from an uncut download";
        EXPECT_EQ(test::folder_entries(folder.path()), QStringList{QFileInfo(path).fileName()});
        std::vector<std::string> ranges;
        for (const Request& r : server.requests_for(flaky)) ranges.push_back(r.header("Range"));
        // A continuation names the first response's version.
        EXPECT_EQ(server.requests_for(flaky).back().header("If-Range"),
                  c.answers.front().headers.size() > 1 ? "\"v1\"" : "");
        EXPECT_EQ(ranges, c.ranges);
        // reconnect_attempts is the number of tries there are and not the current one, so it is 5,
        // the number of waits, in the first report as in the last.
        const auto reconnecting = std::count_if(reports.begin(), reports.end(), [](auto& r) {
            return r.status == QLatin1String("reconnecting") && r.reconnect_attempts == 5;
        });
        // One report for each request after the first: the row with four requests expects three.
        EXPECT_EQ(reconnecting, qsizetype(c.ranges.size()) - 1);
    }
}

// Two kinds of ending: a try that may help is repeated until the six are used up, and an answer
// that rules out continuing stops at once. The number of requests tells the two apart.
TEST_F(MediaDownloaderTest, ATransferThatCannotBeContinuedFailsClearly) {
    const Response mp3 = audio_response(test::tone_file(QStringLiteral("mp3-192")), "audio/mpeg");
    using Drop = Response::Drop;
    // A row with a single answer gets it for each try. Cut at 15000 bytes, six of them bring at
    // most 90000 of a song that takes about 144000 (6 s at 192 kbit/s), so it can't end up
    // complete by way of the retries.
    const struct {
        const char* name;
        std::vector<Response> answers;
        const char* expected_words;
        // Counts the first request too: 6 is one request and five retries, 2 means that the answer
        // to the first continuation ended it, and 1 that the wait asked for was refused straight
        // away. That wait is 86400 seconds, the 24 hours of the message, against a limit of 30
        // seconds.
        std::size_t requests;
    } cases[] = {
        {"cut every time",
         {cut_after(versioned(mp3, "\"v1\""), 15000, Drop::Close)},
         "was closed before the transfer was complete. It was tried 6 times.",
         6},
        {"range ignored after bytes reached FFmpeg",
         {cut_after(mp3, 70000, Drop::Close), mp3},
         "was closed before the transfer was complete. The server did not continue the download",
         2},
        {"file changed after bytes reached FFmpeg",
         {cut_after(versioned(mp3, "\"v1\""), 70000, Drop::Close), versioned(mp3, "\"v2\"")},
         "did not continue the download from",
         2},
        {"a 4xx is never asked again",
         {cut_after(versioned(mp3, "\"v1\""), 70000, Drop::Close), Response(403)},
         "HTTP 403",
         2},
        {"busy to the end", {Response(503)}, "HTTP 503 (Service Unavailable)", 6},
        {"busy, asking for a day",
         {Response(503, {{"Retry-After", "86400"}})},
         "It asked to be asked again in 24 hours, longer than the 30 seconds the download waits "
         "at most, so it was not asked again.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/cut/" + std::to_string(&c - cases);
        server.route(path, test::in_turn(c.answers));
        const QString message = failure_of(request_for(server.url(path)));
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.expected_words)))
            << message.toStdString();
        EXPECT_EQ(server.requests_for(path).size(), c.requests);
        EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty())
            << test::folder_entries(folder.path()).join(',').toStdString();
        // FFmpeg was already running in the rows where bytes had reached it, so the failure has to
        // end the process as well as remove its file.
        EXPECT_FALSE(test::ffmpeg_running_in(folder.path()));
    }
}

// A piece of `file` as a server sends it in place of "the rest": its own status, headers and
// body, with or without a Content-Length.
Response piece(int status, HttpHeaders headers, std::string body, bool content_length = true) {
    // The caller's headers come first and Content-Type is added behind them; the multipart answer
    // further down relies on that order. With `content_length` false the body ends with the
    // connection, so it can be shorter or longer than its Content-Range says.
    Response r(status, std::move(headers), std::move(body));
    r.headers.emplace_back("Content-Type", "audio/mpeg");
    r.content_length = content_length;
    return r;
}

// Both ends are included, as HTTP counts them: content_range(500, 999, 1000) gives "bytes
// 500-999/1000", which is 500 bytes. The last byte of a file is therefore size - 1.
std::string content_range(std::int64_t first, std::int64_t last, std::int64_t total) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(total);
}

// What servers and proxies do to "Range: bytes=N-" after a cut at half the song. Each row ends
// in the whole song or in a failure that says why and leaves nothing; never in a short file
// reported as saved, whether or not the source announces its own length (a Xing frame).
TEST_F(MediaDownloaderTest, TheRestCountsOnlyWhenTheServerSendsAllItDeclared) {
    // The second source has no frame that gives its length, so a short song can't be noticed by
    // the conversion there, only by the transfer.
    for (const char* kind : {"mp3-192", "mp3-noxing"}) {
        SCOPED_TRACE(kind);
        const QString source = test::tone_file(QString::fromLatin1(kind));
        const std::string file = read_all(source);
        const auto size = std::int64_t(file.size());
        const std::int64_t half = size / 2;
        // A negative count, the default, means everything up to the end of the file.
        const auto from = [&](std::int64_t first, std::int64_t bytes = -1) {
            return file.substr(std::size_t(first), bytes < 0 ? std::string::npos : bytes);
        };
        const Response whole = versioned(audio_response(source, "audio/mpeg"), "\"v1\"");
        // The first answer of each row declares the full size and stops at half, so the client
        // knows how much is still to come when it asks on.
        const Response cut = cut_after(whole, half, Response::Drop::Close);
        const HttpHeaders v1 = {{"ETag", "\"v1\""}};
        const auto with = [](HttpHeaders headers, std::string name, std::string value) {
            headers.emplace_back(std::move(name), std::move(value));
            return headers;
        };
        // Answers each range with at most `cap` bytes of it.
        // Answers each range with at most `cap` bytes of it. (The server may outlive this
        // scope: the handler keeps copies.)
        const auto capped = [&](std::int64_t cap) -> Handler {
            // The part after "bytes=" starts at position 6, and stoll() stops at the dash, so
            // "bytes=72000-" gives 72000. The last byte is limited by the file: with a size of
            // 144000 and a cap of 1000, a start at 72000 ends at 72999 and one at 143500 ends at
            // 143999.
            return [file, cut, cap](const Request& request) {
                const std::string range = request.header("Range");
                if (range.empty()) return cut;
                const auto size = std::int64_t(file.size());
                const std::int64_t first = std::stoll(range.substr(6));
                const std::int64_t last = std::min(size, first + cap) - 1;
                return piece(
                    206, {{"ETag", "\"v1\""}, {"Content-Range", content_range(first, last, size)}},
                    file.substr(std::size_t(first), std::size_t(last - first + 1)));
            };
        };
        // The declared range ends with the file, but 5000 more bytes follow. No Content-Length is
        // sent with it, so the client itself has to notice that more arrives than was promised.
        std::string longer = from(half) + std::string(5000, '\x55');
        std::string multipart = "--X\r\nContent-Type: audio/mpeg\r\nContent-Range: " +
                                content_range(half, size - 1, size) + "\r\n\r\n" + from(half) +
                                "\r\n--X--\r\n";
        Response multipart_answer =
            piece(206, with(v1, "Content-Type", "multipart/byteranges; boundary=X"), multipart);
        // Index 2 is the Content-Type that piece() added, after the ETag and the multipart type.
        // It has to go, or the answer would carry two types and the row would test something else.
        multipart_answer.headers.erase(multipart_answer.headers.begin() + 2);  // no audio/mpeg

        // A row either gives the whole song or names a part of the error. The server's side is a
        // handler, because the capped rows compute their answer from the request while the others
        // play a fixed list.
        const struct {
            const char* name;
            Handler server;
            const char* failure;  // nullptr: the whole song
            // Checked only for rows that succeed; failing rows leave it empty. The next request
            // starts after the bytes that really arrived: a 206 that claims the whole rest but
            // closes after 10000 bytes is followed by a request from half + 10000, just like one
            // that declared only those 10000.
            std::vector<std::string> ranges;
        } cases[] = {
            {"a short 206 by its Content-Range",
             test::in_turn(
                 {cut,
                  piece(206, with(v1, "Content-Range", content_range(half, half + 9999, size)),
                        from(half, 10000)),
                  whole}),
             nullptr,
             {"", "bytes=" + std::to_string(half) + "-",
              "bytes=" + std::to_string(half + 10000) + "-"}},
            {"a 206 that claims the rest and closes early",
             test::in_turn(
                 {cut,
                  piece(206, with(v1, "Content-Range", content_range(half, size - 1, size)),
                        from(half, 10000), false),
                  whole}),
             nullptr,
             {"", "bytes=" + std::to_string(half) + "-",
              "bytes=" + std::to_string(half + 10000) + "-"}},
            {"ranges capped above the floor, asked on at once",
             capped(MIN_PROGRESS_BYTES + 1000),
             nullptr,
             {"", "bytes=" + std::to_string(half) + "-",
              "bytes=" + std::to_string(half + MIN_PROGRESS_BYTES + 1000) + "-"}},
            {"ranges capped below the floor",
             capped(1000),
             "sent the rest of the file in pieces too small to finish the download. It was "
             "tried 6 times.",
             {}},
            {"a 206 with a wrong start",
             test::in_turn(
                 {cut,
                  piece(206, with(v1, "Content-Range", content_range(half - 100, size - 1, size)),
                        from(half - 100))}),
             "than the one asked for",
             {}},
            {"a 206 with another total",
             test::in_turn(
                 {cut,
                  piece(206, with(v1, "Content-Range", content_range(half, size - 1, size + 1000)),
                        from(half))}),
             "changed size while it was downloaded",
             {}},
            {"a 206 with another ETag",
             test::in_turn({cut, piece(206,
                                       {{"ETag", "\"v2\""},
                                        {"Content-Range", content_range(half, size - 1, size)}},
                                       from(half))}),
             "changed while it was downloaded",
             {}},
            {"a 206 with another Last-Modified",
             test::in_turn({[&] {
                                // Built on the spot because its version is given by a date and not
                                // by an ETag. The answer that follows has a later date, so the
                                // change can be noticed by Last-Modified alone.
                                Response r = cut_after(audio_response(source, "audio/mpeg"), half,
                                                       Response::Drop::Close);
                                r.headers.emplace_back("Last-Modified",
                                                       "Mon, 07 Dec 2026 10:00:00 GMT");
                                return r;
                            }(),
                            piece(206,
                                  {{"Last-Modified", "Tue, 08 Dec 2026 10:00:00 GMT"},
                                   {"Content-Range", content_range(half, size - 1, size)}},
                                  from(half))}),
             "changed while it was downloaded",
             {}},
            {"a 206 without Content-Range",
             test::in_turn({cut, piece(206, v1, from(half))}),
             "without saying which part",
             {}},
            {"multipart/byteranges",
             test::in_turn({cut, multipart_answer}),
             "without saying which part",
             {}},
            {"416", test::in_turn({cut, piece(416, v1, "")}), "would not send the rest", {}},
            {"a 200 after bytes reached FFmpeg",
             test::in_turn({cut, whole_again(source)}),
             "did not continue the download",
             {}},
            {"a body longer than declared",
             test::in_turn(
                 {cut, piece(206, with(v1, "Content-Range", content_range(half, size - 1, size)),
                             longer, false)}),
             "sent more of the file from",
             {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            QDir(folder.path()).removeRecursively();
            QDir().mkpath(folder.path());
            // The source's name is part of the address, since the table runs once for each source
            // and the server keeps the requests of both rounds.
            const std::string path =
                std::string("/range/") + kind + "/" + std::to_string(&c - cases);
            server.route(path, c.server);

            // At 320 both sources are copied and not encoded, so the saved song is made of the
            // very frames that were transferred.
            const QString message =
                failure_of(request_for(server.url(path), QStringLiteral("320")));

            if (!c.failure) {
                EXPECT_EQ(message, QString()) << message.toStdString();
                // Half a song would last about 3 seconds, so a download that was cut and saved all
                // the same falls far outside the tolerance.
                EXPECT_NEAR(test::probe_audio(expected_path()).duration, 6.0, 0.1);
                std::vector<std::string> ranges;
                for (const Request& r : server.requests_for(path))
                    ranges.push_back(r.header("Range"));
                EXPECT_EQ(ranges, c.ranges);
            } else {
                EXPECT_TRUE(message.contains(QString::fromUtf8(c.failure)))
                    << message.toStdString();
                EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty())
                    << test::folder_entries(folder.path()).join(',').toStdString();
            }
        }
    }
}

// Without a declared length, only the connection's end marks the song's: a server that takes
// ranges is asked for what follows, and the song is complete when that is nothing. Only a 416
// naming the bytes received proves that; a passing fault of that request is a try like any
// other, and any other answer fails. The source, 30 s of MP3 without a Xing/Info frame (720 KB),
// says nothing of its own length, so the conversion's check cannot catch a short song.
TEST_F(MediaDownloaderTest, AnEndMarkedOnlyByClosingIsConfirmedWhereRangesAreTaken) {
    const QString source = test::tone_file(QStringLiteral("mp3-noxing-30s"));
    const std::string file = read_all(source);
    const auto size = std::int64_t(file.size());
    const std::int64_t half = size / 2;
    const double whole = 30.0;
    const auto from = [&](std::int64_t first, std::int64_t bytes = -1) {
        return file.substr(std::size_t(first), bytes < 0 ? std::string::npos : bytes);
    };
    // A 206 whose Content-Range gives no total: "bytes FIRST-LAST/*".
    const auto part_of_unknown_total = [&](std::int64_t first, std::int64_t last) {
        // The star stands for an unknown total. The client then can't tell from this answer
        // whether more follows, and has to go on asking until a 416 names the size.
        return piece(206,
                     {{"ETag", "\"v1\""},
                      {"Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/*"}},
                     from(first, last - first + 1));
    };
    // A first answer framed two ways at once: `length` as Content-Length, half the file in it.
    const auto framed_twice = [&](const std::string& length, bool chunked) {
        // piece() is told to send no length of its own, so the Content-Length in the header list
        // is the only one. The body holds half the file in both uses, which makes a client that
        // trusts one of the two statements save a short song.
        Response r =
            piece(200, {{"ETag", "\"v1\""}, {"Accept-Ranges", "bytes"}, {"Content-Length", length}},
                  from(0, half), false);
        r.chunked = chunked;
        return r;
    };
    Response closed_without_answer;
    closed_without_answer.body_file = "/nonexistent/closed-without-answering";  // never sent
    // A negative `cut_at` sends the whole file. As no length is declared, both forms end by
    // closing the connection and look alike to the client; Accept-Ranges is what tells it that it
    // can ask for more.
    const auto unannounced = [&](std::int64_t cut_at) {
        Response r = versioned(audio_response(source, "audio/mpeg"), "\"v1\"");
        r.headers.emplace_back("Accept-Ranges", "bytes");
        r.content_length = false;
        if (cut_at >= 0) r = cut_after(r, cut_at, Response::Drop::Close);
        return r;
    };
    // An empty `range` leaves out Content-Range. Such a 416 says only that nothing was sent, not
    // how large the file is.
    const auto unsatisfiable = [](std::string range) {
        Response r(416, {{"ETag", "\"v1\""}});
        if (!range.empty()) r.headers.emplace_back("Content-Range", range);
        return r;
    };
    const struct {
        const char* name;
        std::vector<Response> answers;
        double duration;      // of the saved song; 0: nothing saved
        const char* failure;  // nullptr: saved
        // Includes the first request. For a confirmation that stays busy that is 1 + 6 = 7; for a
        // first answer with contradicting lengths it is 1, as its headers are enough to refuse it.
        // The capped row needs 4: the first half, 102400 bytes, the remainder, and the 416 that
        // proves the end.
        std::size_t requests;
    } cases[] = {
        {"cut at half, the rest asked for",
         {unannounced(half), unannounced(-1)},
         whole,
         nullptr,
         2},
        {"whole, confirmed by a 416 naming its size",
         {unannounced(-1), unsatisfiable("bytes */" + std::to_string(size))},
         whole,
         nullptr,
         2},
        {"a 416 naming another size",
         {unannounced(half), unsatisfiable("bytes */99999999")},
         0,
         "changed size",
         2},
        {"a 416 that confirms nothing: the conversion's check decides",
         {unannounced(-1), unsatisfiable("")},
         whole,
         nullptr,
         2},
        {"the confirmation answered 503, then the rest",
         {unannounced(half), Response(503), unannounced(-1)},
         whole,
         nullptr,
         3},
        {"the confirmation answered 429 with Retry-After: 1, then the rest",
         {unannounced(half), Response(429, {{"Retry-After", "1"}}), unannounced(-1)},
         whole,
         nullptr,
         3},
        {"the confirmation's connection closed without an answer, then the rest",
         {unannounced(half), closed_without_answer, unannounced(-1)},
         whole,
         nullptr,
         3},
        {"the confirmation busy to the end",
         {unannounced(half), Response(503)},
         0,
         "could not be confirmed (it answered 503), so the song was not saved. It was tried 6 "
         "times.",
         7},
        {"the confirmation answered 404",
         {unannounced(half), Response(404)},
         0,
         "could not be confirmed (it answered 404), so the song was not saved.",
         2},
        {"the confirmation answered an empty 200",
         {unannounced(half), Response(200, {{"ETag", "\"v1\""}})},
         0,
         "could not be confirmed (it answered 200 without data), so the song was not saved.",
         2},
        {"a 206 of unknown total to a plain request, asked on until a 416 proves the end",
         {part_of_unknown_total(0, half - 1), part_of_unknown_total(half, size - 1),
          unsatisfiable("bytes */" + std::to_string(size))},
         whole,
         nullptr,
         3},
        {"a capped 206 of unknown total to the confirmation",
         {unannounced(half), part_of_unknown_total(half, half + 102399),
          part_of_unknown_total(half + 102400, size - 1),
          unsatisfiable("bytes */" + std::to_string(size))},
         whole,
         nullptr,
         4},
        {"a 206 of unknown total, then a 416 naming another size",
         {part_of_unknown_total(0, half - 1), unsatisfiable("bytes */99999999")},
         0,
         "changed size",
         2},
        {"a Content-Length and chunks holding half",
         {framed_twice(std::to_string(size), true)},
         0,
         "gave both a length and chunks for the same answer",
         1},
        {"two Content-Length values in one header",
         {framed_twice(std::to_string(half) + ", " + std::to_string(size), false)},
         0,
         "gave two different lengths for the same answer",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        const std::string path = "/unannounced/" + std::to_string(&c - cases);
        server.route(path, test::in_turn(c.answers));

        const QString message = failure_of(request_for(server.url(path)));

        // Checked before the outcome, for saved and failed rows alike: a right result reached
        // without asking for confirmation would not count.
        EXPECT_EQ(server.requests_for(path).size(), c.requests);
        if (c.failure) {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.failure))) << message.toStdString();
            EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
        } else {
            EXPECT_EQ(message, QString()) << message.toStdString();
            // Half of this source lasts 15 seconds, so a song cut at half and saved as complete
            // can't pass.
            EXPECT_NEAR(test::probe_audio(expected_path()).duration, c.duration, 0.1);
        }
    }
}

// The stop has to reach the downloader while it sleeps between two tries, when no transfer is
// running that could notice it.
TEST_F(MediaDownloaderTest, CancelEndsTheWaitBeforeTheNextTry) {
    server.route("/busy", Response(503));
    MediaRequest request = request_for(server.url("/busy"));
    // A single wait of a minute in place of the five short ones, long enough that the test can't
    // get past it by just waiting.
    request.retry.waits_ms = {60000};
    // Waits for the first request to arrive and then 200 ms more, so that the 503 has been read
    // and the wait has begun when the stop comes.
    std::thread canceller([this] {
        while (server.requests_for("/busy").empty()) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(200ms);
        cancel.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const QString message = failure_of(std::move(request));
    // Joined before the checks: a thread object destroyed while still joinable ends the whole test
    // program.
    canceller.join();
    EXPECT_TRUE(message.contains(QStringLiteral("cancelled"))) << message.toStdString();
    // Ten seconds against a wait of sixty: only an interrupted wait gets under it, with room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // Still one request, so the stop ended the wait and didn't just bring the next try forward.
    EXPECT_EQ(server.requests_for("/busy").size(), 1u);
}

TEST_F(MediaDownloaderTest, StopsTheTransferAsSoonAsFfmpegGivesUp) {
    // 150 MB that FFmpeg refuses at once: waiting for the rest would only pile it up in memory.
    Response not_audio(200, {{"Content-Type", "audio/mpeg"}}, "This is a text file, not a song.\n");
    // The one short line is repeated up to this size, so the body needs no large file.
    not_audio.repeat_body_to_bytes = 150 * 1000 * 1000;
    server.route("/not-audio.mp3", not_audio);

    const QString message = failure_of(request_for(server.url("/not-audio.mp3")));

    EXPECT_TRUE(message.contains(QStringLiteral("not audio that FFmpeg can read (")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Invalid data found"))) << message.toStdString();
    ASSERT_FALSE(reports.empty());
    // Some data is always under way when FFmpeg gives up, so the limit isn't tight: 20 MB of the
    // 150 MB still shows that the transfer was broken off early.
    EXPECT_LT(reports.back().downloaded_bytes.value_or(0), 20 * 1000 * 1000);
    EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
}

// One body has no end and no declared length, the other declares 8 MiB. The same limit and the
// same message apply to both, whether the size is known beforehand or only found out by counting.
TEST_F(MediaDownloaderTest, StopsADownloadLargerThanAnySong) {
    Response endless = audio_response(test::tone_file(QStringLiteral("mp3-128")), "audio/mpeg");
    endless.repeat_body_to_bytes = Response::ENDLESS;
    endless.chunked = true;
    Response announced = endless;
    announced.repeat_body_to_bytes = 8 * 1024 * 1024;
    announced.chunked = false;
    server.route("/endless.mp3", endless);
    server.route("/announced.mp3", announced);

    for (const char* path : {"/endless.mp3", "/announced.mp3"}) {
        SCOPED_TRACE(path);
        reports.clear();
        MediaRequest request = request_for(server.url(path));
        // 3145728 bytes, which the message gives as "3 MB".
        request.max_download_bytes = 3 * 1024 * 1024;
        const QString message = failure_of(std::move(request));
        EXPECT_EQ(message, QStringLiteral("The download from ") +
                               QString::fromStdString(server.url(path)) +
                               QStringLiteral(" is larger than 3 MB, far more than any song, so "
                                              "it was stopped."));
        EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
        // The limit may be passed by the block that reveals it, so 64 KiB are allowed on top: no
        // report may exceed 3211264 bytes.
        for (const ProgressInfo& report : reports)
            EXPECT_LE(report.downloaded_bytes.value_or(0), 3 * 1024 * 1024 + 64 * 1024);
    }
}

// A body whose size is not declared has bounds of its own, in size and in time (100 MiB and
// 30 minutes; here less): one that trickles just above the stall floor ends too.
TEST_F(MediaDownloaderTest, ABodyWithoutADeclaredSizeEndsWithinItsBounds) {
    Response endless = audio_response(test::tone_file(QStringLiteral("mp3-noxing")), "audio/mpeg");
    endless.repeat_body_to_bytes = Response::ENDLESS;
    // Neither a length nor chunks, so nothing but the closed connection could end this body, and
    // the server doesn't close it.
    endless.content_length = false;
    Response trickle = endless;
    trickle.bytes_per_second = 1100;
    server.route("/endless", endless);
    server.route("/trickle", trickle);
    // Each row makes one bound tight and leaves the other far away. The first can pass 2 MiB long
    // before its 60 seconds are over; the second gets about 2750 bytes in 2.5 seconds at 1100
    // bytes per second, nowhere near its 100 MiB.
    const struct {
        const char* path;
        qint64 max_bytes;
        qint64 max_ms;
        QString ending;
    } cases[] = {
        {"/endless", 2 * 1024 * 1024, 60000,
         QStringLiteral(" gave no size and passed 2 MB, far more than any song, so it was "
                        "stopped.")},
        {"/trickle", qint64(100) << 20, 2500,
         QStringLiteral(" gave no size and was still arriving after 2.5 seconds, far longer "
                        "than any song takes, so it was stopped.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MediaRequest request = request_for(server.url(c.path));
        request.max_unsized_bytes = c.max_bytes;
        request.max_unsized_ms = c.max_ms;
        QElapsedTimer elapsed;
        elapsed.start();
        const QString message = failure_of(std::move(request));
        // Prints the time for whoever reads the log; nothing is checked against it.
        std::printf("[ figures  ] %s: ended after %.1f s\n", c.path, elapsed.elapsed() / 1000.0);
        EXPECT_EQ(message, QStringLiteral("The download from ") +
                               QString::fromStdString(server.url(c.path)) + c.ending);
        EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
    }
}

TEST_F(MediaDownloaderTest, CancelStopsTheTransferAndFfmpegAndRemovesTemporaryFiles) {
    Response slow = audio_response(test::tone_file(QStringLiteral("mp3-192")), "audio/mpeg");
    slow.bytes_per_second = 40000;  // about 4 s for the whole file
    server.route("/slow", slow);

    MediaRequest request = request_for(server.url("/slow"), QStringLiteral("128"));
    bool seen_running_ffmpeg = false;
    // Replaces the fixture's hook. It refers to local variables of this test, which stay alive
    // until failure_of() has returned.
    request.progress_hook = [&](const ProgressInfo& info) {
        // Once FFmpeg is converting the arriving audio, pull the plug.
        if (info.downloaded_bytes.value_or(0) > 100000 && !cancel.stop_requested()) {
            // Looked up before the stop is requested, because afterwards FFmpeg may already be
            // gone. Without this the check at the end that no FFmpeg is running would also pass if
            // it had never been started.
            seen_running_ffmpeg = test::ffmpeg_running_in(folder.path());
            cancel.request_stop();
        }
    };
    const QString message = failure_of(std::move(request));
    EXPECT_TRUE(message.contains(QStringLiteral("cancelled"))) << message.toStdString();
    EXPECT_TRUE(seen_running_ffmpeg);
    EXPECT_FALSE(test::ffmpeg_running_in(folder.path()));
    EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
}

// The first two rows are wrong before the download begins; the last two break something while the
// bytes arrive, which is why they use the slow route.
TEST_F(MediaDownloaderTest, DiskAndProcessFaultsLeaveNothingBehindAndSayWhy) {
    Response slow = audio_response(test::tone_file(QStringLiteral("mp3-192")), "audio/mpeg");
    slow.bytes_per_second = 60000;  // about 2.5 s: time to break something on the way
    server.route("/slow", slow);
    server.route("/audio",
                 audio_response(test::tone_file(QStringLiteral("mp3-192")), "audio/mpeg"));

    // A row has either a prepared disk or something to do meanwhile, and the second also decides
    // which folder is used.
    const struct {
        const char* name;
        const char* path;
        // Prepares the save folder; false when this system cannot (no mounting allowed).
        std::function<bool(FullDisk& disk)> prepare;
        // Called with the bytes received so far.
        std::function<void(const QString& folder, qint64 received)> meanwhile;
        const char* expected_words;
    } cases[] = {
        {"save folder not writable",
         "/audio",
         [](FullDisk& disk) {
             // Remounts the small file system read-only. The test for mounted() comes first, so
             // nothing is remounted where mounting wasn't possible.
             return disk.mounted() && ::mount("tmpfs", disk.path().toLocal8Bit().constData(),
                                              "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
         },
         {},
         "Read-only file system"},
        {"disk full",
         "/audio",
         [](FullDisk& disk) { return disk.mounted(); },
         {},
         "There is not enough free space in"},
        {"save folder removed", "/slow", [](FullDisk&) { return true; },
         [](const QString& folder, qint64 received) {
             // The hook is called many times; the existence check keeps the later calls from
             // trying to remove what is already gone. By 50000 bytes the download is well under
             // way, with more than half of the file still to come.
             if (received > 50000 && QFileInfo::exists(folder)) QDir(folder).removeRecursively();
         },
         "removed"},
        {"FFmpeg killed", "/slow", [](FullDisk&) { return true; },
         [](const QString& folder, qint64 received) {
             if (received > 50000) test::kill_ffmpeg_in(folder);
         },
         "FFmpeg ended unexpectedly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a disk left read-only or full doesn't reach the next one.
        FullDisk disk;
        // Counts as a failure and not as a skipped row, so a machine that can't mount doesn't pass
        // unnoticed; the remaining rows still run.
        if (!c.prepare(disk)) {
            ADD_FAILURE() << "no small file system could be mounted here";
            continue;
        }
        MediaRequest request = request_for(server.url(c.path));
        // Rows that act during the download get a subfolder, so removing it leaves the fixture's
        // own folder in place. The others save on the small disk.
        const QString save =
            c.meanwhile ? QDir(folder.path()).filePath(QStringLiteral("sub")) : disk.path();
        QDir().mkpath(save);
        request.outtmpl = QDir(save).filePath(QStringLiteral("Song_Artist.%(ext)s"));
        request.progress_hook = [&](const ProgressInfo& info) {
            // Rows without an action hold an empty std::function, and calling one throws.
            if (c.meanwhile) c.meanwhile(save, info.downloaded_bytes.value_or(0));
        };
        const QString message = failure_of(std::move(request));
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.expected_words)))
            << message.toStdString();
        EXPECT_TRUE(test::folder_entries(save).isEmpty())
            << test::folder_entries(save).join(',').toStdString();
        EXPECT_FALSE(test::ffmpeg_running_in(save));
    }
}

// An MP4 with its index first is converted while it arrives, like MP3; one with the index at
// the end can only be read once it is complete. Both give the whole song.
TEST_F(MediaDownloaderTest, ConvertsAnMp4WhileItArrivesOnlyWhenItsIndexComesFirst) {
    const struct {
        const char* kind;
        bool converted_while_arriving;
    } cases[] = {{"m4a-faststart", true}, {"m4a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        const QString source = test::tone_file(QString::fromLatin1(c.kind));
        Response slow = audio_response(source, "audio/mp4");
        // The rate equals the file's size, whatever that is, so both sources arrive over the same
        // time and the hook has reports to look at in between.
        slow.bytes_per_second = QFileInfo(source).size();  // about one second
        server.route("/slow.m4a", slow);

        MediaRequest request = request_for(server.url("/slow.m4a"), QStringLiteral("128"));
        // Without a value until the first report past three quarters of the file. An empty
        // optional doesn't equal false, so the row that expects false also fails if no such report
        // came.
        std::optional<bool> ffmpeg_seen_halfway;
        request.progress_hook = [&](const ProgressInfo& info) {
            // Only the first matching report counts. Later ones could see FFmpeg at work for the
            // m4a too, once that file is complete. For 120000 bytes the look is taken at the first
            // report above 90000.
            if (!ffmpeg_seen_halfway && info.status == QLatin1String("downloading") &&
                info.downloaded_bytes.value_or(0) > QFileInfo(source).size() * 3 / 4) {
                ffmpeg_seen_halfway = test::ffmpeg_running_in(folder.path());
            }
        };
        const QString path = MediaDownloader(std::move(request)).download();

        EXPECT_EQ(ffmpeg_seen_halfway, c.converted_while_arriving);
        const AudioFacts facts = test::probe_audio(path);
        EXPECT_EQ(facts.bit_rate, 128000);
        EXPECT_NEAR(facts.duration, 6.0, 0.2);
        EXPECT_EQ(test::folder_entries(folder.path()), QStringList{QFileInfo(path).fileName()});
    }
}

TEST_F(MediaDownloaderTest, SaysHowToGetFfmpegWhenItIsMissing) {
    server.route("/audio",
                 audio_response(test::tone_file(QStringLiteral("mp3-128")), "audio/mpeg"));
    QTemporaryDir empty;
    const QByteArray saved_path = qgetenv("PATH");
    // Set before request_for(), which does the search for FFmpeg itself. With PATH pointing at an
    // empty folder it finds none there.
    qputenv("PATH", empty.path().toUtf8());
    const QString message = failure_of(request_for(server.url("/audio")));
    // Put back before the checks, so that a failed one can't leave the tests that follow without
    // FFmpeg.
    qputenv("PATH", saved_path);

    EXPECT_TRUE(message.startsWith(QStringLiteral("FFmpeg was not found")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("install"), Qt::CaseInsensitive));
    EXPECT_TRUE(server.requests().empty());  // nothing is downloaded that could not be converted
}

}  // namespace
}  // namespace tk::test
