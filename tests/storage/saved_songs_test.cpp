/*
 * The record of downloaded songs is a JSON object that maps a song's identifier to its saved file
 * and details. song_key extracts the identifier, saved_songs_bytes and parse_saved_songs turn the
 * map into text and back, and record_saved_song puts one entry into the file under a lock. Each
 * fixture test works in its own temporary folder and follows what becomes of the entries and of
 * the old file, also when the content is damaged, too large or changed by another copy of the
 * program.
 */
#include "storage/saved_songs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "storage/song_key.h"
#include "tests/support/file_bytes.h"

namespace tk::test {
namespace {

// Keys are kept in lower case, so this is also the key expected for an address that spells the
// identifier in capitals.
const QString SONG = QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
const QString OTHER = QStringLiteral("11111111-2222-3333-4444-555555555555");
// A fixed time makes the set-aside name predictable: it ends in "20250607-080910".
const QDateTime NOW(QDate(2025, 6, 7), QTime(8, 9, 10));

class SavedSongsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        file = temp.filePath(QStringLiteral("saved_songs.json"));
    }

    // A saved song whose MP3 exists in the temporary folder.
    SavedSong song(const QString& name, const char* quality = "192",
                   const char* at = "2025-06-07 08:09:10") {
        const QString path = temp.filePath(name);
        // The file has to exist, because recording a song drops the entries whose file is gone.
        EXPECT_TRUE(write_file(path, "mp3"));
        return {path, QStringLiteral("Title"), QStringLiteral("Artist"), QString::fromLatin1(at),
                QString::fromLatin1(quality)};
    }

    QStringList set_aside_files() const {
        return QDir(temp.path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries);
    }

    QTemporaryDir temp;
    QString file;
};

TEST(SongKey, NamesTheSongByItsIdentifierWhateverTheLetterCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://suno.com/song/0A1B2C3D-4E5F-6789-ABCD-EF0123456789?sh=x",
         "0a1b2c3d-4e5f-6789-abcd-ef0123456789", true},
        {"https://suno.com/song/0a1b2c3d-4e5f-6789-abcd-ef0123456789",
         "https://suno.com/song/11111111-2222-3333-4444-555555555555", false},
        // Without an identifier, only the same address is the same song.
        {" https://suno.com/s/short ", "https://suno.com/s/short", true},
        {"https://suno.com/s/short", "https://suno.com/s/SHORT", false},
        {"https://suno.com/s/short", "https://suno.com/song/0a1b2c3d-4e5f-6789-abcd-ef0123456789",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(same_song(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same);
    }
    EXPECT_EQ(song_key(QStringLiteral("/song/0A1B2C3D-4E5F-6789-ABCD-EF0123456789")), SONG);
    // An address without an identifier has no key, and record_saved_song refuses an empty one.
    EXPECT_TRUE(song_key(QStringLiteral("https://suno.com/s/short")).isEmpty());
}

TEST_F(SavedSongsFile, WritesOneMemberPerSongAndReadsItBack) {
    EXPECT_EQ(saved_songs_bytes({}), "{}");
    const SavedSong one{QStringLiteral("/music/Night \"Drive\"_Neon Echo.mp3"),
                        QStringLiteral("Night \"Drive\""), QStringLiteral("Neon Echo"),
                        QStringLiteral("2026-12-16 10:42:07"), QStringLiteral("320")};
    // The bytes are compared exactly: two-space indents, members in a fixed order, escaped quotes
    // and no line break at the end.
    EXPECT_EQ(saved_songs_bytes({{SONG, one}}),
              "{\n"
              "  \"0a1b2c3d-4e5f-6789-abcd-ef0123456789\": {\n"
              "    \"path\": \"/music/Night \\\"Drive\\\"_Neon Echo.mp3\",\n"
              "    \"title\": \"Night \\\"Drive\\\"\",\n"
              "    \"artist\": \"Neon Echo\",\n"
              "    \"downloaded_at\": \"2026-12-16 10:42:07\",\n"
              "    \"quality\": \"320\"\n"
              "  }\n"
              "}");
    const SavedSongs two = {
        {SONG, one},
        {OTHER, SavedSong{QStringLiteral("/m/Ünïcode.mp3"), {}, {}, {}, QStringLiteral("128")}}};
    EXPECT_EQ(parse_saved_songs(saved_songs_bytes(two)), two);
}

