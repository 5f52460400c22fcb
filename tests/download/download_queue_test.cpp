// The queue both front ends run their songs through, with real downloads: the songs' pages and
// audio on the loopback server the test build points the program at, real FFmpeg, real files.
#include "download/download_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "download/download_worker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/http_server.h"

namespace tk::test {
namespace {

// The kinds of song a list holds.
enum class Song {
    Good,      // a page and its audio
    Missing,   // a page that answers 404: it fails at once
    Refused,   // refused by the front end's checks before the queue runs
    Slow,      // audio that takes seconds, long enough to be cancelled
    Together,  // audio answered only once another Together song's is asked for too
};

// Valid for n from 0 to 4 only, with no check; a longer list of songs needs more ids here and more
// routes in fresh_server().
const char* id_of(int n) {
    static const char* const IDS[] = {
        "00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
        "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000004",
        "00000000-0000-4000-8000-000000000005"};
    return IDS[n];
}

// What the queue reported, in the order it reported it.
struct Reports {
    QStringList events;            // "start 0", "end 0 saved", ...
    std::map<int, int> started;    // index -> times started
    std::map<int, QString> label;  // what song_started named
    QList<SongResult> results;
    std::optional<QueueSummary> summary;
    // Songs started less songs finished, at this moment; most_running keeps its peak, which shows
    // how many songs the queue really ran side by side.
    int running = 0;
    int most_running = 0;
    QSet<int> progressing;  // songs whose transfer has passed 5 %
    // Set when a status or progress report comes before its song started or after it finished.
    bool report_outside_its_song = false;
};

// A test calls fresh_server(), then list() to change the routes of the songs that are not plain
// good ones, then run() to start the queue and collect its signals. The order matters: a fresh
// server after list() would serve every song as a good one again.
class DownloadQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { fresh_server(); }

    // A server that has seen no request yet, serving every song as a good one.
    void fresh_server() {
        server.reset();  // first: the next one takes the same port
        // The old server has to be gone by now, since make_unique builds the new one before the
        // assignment would destroy the old, and both need the one port the test build uses.
        server = std::make_unique<LoopbackHttpServer>(build_servers_port());
        for (int n = 0; n < 5; ++n) {
            const std::string id = id_of(n);
            // The title the queue reports for a saved song is taken from this text: "Song 0 by
            // Artist | Suno" has to come out as "Song 0".
            server->route("/song/" + id, Response::html("<title>Song " + std::to_string(n) +
                                                        " by Artist | Suno</title>"));
            server->route("/cdn/" + id + ".mp3", mp3());
        }
    }

    // The source is a 192 kbit/s file while list() asks for 128, so a saved file of 128000 bit/s
    // proves that a conversion took place.
    static Response mp3() {
        Response audio;
        audio.body_file = tone_file(QStringLiteral("mp3-192")).toStdString();
        audio.headers = {{"Content-Type", "audio/mpeg"}};
        return audio;
    }

    // The routes are registered without the query, but a saved song must report this full address,
    // query included, as its OUTCOME_URL.
    QString address(int n) const {
        return QString::fromStdString(server->url(std::string("/song/") + id_of(n))) +
               QStringLiteral("?from=suno.com");
    }

    // The list: song n of `songs` is served at id_of(n) as its kind says.
    QList<QueueItem> list(const std::vector<Song>& songs) {
        // The routes set below take the place of those fresh_server() made for the same paths, so
        // the server must exist already and `songs` may hold five at most.
        QList<QueueItem> items;
        for (int n = 0; n < int(songs.size()); ++n) {
            const std::string audio = std::string("/cdn/") + id_of(n) + ".mp3";
            QueueItem item{address(n), folder.path(), QStringLiteral("128"), {}, {}, {}};
            switch (songs[std::size_t(n)]) {
                case Song::Good:
                    break;
                case Song::Missing:
                    server->route(std::string("/song/") + id_of(n), Response(404));
                    break;
                case Song::Refused:
                    // The page stays served as a good one, so the absence of a request for it
                    // later shows that the queue itself held back.
                    item.refused = QStringLiteral("Not a song of the service.");
                    break;
                case Song::Slow: {
                    Response slow = mp3();
                    // Six seconds of tone at 192 kbit/s are about 144,000 bytes, so the transfer
                    // takes some 7 seconds at this rate.
                    slow.bytes_per_second = 20000;
                    server->route(audio, slow);
                    break;
                }
                case Song::Together:
                    server->route(audio, [this](const Request&) {
                        // The first request is held until the second has been counted, for up to
                        // 20 seconds in steps of 20 ms. A queue that ran the songs one after
                        // another would sit out that limit and then show a peak of 1 instead of 2.
                        // The count is atomic because the handlers overlap.
                        ++together_arrived;
                        for (int waited = 0; together_arrived < 2 && waited < 20000; waited += 20)
                            server->wait_for_stop(20);
                        return mp3();
                    });
                    break;
            }
            item.label = QStringLiteral("Song %1").arg(n);
            items << item;
        }
        return items;
    }

