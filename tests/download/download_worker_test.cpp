#include "download/download_worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <new>
#include <system_error>

#include "download/download_controller.h"
#include "download/download_request.h"
#include "download/track_resolver.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/http_server.h"

namespace tk::test {
namespace {

using test::LoopbackHttpServer;
using test::Response;

TEST(ProgressPercent, FollowsTheReceivedBytes) {
    const struct {
        std::optional<qint64> received, total, estimate;
        std::optional<int> expected;
    } cases[] = {
        {1500, 2000, std::nullopt, 75},
        {1999, 2000, std::nullopt, 99},
        {2000, 2000, std::nullopt, 100},
        {2500, 2000, std::nullopt, 100},
        {std::nullopt, 2000, std::nullopt, 0},
        {500, std::nullopt, std::nullopt, std::nullopt},
        {500, 0, 1000, 50},
        {500, 0, 0, std::nullopt},
        {500, std::nullopt, 4000, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            progress_percent({QStringLiteral("downloading"), c.received, c.total, c.estimate}),
            c.expected);
    }
}

// Only our own failures speak to the user in their own words: what a library or the standard
// library says is meant for programmers, and may be in no sentence at all.
TEST(FailureOutcomeMessage, GivesOurSentenceOrAPlainOne) {
    const QString plain = QStringLiteral("Download failed:\nAn unexpected error occurred.");
    const struct {
        const char* name;
        std::exception_ptr failure;
        QString expected;
    } cases[] = {
        {"one of ours", std::make_exception_ptr(MediaError(QStringLiteral("No audio was found."))),
         QStringLiteral("Download failed:\nNo audio was found.")},
        {"a system error",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
         plain},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), plain},
        {"not an exception at all", std::make_exception_ptr(42), plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_outcome_message(c.failure), c.expected);
    }
}

struct Outcome {
    QStringList statuses;
    QList<int> percents;
    bool success = false;
    QString message;
    QMap<QString, QString> metadata;
};

// `server`: the test's own server, where the page's audio and cover may be. `finished`, if
// given, runs once the outcome arrived, while the worker still exists (as it does in the window
// until the next download).
Outcome run_worker(const QString& url, const QString& folder, const QString& quality,
                   const LoopbackHttpServer* server = nullptr,
                   const std::function<void()>& finished_meanwhile = {}, int wait_ms = 60000,
                   const DownloadTimings& timings = {}) {
    DownloadWorker worker(url, folder, quality);
    if (server) worker.allowed_origins.servers << QString::fromStdString(server->url("/"));
    worker.timings = timings;
    Outcome outcome;
    bool finished = false;
    // The reports are queued onto this thread, as they are to the window: `receiver` lives here.
    // (Without it a lambda runs on the worker's thread, and so would a QSignalSpy's recording,
    // while this thread reads: a data race.)
    QObject receiver;
    QObject::connect(&worker, &DownloadWorker::status_changed, &receiver,
                     [&](const QString& s) { outcome.statuses << s; });
    QObject::connect(&worker, &DownloadWorker::progress_changed, &receiver,
                     [&](int value, const QString& s) {
                         outcome.percents << value;
                         outcome.statuses << s;
                     });
    QObject::connect(&worker, &DownloadWorker::finished_download, &receiver,
                     [&](bool success, const QString& message, const QMap<QString, QString>& m) {
                         outcome.success = success;
                         outcome.message = message;
                         outcome.metadata = m;
                         finished = true;
                     });
    worker.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, wait_ms));
    worker.wait();
    if (finished_meanwhile) finished_meanwhile();
    return outcome;
}

// Today's timings divided by `factor`: the same tries, waits and bounds, in a fraction of the
// time.
RetryPolicy scaled(RetryPolicy policy, int factor) {
    for (qint64& wait : policy.waits_ms) wait /= factor;
    policy.max_wait_ms /= factor;
    policy.total_ms /= factor;
    policy.try_ms /= factor;
    policy.min_try_ms /= factor;
    return policy;
}