TEST_F(SavedSongsFile, SkipsMembersThatNameNoSongOrNoFile) {
    // The first member survives: its key is lowered to SONG's form, the unknown "extra" is
    // ignored, and the absent artist and time come back empty. The others are dropped one by one,
    // for a key that is not exactly an identifier, a relative path, a missing quality, a path that
    // is no string or a value that is no object. Such members do not make the whole record
    // unreadable.
    const QByteArray bytes =
        "{\"0A1B2C3D-4E5F-6789-ABCD-EF0123456789\": {\"path\": \"/a/b.mp3\", \"quality\": "
        "\"192\", \"title\": \"T\", \"extra\": 1},"
        "\"not a song\": {\"path\": \"/x.mp3\", \"quality\": \"192\"},"
        "\"x11111111-2222-3333-4444-555555555555\": {\"path\": \"/x.mp3\", \"quality\": \"192\"},"
        "\"21111111-2222-3333-4444-555555555555\": {\"path\": \"relative.mp3\", \"quality\": "
        "\"192\"},"
        "\"31111111-2222-3333-4444-555555555555\": {\"path\": \"/x.mp3\"},"
        "\"41111111-2222-3333-4444-555555555555\": {\"path\": 7, \"quality\": \"192\"},"
        "\"51111111-2222-3333-4444-555555555555\": \"/x.mp3\"}";
    const std::optional<SavedSongs> songs = parse_saved_songs(bytes);
    ASSERT_TRUE(songs.has_value());
    EXPECT_EQ(*songs, (SavedSongs{{SONG, SavedSong{QStringLiteral("/a/b.mp3"),
                                                   QStringLiteral("T"),
                                                   {},
                                                   {},
                                                   QStringLiteral("192")}}}));
}

TEST_F(SavedSongsFile, RecordingReplacesTheSongsEntryAndDropsSongsWhoseFileIsGone) {
    EXPECT_TRUE(load_saved_songs(file).isEmpty());
    const SavedSong first = song(QStringLiteral("a.mp3"));
    const SavedSong gone = song(QStringLiteral("gone.mp3"));
    ASSERT_TRUE(record_saved_song(file, SONG, first, NOW));
    ASSERT_TRUE(record_saved_song(file, OTHER, gone, NOW));
    EXPECT_EQ(load_saved_songs(file), (SavedSongs{{SONG, first}, {OTHER, gone}}));

    ASSERT_TRUE(QFile::remove(gone.path));
    const SavedSong again = song(QStringLiteral("a (2).mp3"), "320");
    // Two changes happen in this one call: the new path and quality replace SONG's entry, and
    // OTHER goes because its file was removed above.
    ASSERT_TRUE(record_saved_song(file, SONG, again, NOW));
    EXPECT_EQ(load_saved_songs(file), (SavedSongs{{SONG, again}}));
    EXPECT_EQ(read_file(file), saved_songs_bytes({{SONG, again}}));
    EXPECT_FALSE(record_saved_song(file, QString(), again, NOW));
}

