#include "download/download_worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "download/download_controller.h"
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

struct Outcome {
    QStringList statuses;
    QList<int> percents;
    bool success = false;
    QString message;
    QMap<QString, QString> metadata;
};

Outcome run_worker(const QString& url, const QString& folder, const QString& quality) {
    DownloadWorker worker(url, folder, quality);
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    worker.wait();
    return outcome;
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

    const Outcome outcome = run_worker(page, folder.path(), QStringLiteral("128"));

    ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, QStringLiteral("Download completed successfully."));
    const QString saved = QDir(folder.path()).filePath(QStringLiteral("Night Drive_Neon Echo.mp3"));
    EXPECT_EQ(
        outcome.metadata,
        (QMap<QString, QString>{
            {"title", "Night Drive"}, {"artist", "Neon Echo"}, {"url", page}, {"path", saved}}));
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