    // Runs `items` to the end; `on_progress` may cancel along the way.
    Reports run(DownloadQueue& queue, const QList<QueueItem>& items,
                const std::function<void(Reports&)>& on_progress = {}) {
        // The handlers below hold references to this local and stay connected after the return, so
        // a queue that went through run() must not be started again. They have no context object
        // and are called directly in the emitting thread; the plain counters count on that being
        // the test's own.
        Reports r;
        QObject::connect(&queue, &DownloadQueue::song_started,
                         [&](int index, int count, const QueueItem& item) {
                             EXPECT_EQ(count, items.size());
                             r.events << QStringLiteral("start %1").arg(index);
                             ++r.started[index];
                             r.label[index] = item.shown_name();
                             r.most_running = std::max(r.most_running, ++r.running);
                         });
        const auto check_running = [&](int index) {
            // Looking up an index not seen before adds it with a count of 0, which also trips the
            // test's later check that a song not started has no entry.
            if (r.started[index] != 1 ||
                std::any_of(r.results.begin(), r.results.end(),
                            [index](const SongResult& s) { return s.index == index; }))
                r.report_outside_its_song = true;
        };
        QObject::connect(&queue, &DownloadQueue::status_changed,
                         [&](int index, const QString&) { check_running(index); });
        QObject::connect(&queue, &DownloadQueue::progress_changed,
                         [&](int index, int value, const QString&) {
                             check_running(index);
                             // The callback comes once per song, at its first value above 5, so a
                             // test can cancel in the middle of a transfer.
                             if (value > 5 && !r.progressing.contains(index)) {
                                 r.progressing << index;
                                 if (on_progress) on_progress(r);
                             }
                         });
        QObject::connect(&queue, &DownloadQueue::song_finished, [&](const SongResult& result) {
            // Indexed by the number of the SongEnd, so the texts must stay in the order of its
            // enumerators, and a new enumerator needs a text here.
            static const char* const ENDS[] = {"saved", "skipped", "failed", "cancelled",
                                               "not started"};
            r.events << QStringLiteral("end %1 %2")
                            .arg(result.index)
                            .arg(QString::fromLatin1(ENDS[int(result.end)]));
            r.results << result;
            --r.running;
        });
        QObject::connect(&queue, &DownloadQueue::finished, [&](const QueueSummary& summary) {
            // A summary already present means a second emission. The queue must also count itself
            // as stopped by the time it emits this, not only afterwards.
            EXPECT_FALSE(r.summary) << "finished twice";
            EXPECT_FALSE(queue.is_running());
            r.summary = summary;
        });
        // start() only accepts the list; the songs run while the event loop below turns. A second
        // call must be refused without disturbing the first list, which the order and count checks
        // would show.
        EXPECT_TRUE(queue.start(items));
        EXPECT_TRUE(queue.is_running());
        EXPECT_FALSE(queue.start(items)) << "a second list while one runs";
        // qWait() keeps the event loop turning, which a plain sleep would not, and the loop ends
        // after about 120 seconds at the latest. Without a summary by then the check below fails
        // and the callers stop at their own ASSERT.
        for (int waited = 0; !r.summary && waited < 120000; waited += 20) QTest::qWait(20);
        EXPECT_TRUE(r.summary.has_value());
        return r;
    }