DownloadTimings scaled(int factor) {
    DownloadTimings timings;
    timings.page_retry = scaled(timings.page_retry, factor);
    timings.audio_retry = scaled(timings.audio_retry, factor);
    timings.failed_page_download_ms /= factor;
    timings.failed_page_ending_ms /= factor;
    timings.failed_page_least_try_ms /= factor;
    return timings;
}

// What this process holds open in `folder` (Linux: its descriptors, as /proc shows them).
QStringList open_in(const QString& folder) {
    QStringList open;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix)) open << target;
    }
    return open;
}

TEST(DownloadWorker, ReportsEachStageAndTheAddressTheUserEntered) {
    LoopbackHttpServer server;
    server.route("/song/page",
                 Response::html("<html><head><title>Night  Drive\n by Neon Echo | Suno</title>"
                                "<meta property=\"og:audio\" content=\"/files/a.mp3\">"
                                "<meta property=\"og:image\" content=\"" +
                                server.url("/files/cover") + "\"></head></html>"));
    const QByteArray cover = test::cover_picture(QStringLiteral("jpeg"));
    server.route("/files/cover", Response(200, {}, cover.toStdString()));
    Response audio;
    audio.body_file = test::tone_file(QStringLiteral("mp3-192")).toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    server.route("/files/a.mp3", audio);
    QTemporaryDir folder;
    const QString page = QString::fromStdString(server.url("/song/page?from=suno.com"));

    const Outcome outcome = run_worker(page, folder.path(), QStringLiteral("128"), &server);

    ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, QStringLiteral("Download completed successfully."));
    const QString saved = QDir(folder.path()).filePath(QStringLiteral("Night Drive_Neon Echo.mp3"));
    EXPECT_EQ(outcome.metadata, (QMap<QString, QString>{{"title", "Night Drive"},
                                                        {"artist", "Neon Echo"},
                                                        {"url", page},
                                                        {"path", saved},
                                                        {"bitrate", "128"}}));
    EXPECT_EQ(outcome.statuses.first(), QStringLiteral("Parsing Suno URL and track info..."));
    EXPECT_EQ(outcome.statuses.at(1), QStringLiteral("Starting download..."));
    EXPECT_EQ(outcome.statuses.last(), QStringLiteral("Download finished. Finalizing file..."));
    EXPECT_TRUE(outcome.statuses.contains(QStringLiteral("Downloading (100%)")));
    EXPECT_TRUE(std::is_sorted(outcome.percents.begin(), outcome.percents.end()));
    EXPECT_EQ(outcome.percents.last(), 100);

    const auto facts = test::probe_audio(saved);
    EXPECT_EQ(facts.bit_rate, 128000);
    EXPECT_EQ(facts.title, QStringLiteral("Night Drive"));
    EXPECT_EQ(facts.artist, QStringLiteral("Neon Echo"));
    EXPECT_EQ(facts.cover_kind, QStringLiteral("Cover (front)"));
    EXPECT_EQ(test::attached_picture(saved), cover);
}