TEST_F(SavedSongsFile, ADamagedRecordIsSetAsideBeforeTheNextSave) {
    // Each content is refused as a whole, even the empty file, which is not treated like a missing
    // one. The last has MAX_SAVED_SONGS_FILE_BYTES + 2 bytes and would be valid JSON but for its
    // size.
    const QByteArray cases[] = {
        "[]",
        "\xEF\xBB\xBF{}",
        "{\"0a1b2c3d-4e5f-6789-abcd-ef0123456789\": {\"path\": \"/a.mp3\",}}",
        "{\"title\":\"\xC3\x28\"}",
        "",
        "{" + QByteArray(MAX_SAVED_SONGS_FILE_BYTES, ' ') + "}",
    };
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.left(60).toStdString());
        // NOW is the same in each round, so a set-aside file left from the round before would
        // already have the name that this round expects.
        for (const QString& name : QDir(temp.path()).entryList(QDir::Files)) {
            QFile::remove(temp.filePath(name));
        }
        ASSERT_TRUE(write_file(file, content));
        EXPECT_TRUE(load_saved_songs(file).isEmpty());
        EXPECT_EQ(read_file(file), content);  // reading never changes it

        const SavedSong saved = song(QStringLiteral("a.mp3"));
        ASSERT_TRUE(record_saved_song(file, SONG, saved, NOW));
        EXPECT_EQ(load_saved_songs(file), (SavedSongs{{SONG, saved}}));
        ASSERT_EQ(set_aside_files(),
                  QStringList{QStringLiteral("saved_songs.json.unreadable-20250607-080910")});
        EXPECT_EQ(read_file(temp.filePath(set_aside_files().first())), content);
    }

    // A folder in its place is never moved, and nothing is written.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_FALSE(record_saved_song(file, SONG, song(QStringLiteral("b.mp3")), NOW));
    EXPECT_TRUE(QFileInfo(file).isDir());
}

// A record that would pass the size limit, which its reader refuses, loses its oldest songs
// instead of becoming unreadable.
TEST_F(SavedSongsFile, TheOldestSongsGoWhereTheRecordWouldPassItsLimit) {
    SavedSongs songs;
    const QString long_title(4000, QLatin1Char('t'));
    // The titles alone pass the limit, as there are 200 more of them than it could hold at 4000
    // bytes each.
    const int count = int(MAX_SAVED_SONGS_FILE_BYTES / 4000) + 200;
    for (int i = 0; i < count; ++i) {
        // The number is padded to eight digits, 7 giving "00000007-2222-...", so keys sort in the
        // same order as the times below, and the first and last key belong to the oldest and
        // newest song.
        const QString key =
            QStringLiteral("%1-2222-3333-4444-555555555555").arg(i, 8, 10, QChar(u'0'));
        // An empty QTime makes the date start at midnight, so song i is i seconds newer than song
        // 0.
        songs.insert(key, {QStringLiteral("/m/%1.mp3").arg(i),
                           long_title,
                           {},
                           QDateTime(QDate(2020, 1, 1), QTime())
                               .addSecs(i)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                           QStringLiteral("192")});
    }
    const QByteArray bytes = saved_songs_bytes(songs);
    EXPECT_LE(bytes.size(), MAX_SAVED_SONGS_FILE_BYTES);
    const std::optional<SavedSongs> kept = parse_saved_songs(bytes);
    ASSERT_TRUE(kept.has_value());
    EXPECT_LT(kept->size(), count);
    // This bounds the loss from the other side: count - 400 is 200 songs below what the limit
    // would hold if an entry were nothing but its title.
    EXPECT_GT(kept->size(), count - 400);
    EXPECT_TRUE(kept->contains(songs.lastKey()));    // the newest
    EXPECT_FALSE(kept->contains(songs.firstKey()));  // the oldest
}

// Another copy of the program may be recording a song at the same moment: the record is read
// and replaced under a lock that both take, so neither song is lost.
TEST_F(SavedSongsFile, RecordingWaitsForTheLockAnotherCopyHolds) {
    const SavedSong theirs = song(QStringLiteral("theirs.mp3"));
    const SavedSong ours = song(QStringLiteral("ours.mp3"));
    QLockFile other_copy(file + QStringLiteral(".lock"));
    ASSERT_TRUE(other_copy.tryLock(0));
    std::thread recording([&] { record_saved_song(file, SONG, ours, NOW); });
    // The pause gives the thread time to reach the lock. Had it recorded without waiting, the
    // write below would replace its record and SONG would be missing at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(write_file(file, saved_songs_bytes({{OTHER, theirs}})));
    other_copy.unlock();
    // The thread uses ours and file by reference, so it has to end before they go out of scope,
    // and its record has to be complete before the check.
    recording.join();
    EXPECT_EQ(load_saved_songs(file), (SavedSongs{{SONG, ours}, {OTHER, theirs}}));
}

}  // namespace
}  // namespace tk::test