    QTemporaryDir folder;
    std::atomic<int> together_arrived{0};  // before the server, whose handlers count here
    std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(DownloadQueueTest, RunsTheSongsInOrderUpToJobsAtOnceAndReportsEach) {
    using S = Song;
    const struct {
        const char* name;
        int jobs;
        std::vector<Song> songs;
        bool cancel_once_all_running;  // cancel when every running song's transfer is under way
        QStringList events;            // empty: only the ends below are checked (side by side)
        std::vector<SongEnd> ends;     // per song, in list order
        // The exact peak, not a limit: two jobs with three songs must reach 2, and so must four
        // jobs with two songs.
        int most_running;
    } cases[] = {
        {"one at a time, in order, a failure and a refusal in their turn",
         1,
         {S::Good, S::Missing, S::Refused, S::Good},
         false,
         {"start 0", "end 0 saved", "start 1", "end 1 failed", "start 2", "end 2 failed", "start 3",
          "end 3 saved"},
         {SongEnd::Saved, SongEnd::Failed, SongEnd::Failed, SongEnd::Saved},
         1},
        {"two at a time: both transfers run together",
         2,
         {S::Together, S::Together, S::Good},
         false,
         {},
         {SongEnd::Saved, SongEnd::Saved, SongEnd::Saved},
         2},
        {"more jobs than songs",
         4,
         {S::Good, S::Missing},
         false,
         {},
         {SongEnd::Saved, SongEnd::Failed},
         2},
        {"a cancel stops the running song and starts no other",
         1,
         {S::Slow, S::Good, S::Good},
         true,
         {"start 0", "end 0 cancelled"},
         {SongEnd::Cancelled, SongEnd::NotStarted, SongEnd::NotStarted},
         1},
        {"a cancel stops every running song",
         2,
         {S::Slow, S::Slow, S::Good},
         true,
         {},
         {SongEnd::Cancelled, SongEnd::Cancelled, SongEnd::NotStarted},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(folder.isValid());
        // The cases share one folder and reuse the same titles, so files left by the previous case
        // would upset both the names of the new files and the listing compared at the end.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        // Drops the routes the last case changed and its record of requests, so it has to come
        // before list(). The counter goes back to 0 as well, since a leftover 2 would let the next
        // Together song through without waiting.
        fresh_server();
        together_arrived = 0;
        DownloadQueue queue(c.jobs);
        EXPECT_EQ(queue.jobs(), c.jobs);
        const QList<QueueItem> items = list(c.songs);
        // With two Slow songs the first to pass 5 % gives 1 against 2 running and nothing happens;
        // the second gives 2 against 2 and cancels. The comparison works because no song ends
        // before the cancel in these cases. cancel() is called here from inside one of the queue's
        // own signals, so the queue has to bear that.
        const Reports r = run(queue, items, [&](Reports& reports) {
            if (c.cancel_once_all_running && reports.progressing.size() == reports.running)
                queue.cancel();
        });
        ASSERT_TRUE(r.summary);

        if (!c.events.isEmpty()) {
            EXPECT_EQ(r.events, c.events);
        }
        EXPECT_EQ(r.most_running, c.most_running);
        EXPECT_FALSE(r.report_outside_its_song);
        // Begun in list order, each at most once.
        QList<int> begun;
        // Songs side by side may end in any order, so only the starts are compared: "start 2"
        // gives 2, and the numbers must not go down.
        for (const QString& event : r.events)
            if (event.startsWith(QStringLiteral("start"))) begun << event.section(' ', 1).toInt();
        EXPECT_TRUE(std::is_sorted(begun.begin(), begun.end()));

        int saved = 0;
        QStringList files;
        for (int n = 0; n < int(c.songs.size()); ++n) {
            SCOPED_TRACE(n);
            const SongEnd expected = c.ends[std::size_t(n)];
            EXPECT_EQ(r.started.count(n), expected == SongEnd::NotStarted ? 0u : 1u);
            if (expected != SongEnd::NotStarted) {
                EXPECT_EQ(r.label.at(n), QStringLiteral("Song %1").arg(n));
            }
            // Gives an iterator into the list it is handed, so the result may be compared only
            // with the end() of that same list.
            const auto in = [n](const QList<SongResult>& results) {
                return std::find_if(results.begin(), results.end(),
                                    [n](const SongResult& s) { return s.index == n; });
            };
            // A saved song is found among the finished results and must be missing from not_saved;
            // the other ends are looked up in not_saved instead.
            if (expected == SongEnd::Saved) {
                ++saved;
                const auto result = in(r.results);
                ASSERT_NE(result, r.results.end());
                EXPECT_EQ(result->metadata.value(OUTCOME_TITLE), QStringLiteral("Song %1").arg(n));
                EXPECT_EQ(result->metadata.value(OUTCOME_URL), address(n));
                const QString path = result->metadata.value(OUTCOME_PATH);
                EXPECT_EQ(QFileInfo(path).absolutePath(),
                          QFileInfo(folder.path()).absoluteFilePath());
                EXPECT_EQ(probe_audio(path).bit_rate, 128000);
                files << QFileInfo(path).fileName();
                EXPECT_EQ(in(r.summary->not_saved), r.summary->not_saved.end());
                continue;
            }
            // Every song not saved is in the summary, with its reason.
            const auto summarised = in(r.summary->not_saved);
            ASSERT_NE(summarised, r.summary->not_saved.end());
            EXPECT_EQ(summarised->end, expected);
            if (c.songs[std::size_t(n)] == Song::Missing) {
                EXPECT_TRUE(summarised->message.startsWith(QStringLiteral("Download failed:\n")));
                EXPECT_TRUE(summarised->message.contains(QStringLiteral("404")));
            }
            if (c.songs[std::size_t(n)] == Song::Refused) {
                // The front end's reason comes through word for word, without the "Download
                // failed:" line that a failed download gets.
                EXPECT_EQ(summarised->message, QStringLiteral("Not a song of the service."));
                EXPECT_TRUE(server->requests_for(std::string("/song/") + id_of(n)).empty());
            }
            if (expected == SongEnd::NotStarted) {
                EXPECT_TRUE(server->requests_for(std::string("/song/") + id_of(n)).empty());
            }
        }
        // The summary follows the list, not the order in which songs happened to end with several
        // jobs.
        EXPECT_TRUE(std::is_sorted(
            r.summary->not_saved.begin(), r.summary->not_saved.end(),
            [](const SongResult& a, const SongResult& b) { return a.index < b.index; }));
        EXPECT_EQ(r.summary->count, int(c.songs.size()));
        EXPECT_EQ(r.summary->saved, saved);
        EXPECT_EQ(r.summary->cancelled, c.cancel_once_all_running);
        // Nothing but the saved songs: a cancelled one left no temporary file.
        files.sort();
        // The names were gathered in list order and sorted just above, so the comparison does not
        // depend on which song was saved first.
        EXPECT_EQ(folder_entries(folder.path()), files);
        EXPECT_FALSE(queue.is_running());
    }
}

// The check is asked in each song's turn: a song it names a file for is not downloaded, ends as
// skipped with that file, and counts as saved.
TEST_F(DownloadQueueTest, ASongTheFolderHasIsSkippedInItsTurn) {
    ASSERT_TRUE(folder.isValid());
    fresh_server();
    const QList<QueueItem> items = list({Song::Good, Song::Good});
    // No file is created under this name: the queue passes on the path the check returns without
    // the test having to provide the file.
    const QString kept = folder.filePath(QStringLiteral("kept.mp3"));
    DownloadQueue queue(1);
    QStringList asked;
    // Song 0 is served as a good one, so only this answer can keep it from being downloaded;
    // nullopt lets song 1 go ahead.
    queue.set_saved_check([&](const QueueItem& item) -> std::optional<QString> {
        asked << item.address;
        if (item.address == address(0)) return kept;
        return std::nullopt;
    });
    const Reports r = run(queue, items);
    ASSERT_TRUE(r.summary);
    EXPECT_EQ(asked, (QStringList{address(0), address(1)}));
    EXPECT_EQ(r.events, (QStringList{"start 0", "end 0 skipped", "start 1", "end 1 saved"}));
    EXPECT_EQ(r.results.value(0).metadata.value(OUTCOME_PATH), kept);
    EXPECT_TRUE(server->requests_for(std::string("/song/") + id_of(0)).empty());
    // One skipped and one downloaded song make 2.
    EXPECT_EQ(r.summary->saved, 2);
    EXPECT_TRUE(r.summary->not_saved.isEmpty());
}

TEST_F(DownloadQueueTest, ACancelWithNothingRunningEndsTheListAtOnce) {
    DownloadQueue queue;
    // It must leave the queue able to accept the list started below.
    queue.cancel();  // nothing runs: nothing happens
    const QList<QueueItem> items = list({Song::Good, Song::Good});
    bool ended = false;
    QueueSummary summary;
    // Connected before start(), so the end is seen whether cancel() emits it at once or the event
    // loop delivers it later; the wait below tests `ended` first for the same reason.
    QObject::connect(&queue, &DownloadQueue::finished, [&](const QueueSummary& s) {
        ended = true;
        summary = s;
    });
    ASSERT_TRUE(queue.start(items));
    queue.cancel();  // before the first song began
    for (int waited = 0; !ended && waited < 10000; waited += 20) QTest::qWait(20);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.saved, 0);
    // Songs that never began are still listed as not saved, so no song of the list goes
    // unaccounted for.
    EXPECT_EQ(summary.not_saved.size(), 2);
    EXPECT_TRUE(server->requests().empty());
    // Refused with false, rather than accepted and finished at once with an empty summary.
    EXPECT_FALSE(queue.start({}));  // an empty list is nothing to run
}

}  // namespace
}  // namespace tk::test