// Titles as pages spell them: the tags get the page's text, the file name a cleaned, shortened
// form every file system takes, and the history (the outcome) the cleaned text at full length.
TEST(DownloadWorker, AwkwardTitlesGiveTheirTagsAndANameEveryFileSystemTakes) {
    const QString long_title = QString(100, QChar(u'\u591C'));  // 300 bytes of UTF-8
    const QString long_artist = QString(60, QChar(u'\u661F'));
    const QString endless = QString(200000, QLatin1Char('a'));  // over what one argument holds
    const struct {
        QString page_title;
        QString tag_title, tag_artist;
        QString title, artist;  // as the outcome (and so the history) has them
        QString file;           // empty: checked by its length and its start instead
    } cases[] = {
        {"\u00DCn\u00EFc\u00F6d\u00E9: Song? by AC/DC Tribute | Suno",
         "\u00DCn\u00EFc\u00F6d\u00E9: Song?", "AC/DC Tribute",
         "\u00DCn\u00EFc\u00F6d\u00E9_ Song_", "AC_DC Tribute",
         "\u00DCn\u00EFc\u00F6d\u00E9_ Song__AC_DC Tribute.mp3"},
        {"&#27;]2;PWNED&#7;&#27;[2J&#27;[31mRed by Artist", "]2;PWNED[2J[31mRed", "Artist",
         "]2;PWNED[2J[31mRed", "Artist", "]2;PWNED[2J[31mRed_Artist.mp3"},
        {"abc&#x202E;3pm.exe by &#1;X&#x9F;", "abc3pm.exe", "X", "abc3pm.exe", "X",
         "abc3pm.exe_X.mp3"},
        {".hidden by X", ".hidden", "X", ".hidden", "X", "_hidden_X.mp3"},
        {long_title + " by " + long_artist + " | Suno",
         long_title,
         long_artist,
         long_title,
         long_artist,
         {}},
        {endless,
         endless.left(MAX_TITLE_TEXT),
         "Suno_AI",
         endless.left(MAX_TITLE_TEXT),
         "Suno_AI",
         {}},
    };
    LoopbackHttpServer server;
    Response audio;
    audio.body_file = test::tone_file(QStringLiteral("mp3-128")).toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    server.route("/files/a.mp3", audio);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page_title.left(60).toStdString());
        server.route("/song/page", Response::html(("<html><head><title>" + c.page_title +
                                                   "</title><meta property=\"og:audio\" "
                                                   "content=\"/files/a.mp3\"></head></html>")
                                                      .toStdString()));
        QTemporaryDir folder;
        const Outcome outcome = run_worker(QString::fromStdString(server.url("/song/page")),
                                           folder.path(), QStringLiteral("128"), &server);
        ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
        EXPECT_EQ(outcome.metadata.value("title"), c.title);
        EXPECT_EQ(outcome.metadata.value("artist"), c.artist);
        const QString saved = outcome.metadata.value("path");
        const QString name = QFileInfo(saved).fileName();
        EXPECT_EQ(test::folder_entries(folder.path()), QStringList{name});
        if (!c.file.isEmpty()) {
            EXPECT_EQ(name, c.file);
        } else {
            // Cut to the limit and no further: a name gives up room for a " (N)" only when it
            // needs one.
            EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
            EXPECT_GE(name.toUtf8().size(), 250) << name.toStdString();
            EXPECT_TRUE(name.startsWith(c.title.left(20))) << name.toStdString();
        }
        const auto facts = test::probe_audio(saved);
        EXPECT_EQ(facts.title, c.tag_title);
        EXPECT_EQ(facts.artist, c.tag_artist);
    }
}

// A connection cut half way is taken up again; the status line says so meanwhile, with the
// percentage reached, also when the next try meets a busy server.
TEST(DownloadWorker, SaysItIsReconnectingWhileATransferIsTakenUpAgain) {
    LoopbackHttpServer server;
    server.route("/song/page", Response::html("<html><head><title>Cut by Wire | Suno</title>"
                                              "<meta property=\"og:audio\" content=\"/a.mp3\">"
                                              "</head></html>"));
    Response audio;
    audio.body_file = test::tone_file(QStringLiteral("mp3-192")).toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}, {"ETag", "\"1\""}};
    audio.serve_ranges = true;
    Response cut = audio;
    cut.drop_after_bytes = QFileInfo(test::tone_file(QStringLiteral("mp3-192"))).size() / 2;
    server.route("/a.mp3", test::in_turn({cut, Response(503), audio}));
    QTemporaryDir folder;

    const Outcome outcome = run_worker(QString::fromStdString(server.url("/song/page")),
                                       folder.path(), QStringLiteral("128"), &server);

    ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
    // About half way, beside the percentage; the percentage then goes on from there.
    const qsizetype reconnecting = outcome.statuses.indexOf(
        QRegularExpression(QStringLiteral(R"(^Reconnecting \(1/5\)\.\.\. \((49|50)%\)$)")));
    ASSERT_GE(reconnecting, 0) << outcome.statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(outcome.statuses.at(reconnecting + 1),
              QString(outcome.statuses.at(reconnecting))
                  .replace(QLatin1String("1/5"), QLatin1String("2/5")));
    EXPECT_TRUE(outcome.statuses.at(reconnecting + 2).startsWith(QStringLiteral("Downloading (")));
    EXPECT_TRUE(std::is_sorted(outcome.percents.begin(), outcome.percents.end()));
    EXPECT_EQ(outcome.percents.last(), 100);
    EXPECT_NEAR(test::probe_audio(outcome.metadata.value(QStringLiteral("path"))).duration, 6.0,
                0.2);
}

