/*
 * Checks how a song already on disk is recognised, and that a finished download leaves a record
 * which the lookup can use. The fixture builds a real folder with a small file in it, since the
 * lookup depends on what exists on disk. One test gives saved_copy a record made in memory, then
 * deletes the file. The other sends an outcome through record_download, load_saved_songs and
 * saved_copy, so writer and reader have to agree on key, path and quality.
 */
#include "download/same_song.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "download/download_worker.h"
#include "tests/support/file_bytes.h"

namespace tk::test {
namespace {

const QString SONG = QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789");

class SavedCopy : public ::testing::Test {
  protected:
    // The folder comes before the file written into it and the link that points to it. A fatal
    // failure here makes GoogleTest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Playlist")));
        ASSERT_TRUE(write_file(mp3, "mp3"));
        ASSERT_TRUE(QFile::link(folder, temp.filePath(QStringLiteral("link"))));
    }

    // Declared first because folder and mp3 are built from it, and members are initialised in
    // declaration order.
    QTemporaryDir temp;
    QString folder = temp.filePath(QStringLiteral("Music"));
    QString mp3 = folder + QStringLiteral("/Night Drive_Neon Echo.mp3");
    SavedSongs record = {
        {SONG, SavedSong{mp3, QStringLiteral("Night Drive"), QStringLiteral("Neon Echo"),
                         QStringLiteral("2026-12-16 10:42:07"), QStringLiteral("192")}}};
};

// A song counts as saved for a run only where the run would put it: in its folder, at its
// quality, with the file still there.
TEST_F(SavedCopy, ASongIsSavedOnlyInItsFolderAtItsQuality) {
    const struct {
        const char* name;
        QString song;
        QString folder;
        QString quality;
        bool saved;
    } cases[] = {
        {"the identifier", SONG, folder, QStringLiteral("192"), true},
        {"an address in other letter case",
         QStringLiteral("https://suno.com/song/") + SONG.toUpper() + QStringLiteral("?sh=1"),
         folder, QStringLiteral("192"), true},
        {"the folder spelled otherwise", SONG, folder + QStringLiteral("/Playlist/.."),
         QStringLiteral("192"), true},
        {"the folder through a link", SONG, temp.filePath(QStringLiteral("link")),
         QStringLiteral("192"), true},
        {"another quality", SONG, folder, QStringLiteral("320"), false},
        {"a sub-folder", SONG, folder + QStringLiteral("/Playlist"), QStringLiteral("192"), false},
        {"the parent folder", SONG, temp.path(), QStringLiteral("192"), false},
        {"a folder not made yet", SONG, temp.filePath(QStringLiteral("new")), QStringLiteral("192"),
         false},
        {"another song", QStringLiteral("11111111-2222-3333-4444-555555555555"), folder,
         QStringLiteral("192"), false},
        {"an address without an identifier", QStringLiteral("https://suno.com/s/short"), folder,
         QStringLiteral("192"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup returns the recorded path, so the rows that reach the folder through ".." or
        // the link still expect mp3 as it was spelled when saved.
        const std::optional<QString> path = saved_copy(record, c.song, c.folder, c.quality);
        EXPECT_EQ(path, c.saved ? std::optional<QString>(mp3) : std::nullopt);
    }

    // Done last, because the rows expecting a match need the file. The record itself is unchanged,
    // so only the missing file can turn the match into nullopt.
    ASSERT_TRUE(QFile::remove(mp3));
    EXPECT_EQ(saved_copy(record, SONG, folder, QStringLiteral("192")), std::nullopt);
}

// What a finished download records is what the next run looks for.
TEST_F(SavedCopy, AFinishedDownloadIsRecordedForTheSongItsAddressNames) {
    const QString file = temp.filePath(QStringLiteral("saved_songs.json"));
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 8, 7));
    QMap<QString, QString> outcome = {
        {OUTCOME_TITLE, QStringLiteral("Night Drive")},
        {OUTCOME_ARTIST, QStringLiteral("Neon Echo")},
        {OUTCOME_URL, QStringLiteral("https://suno.com/song/") + SONG.toUpper()},
        {OUTCOME_PATH, mp3},
        {OUTCOME_BITRATE, QStringLiteral("320")}};
    record_download(file, outcome, now);
    const SavedSongs saved = load_saved_songs(file);
    EXPECT_EQ(
        saved,
        (SavedSongs{
            {SONG, SavedSong{mp3, QStringLiteral("Night Drive"), QStringLiteral("Neon Echo"),
                             QStringLiteral("2026-12-17 09:08:07"), QStringLiteral("320")}}}));
    // The address carries the identifier in capitals while the record's key is lower case, so this
    // holds only if both sides bring it to one form.
    EXPECT_EQ(saved_copy(saved, outcome.value(OUTCOME_URL), folder, QStringLiteral("320")), mp3);

    // A short link names no song: nothing to record it by.
    QFile::remove(file);
    // With the earlier file gone, its absence after the next call shows that nothing was written.
    outcome[OUTCOME_URL] = QStringLiteral("https://suno.com/s/short");
    record_download(file, outcome, now);
    EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace tk::test