TEST(DownloadWorker, TurnsAFailureIntoItsOutcome) {
    LoopbackHttpServer server;
    QTemporaryDir folder;
    // The page cannot be read, so the page address itself is handed on and fails there too.
    const QString page = QString::fromStdString(server.url("/missing"));

    const Outcome outcome = run_worker(page, folder.path(), QStringLiteral("192"));

    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("Download failed:\n")))
        << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("404")));
    EXPECT_TRUE(outcome.metadata.isEmpty());
    EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
}

// A page that cannot be fetched is still handed on as the audio's address, as it must be, but
// gets one more try there, not the audio's retries: the download ends within a minute. Run at a
// tenth of today's timings (so within 6 s), which keeps every try and wait in proportion.
TEST(DownloadWorker, APageThatIsDownEndsTheDownloadWithinAMinute) {
    constexpr int FACTOR = 10;
    const DownloadTimings timings = scaled(FACTOR);
    Response never;
    never.never_answer = true;
    // Audio above the stall floor that would take over a minute.
    Response trickle;
    trickle.body_file = test::tone_file(QStringLiteral("mp3-noxing")).toStdString();
    trickle.headers = {{"Content-Type", "audio/mpeg"}};
    trickle.bytes_per_second = 2000;
    const struct {
        const char* name;
        Handler page;
        const char* words;
        std::size_t requests;
    } cases[] = {
        // A day is longer than the page's longest wait: its tries end at once, and the media
        // download's one try meets the same answer.
        {"busy, asking for a day", test::in_turn({Response(503, {{"Retry-After", "99999"}})}),
         "HTTP 503", 2},
        // The resolver's three tries, then one by the media download.
        {"accepts and never answers", test::in_turn({never}), "did not answer within", 4},
        // What the page names at its last try gets what is left of the bound, not the audio's
        // whole policy.
        {"busy for the resolver, then naming audio that trickles",
         test::in_turn({Response(503), Response(503), Response(503),
                        Response::html("<audio src=\"/files/slow.mp3\"></audio>")}),
         "did not finish within", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.route("/song/page", c.page);
        server.route("/files/slow.mp3", trickle);
        QTemporaryDir folder;
        QElapsedTimer elapsed;
        elapsed.start();

        const Outcome outcome =
            run_worker(QString::fromStdString(server.url("/song/page")), folder.path(),
                       QStringLiteral("192"), &server, {}, 90000 / FACTOR, timings);

        const qint64 ms = elapsed.elapsed();
        std::printf(
            "[ figures  ] %s: %.1f s at 1/%d of the timings (%.0f s at today's), %zu "
            "requests\n",
            c.name, double(ms) / 1000, FACTOR, double(ms) * FACTOR / 1000,
            server.requests().size());
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.message.contains(QString::fromLatin1(c.words)))
            << outcome.message.toStdString();
        EXPECT_LT(ms, timings.failed_page_download_ms);
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
    }
}

// Without a declared size the bar runs as a busy indicator and the status counts megabytes
// (10^6 bytes, one decimal); such a body ends within its own time bound (30 minutes; here 2 s).
TEST(DownloadWorker, CountsMegabytesWhileNoTotalIsKnown) {
    LoopbackHttpServer server;
    server.route("/song/page", Response::html("<title>Open by End | Suno</title><meta "
                                              "property=\"og:audio\" content=\"/files/a.mp3\">"));
    Response unsized;
    unsized.body_file = test::tone_file(QStringLiteral("mp3-noxing-30s")).toStdString();
    unsized.headers = {{"Content-Type", "audio/mpeg"}};
    unsized.content_length = false;
    unsized.bytes_per_second = 1000000;
    Response endless = unsized;
    endless.repeat_body_to_bytes = Response::ENDLESS;
    endless.bytes_per_second = 400000;
    DownloadTimings timings;
    timings.unsized_body_ms = 2000;
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "a body that ends" : "a body that never ends");
        server.route("/files/a.mp3", ends ? unsized : endless);
        QTemporaryDir folder;
        QElapsedTimer elapsed;
        elapsed.start();

        const Outcome outcome =
            run_worker(QString::fromStdString(server.url("/song/page")), folder.path(),
                       QStringLiteral("192"), &server, {}, 60000, timings);

        std::printf(
            "[ figures  ] %s: %.1f s, last count %s\n",
            ends ? "a body that ends" : "a body that never ends", elapsed.elapsed() / 1000.0,
            qPrintable(outcome.statuses.filter(QStringLiteral("MB"))
                           .value(outcome.statuses.filter(QStringLiteral("MB")).size() - 1)));
        const QRegularExpression counting(QStringLiteral(R"(^Downloading \((\d+\.\d) MB\)$)"));
        QList<double> counts;
        for (const QString& status : outcome.statuses)
            if (const auto match = counting.match(status); match.hasMatch())
                counts << match.captured(1).toDouble();
        EXPECT_GE(counts.size(), 5) << outcome.statuses.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_TRUE(outcome.percents.contains(PROGRESS_BUSY));
        EXPECT_FALSE(outcome.statuses.filter(QStringLiteral("%)")).size() > 0)
            << "a percentage without a total";
        EXPECT_EQ(outcome.success, ends) << outcome.message.toStdString();
        if (ends) {
            EXPECT_NEAR(counts.last(), 0.7, 0.05);
            EXPECT_EQ(outcome.percents.last(), 100);
            EXPECT_NEAR(test::probe_audio(outcome.metadata.value(QStringLiteral("path"))).duration,
                        30.0, 0.2);
        } else {
            EXPECT_TRUE(outcome.message.contains(
                QStringLiteral("gave no size and was still arriving after 2 seconds")))
                << outcome.message.toStdString();
            EXPECT_TRUE(test::folder_entries(folder.path()).isEmpty());
        }
    }
}

TEST(WithDefaultScheme, ReadsAnAddressWithoutSchemeAsHttps) {
    const struct {
        const char* typed;
        const char* fetched;
    } cases[] = {
        {"suno.com/song/x", "https://suno.com/song/x"},
        {"www.suno.com:443/song/x", "https://www.suno.com:443/song/x"},
        {"//suno.com/song/x", "https://suno.com/song/x"},
        {"suno.com", "https://suno.com"},
        {"http://suno.com/song/x", "http://suno.com/song/x"},
        {"HTTPS://suno.com/song/x", "HTTPS://suno.com/song/x"},
        {"file:/etc/suno.com", "file:/etc/suno.com"},
        {"ftp://suno.com/x", "ftp://suno.com/x"},
        {"localhost/suno.com", "localhost/suno.com"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_default_scheme(QString::fromLatin1(c.typed)).toStdString(), c.fetched);
    }
}

TEST(DownloadWorker, FetchesAnAddressTypedWithoutSchemeOverHttps) {
    QTemporaryDir folder;
    // No network here: the https address fails at its name, no longer at its missing scheme.
    const Outcome outcome =
        run_worker(QStringLiteral("suno.invalid/song/x"), folder.path(), QStringLiteral("192"));
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("Could not find the server suno.invalid")))
        << outcome.message.toStdString();
}

// A download that ended, saved or failed, holds nothing open in the save folder, though its
// worker lives on: the locks on its temporary files went with them.
TEST(DownloadWorker, AFinishedDownloadHoldsNothingOpenInItsFolder) {
    LoopbackHttpServer server;
    server.route("/song/page", Response::html("<title>Song by Band</title><meta "
                                              "property=\"og:audio\" content=\"/files/a.mp3\">"));
    server.route("/song/broken", Response::html("<title>Song by Band</title><meta "
                                                "property=\"og:audio\" content=\"/files/b\">"));
    Response audio;
    audio.body_file = test::tone_file(QStringLiteral("mp3-192")).toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    server.route("/files/a.mp3", audio);
    // Audio by its first bytes, then nothing FFmpeg can read.
    server.route("/files/b", Response(200, {{"Content-Type", "audio/mpeg"}},
                                      "ID3\x03" + std::string(200000, '\x01')));
    for (const char* page : {"/song/page", "/song/broken"}) {
        SCOPED_TRACE(page);
        QTemporaryDir folder;
        QStringList held = {QStringLiteral("(not looked at)")};
        run_worker(QString::fromStdString(server.url(page)), folder.path(), QStringLiteral("128"),
                   &server, [&] { held = open_in(folder.path()); });
        EXPECT_TRUE(held.isEmpty()) << held.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(test::folder_entries(folder.path()).size(), page == std::string("/song/page"));
    }
}

// A program that must end while a download still runs removes that download's files itself:
// the worker's thread never gets to.
TEST(DownloadWorker, ItsTemporaryFilesCanBeRemovedWhileItRuns) {
    LoopbackHttpServer server;
    server.route("/song/page", Response::html("<title>Slow by Song</title><meta "
                                              "property=\"og:audio\" content=\"/files/a.mp3\">"));
    Response audio;
    audio.body_file = test::tone_file(QStringLiteral("mp3-192")).toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    audio.bytes_per_second = 20000;
    server.route("/files/a.mp3", audio);
    QTemporaryDir folder;
    DownloadWorker worker(QString::fromStdString(server.url("/song/page")), folder.path(),
                          QStringLiteral("192"));
    worker.allowed_origins.servers << QString::fromStdString(server.url("/"));
    bool succeeded = true;
    QObject receiver;
    QObject::connect(
        &worker, &DownloadWorker::finished_download, &receiver,
        [&](bool success, const QString&, const QMap<QString, QString>&) { succeeded = success; });
    worker.start();
    // The source and FFmpeg's output, both under hidden names, while the audio trickles in.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return test::folder_entries(folder.path()).size() >= 2; }, 20000));

    worker.remove_temporary_files();
    EXPECT_EQ(test::folder_entries(folder.path()), QStringList());

    worker.cancel();
    ASSERT_TRUE(worker.wait(20000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(test::folder_entries(folder.path()), QStringList());
}

// A list of downloads starts the next one from the outcome of the last, while that worker's
// thread is still returning.
TEST(DownloadController, StartsTheNextDownloadStraightFromAnOutcome) {
    LoopbackHttpServer server;  // every address fails at once with 404
    QTemporaryDir folder;
    const QString page = QString::fromStdString(server.url("/missing"));
    DownloadController controller;
    constexpr int ROUNDS = 100;
    int outcomes = 0;
    QList<bool> started;
    QObject::connect(&controller, &DownloadController::finished_download, [&] {
        ++outcomes;
        EXPECT_FALSE(controller.is_running());
        if (outcomes < ROUNDS) started << controller.start(page, folder.path(), "192");
    });
    started << controller.start(page, folder.path(), "192");
    QElapsedTimer waited;
    waited.start();
    while (outcomes < ROUNDS && started.last() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(outcomes, ROUNDS);
    EXPECT_EQ(started, QList<bool>(ROUNDS, true));
}

}  // namespace
}  // namespace tk::test
