/*
 * Tests the download history from its bytes on disk up to the object that keeps it for a running
 * program. The lower tests fix the file layout, what a load accepts and how entries are added; the
 * later ones cover merging with another process and the locking around it. One rule runs through
 * the file: a save must not destroy entries that the program could not read, so an unusable file
 * is renamed aside before a new one is written. Loading reports a state that the caller hands to
 * the next save, which returns the new state. Time is passed in as NOW, so stamps and set-aside
 * names are predictable.
 */
#include "storage/history_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "storage/history_keeper.h"
#include "tests/support/fifo.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"

namespace tk::test {
namespace {

// A fatal assertion leaves only the function it stands in, so after a failed write the calling
// test still goes on. It also requires the function to return void.
void write_all(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(write_file(path, bytes));
}

DownloadHistoryEntry entry(const char* title, const char* artist, const char* url,
                           const char* at = "2024-01-02 03:04:05") {
    return {QString::fromUtf8(title), QString::fromUtf8(artist), QString::fromUtf8(url),
            QString::fromUtf8(at)};
}

// The file layout written by hand, one entry of four member values.
QByteArray entry_block(const char* title, const char* artist, const char* url, const char* at,
                       bool last) {
    return QByteArray("  {\n    \"title\": \"") + title + "\",\n    \"artist\": \"" + artist +
           "\",\n    \"url\": \"" + url + "\",\n    \"downloaded_at\": \"" + at + "\"\n  }" +
           (last ? "\n" : ",\n");
}

// Titles count up from t0, so a test can tell which entries were kept and in what order.
QByteArray objects(int count) {
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) json += ",";
        json += "{\"title\":\"t" + QByteArray::number(i) + "\",\"artist\":\"a\",\"url\":\"u\"," +
                "\"downloaded_at\":\"d\"}";
    }
    return json + "]";
}

// Appears as "2025-06-07 08:09:10" in entries and as "20250607-080910" in the names of set-aside
// files.
const QDateTime NOW(QDate(2025, 6, 7), QTime(8, 9, 10));

// Gives each test an empty temporary folder and a path in it. The history file itself is not
// created, so a test that writes nothing starts with a missing file.
class HistoryFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        file = temp.path() + QStringLiteral("/download_history.json");
    }

    // The listing comes back in QDir's default order, by name, which lets tests compare it with a
    // fixed list.
    QStringList set_aside_files() const {
        // Every kind of entry: a FIFO, a folder or a link may have been set aside too.
        return QDir(temp.path())
            .entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries | QDir::System);
    }

    QTemporaryDir temp;
    QString file;
};

TEST(HistoryFileLayout, MatchesTheDocumentedLayoutByteForByte) {
    // An empty history is the two brackets with no line break between them, and no form of the
    // file ends with a newline.
    EXPECT_EQ(history_file_bytes({}), "[]");
    EXPECT_EQ(history_file_bytes({entry("Suno_Track", "Suno_AI", "")}),
              "[\n" + entry_block("Suno_Track", "Suno_AI", "", "2024-01-02 03:04:05", true) + "]");
    EXPECT_EQ(history_file_bytes({entry("A", "B", "u1", "x"), entry("C", "D", "u2", "y")}),
              "[\n" + entry_block("A", "B", "u1", "x", false) +
                  entry_block("C", "D", "u2", "y", true) + "]");
}

TEST(HistoryFileLayout, EscapesOnlyQuoteBackslashAndControlCharacters) {
    const QString title = QString::fromUtf8("q\"b\\s/\x01\x1b\x7f\b\t\n\f\r\x1f end");
    const QString artist = QString::fromUtf8("Ünïcödé 曲 🎵");
    const QByteArray bytes = history_file_bytes({{title, artist, QString(), QString()}});
    EXPECT_EQ(bytes, "[\n" +
                         entry_block("q\\\"b\\\\s/\\u0001\\u001b\x7f\\b\\t\\n\\f\\r\\u001f end",
                                     "Ünïcödé 曲 🎵", "", "", true) +
                         "]");
    // Reading the bytes back must give the same text, or entries would change a little with each
    // load and save.
    const std::optional<DownloadHistory> back = parse_history_file(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1);
    EXPECT_EQ(back->at(0).title, title);
    EXPECT_EQ(back->at(0).artist, artist);
}

struct LoadCase {
    const char* name;
    QByteArray content;
    DownloadHistory expected;
};

// Loading tidies each entry: texts are trimmed, a non-breaking space included, and an empty title
// or artist gets its default. Elements that are not objects are dropped, but an empty object
// counts as an entry made of defaults. The tidied list is what the following save writes, so
// expected serves for both checks.
TEST_F(HistoryFile, LoadsEachKindOfFileAndWritesTheUsablePartBack) {
    const LoadCase cases[] = {
        {"empty array", "[]", {}},
        {"white space around", " \r\n[ ]\t\n", {}},
        {"one entry",
         "[{\"title\":\"T\",\"artist\":\"A\",\"url\":\"U\",\"downloaded_at\":\"D\"}]",
         {entry("T", "A", "U", "D")}},
        {"mixed elements are skipped",
         "[1, \"s\", null, true, [], {\"title\":\" T \",\"artist\":\" \",\"url\":\" u \","
         "\"downloaded_at\":\"\\u00a0d\"}, {}]",
         {entry("T", "Suno_AI", "u", "d"), entry("Suno_Track", "Suno_AI", "", "")}},
        {"extra members go, order is fixed",
         "[{\"extra\":[1],\"downloaded_at\":\"D\",\"url\":\"U\",\"artist\":\"A\",\"title\":\"T\"}]",
         {entry("T", "A", "U", "D")}},
        {"values of other types become text",
         "[{\"title\":12,\"artist\":true,\"url\":null,\"downloaded_at\":[1,\"x\"]}]",
         {entry("12", "true", "", "[1,\"x\"]")}},
        {"escapes are read",
         "[{\"title\":\"a\\\"b\\u00fc\\/\"}]",
         {entry("a\"bü/", "Suno_AI", "", "")}},
        // Qt's parser alone would drop a U+FEFF that opens a string, as if it were a
        // byte-order mark, and the entry would change on every load.
        {"a U+FEFF that opens a text is kept",
         "[{\"title\":\"\xEF\xBB\xBFT\",\"artist\":\"\xEF\xBB\xBF\",\"url\":\"\\ufeffu\"}]",
         {{QStringLiteral("\uFEFFT"), QStringLiteral("\uFEFF"), QStringLiteral("\uFEFFu"),
           QString()}}},
        // UTF-8 cannot hold half a surrogate pair: kept as it was, it would change on save.
        {"an unpaired surrogate escape becomes U+FFFD, a pair is kept",
         "[{\"title\":\"a\\udddd\\ud83c\\udfb5\\ud83c\",\"artist\":\"\\ud83c\"}]",
         {entry("a\xEF\xBF\xBD\xF0\x9F\x8E\xB5\xEF\xBF\xBD", "\xEF\xBF\xBD", "", "")}},
        {"duplicates are kept",
         "[{\"title\":\"T\"},{\"title\":\"T\"}]",
         {entry("T", "Suno_AI", "", ""), entry("T", "Suno_AI", "", "")}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(file, c.content);
        const DownloadHistory loaded = load_download_history(file);
        EXPECT_EQ(loaded, c.expected);
        EXPECT_EQ(read_file(file), c.content) << "loading must not change the file";

        save_download_history(file, loaded, NOW);
        EXPECT_EQ(read_file(file), history_file_bytes(c.expected));
        // These files parse as arrays, so even those with skipped elements count as usable and are
        // replaced in place with no copy kept.
        EXPECT_TRUE(set_aside_files().isEmpty());
    }
}

TEST_F(HistoryFile, KeepsTheFirstHundredUsableEntries) {
    // mid(1) drops the opening bracket of the generated array so that two unusable numbers can
    // stand in front. They must not use up places in the limit: the hundred kept are t0 to t99,
    // not t0 to t97.
    write_all(file, "[1,2," + objects(150).mid(1));
    const DownloadHistory loaded = load_download_history(file);
    ASSERT_EQ(loaded.size(), 100);
    EXPECT_EQ(loaded.first().title, "t0");
    EXPECT_EQ(loaded.last().title, "t99");

    save_download_history(file, loaded, NOW);
    EXPECT_EQ(load_download_history(file), loaded);
    EXPECT_EQ(read_file(file).count("\"title\""), 100);
}

// One fault anywhere makes the whole file unusable; entries before the fault are not rescued into
// the list. The original bytes survive in the set-aside file instead.
TEST_F(HistoryFile, AnUnusableFileGivesAnEmptyHistoryAndIsSetAsideBeforeTheSave) {
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"object root", "{\"title\":\"T\"}"},
        {"byte-order mark", "\xEF\xBB\xBF[]"},
        {"trailing data", "[] []"},
        {"not JSON", "[{\"title\":\"T\",}]"},
        {"raw tab inside a string", "[{\"title\":\"a\tb\"}]"},
        {"unknown escape", "[{\"title\":\"\\x\"}]"},
        {"number without fraction digits", "[{\"title\":1.}]"},
        {"NaN", "[{\"title\":NaN}]"},
        {"nesting too deep", QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"invalid UTF-8", "[{\"title\":\"\xC3\x28\"}]"},
        {"string root", "\"text\""},
        {"empty file", ""},
        // Valid JSON, but no history file grows this large.
        {"over the size limit", "[" + QByteArray(MAX_HISTORY_FILE_BYTES, ' ') + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, since a copy left by the case before would add a
        // second name to the list and force a numbered suffix on the new one.
        QDir(temp.path()).removeRecursively();
        QDir().mkpath(temp.path());
        write_all(file, c.content);
        EXPECT_TRUE(load_download_history(file).isEmpty());

        // No state from the load is passed here, so the save has to find out by itself that the
        // file in its place is unusable.
        save_download_history(file, {entry("New", "Artist", "url")}, NOW);
        EXPECT_EQ(read_file(file), history_file_bytes({entry("New", "Artist", "url")}));
        ASSERT_EQ(set_aside_files(),
                  QStringList{QStringLiteral("download_history.json.unreadable-20250607-080910")});
        EXPECT_EQ(read_file(temp.path() + u'/' + set_aside_files().first()), c.content);
    }
}

TEST_F(HistoryFile, SetAsideNeverOverwritesAnEarlierCopy) {
    // Both rounds use the same NOW and so want the same name. The second finds it taken and adds
    // "-1"; the root object {} is valid JSON but not a history, which is why it is set aside.
    for (int run = 0; run < 2; ++run) {
        write_all(file, "{}");
        save_download_history(file, {}, NOW);
    }
    EXPECT_EQ(set_aside_files(),
              QStringList({"download_history.json.unreadable-20250607-080910",
                           "download_history.json.unreadable-20250607-080910-1"}));
    EXPECT_EQ(read_file(file), "[]");
}

// What a user's two-entry file looks like, and ways it can be there yet fail to read.
const DownloadHistory TWO = {entry("First", "A", "https://suno.com/song/1"),
                             entry("Second", "B", "https://suno.com/song/2")};

// make expects the path to be free, so callers clear it first, with remove_any or by emptying the
// folder.
struct UnreadableCase {
    const char* name;
    std::function<void(const QString& path)> make;  // puts something unreadable at `path`
};

std::vector<UnreadableCase> unreadable_cases() {
    std::vector<UnreadableCase> cases = {
        {"a FIFO", [](const QString& path) { ASSERT_TRUE(make_fifo(path)); }},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"the same entries, past the size limit",
         [](const QString& path) {
             // The entries are valid and trailing spaces are allowed in JSON, so only the size
             // makes this file unusable.
             write_all(path, history_file_bytes(TWO) + QByteArray(MAX_HISTORY_FILE_BYTES, ' '));
         }},
        {"a link to nowhere",
         [](const QString& path) { ASSERT_TRUE(QFile::link(path + ".gone", path)); }},
    };
    // Permissions stop everyone but root; the other cases stand in for a lock under root.
    if (geteuid() != 0) {
        // The content is a good history that the owner may write but not read. Root ignores
        // permission bits and would read it, hence the check on the user id above.
        cases.push_back({"no read permission", [](const QString& path) {
                             write_all(path, history_file_bytes(TWO));
                             QFile::setPermissions(path, QFileDevice::WriteOwner);
                         }});
    }
    return cases;
}

void remove_any(const QString& path) {
    // isDir() follows links, so a link to a folder needs the second test: removeRecursively()
    // would empty the folder it points to, whereas QFile::remove() deletes just the link.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

TEST_F(HistoryFile, OnlyARegularFileWithinTheLimitIsReadAndReadingNeverBlocks) {
    for (const UnreadableCase& c : unreadable_cases()) {
        SCOPED_TRACE(c.name);
        remove_any(file);
        c.make(file);
        // Opening a FIFO for reading normally waits until someone opens it for writing, which
        // would hang the test. The watchdog ends such a wait and reports that it had to, which
        // counts as a failure here.
        FifoWatchdog watchdog(file);
        const LoadedHistory loaded = read_download_history(file);
        EXPECT_FALSE(watchdog.had_to_release()) << "reading waited for a writer";
        // A link to nowhere must also give Unusable and not Missing: something stands at the path,
        // and a save has to treat it as such.
        EXPECT_EQ(loaded.state, HistoryFileState::Unusable);
        EXPECT_TRUE(loaded.entries.isEmpty());
    }
    remove_any(file);
    EXPECT_EQ(read_download_history(file).state, HistoryFileState::Missing);
    write_all(file, history_file_bytes(TWO));
    EXPECT_EQ(read_download_history(file).state, HistoryFileState::Loaded);
    EXPECT_EQ(read_download_history(file).entries, TWO);
    // A link to a usable file is the user's choice of place and reads as that file.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere.json");
    ASSERT_TRUE(QFile::rename(file, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, file));
    EXPECT_EQ(read_download_history(file).entries, TWO);
}

// The file was there at start but could not be read (a scanner's lock, a permission); by the
// save it reads well. Its entries never reached the list, so the save must not replace them.
TEST_F(HistoryFile, AFileThatFailedToLoadIsSetAsideEvenWhenItReadsWellAtTheSave) {
    for (const UnreadableCase& c : unreadable_cases()) {
        SCOPED_TRACE(c.name);
        QDir(temp.path()).removeRecursively();
        QDir().mkpath(temp.path());
        c.make(file);
        // The list and its state travel together from here to the save. The state is the save's
        // only hint that the good file it finds holds entries the list never had.
        LoadedHistory loaded;
        {
            // The inner block ends the watchdog before the path is given a new file below.
            FifoWatchdog watchdog(file);
            loaded = read_download_history(file);
            ASSERT_FALSE(watchdog.had_to_release());
        }
        ASSERT_EQ(loaded.state, HistoryFileState::Unusable);

        remove_any(file);
        write_all(file, history_file_bytes(TWO));
        add_download_history(loaded.entries, "New", "C", "https://suno.com/song/3", NOW);
        // The result is the state for the next save: the file on disk now holds what the list
        // holds, so it is Loaded although Unusable was passed in.
        EXPECT_EQ(save_download_history(file, loaded.entries, loaded.state, NOW),
                  HistoryFileState::Loaded);

        EXPECT_EQ(read_file(file), history_file_bytes(loaded.entries));
        ASSERT_EQ(set_aside_files().size(), 1);
        // The two entries the list never saw must be found unchanged in the copy, since the new
        // file holds only the download just added.
        EXPECT_EQ(read_file(temp.path() + u'/' + set_aside_files().first()),
                  history_file_bytes(TWO));
    }
}

TEST_F(HistoryFile, AFileThatFailedToLoadAndIsGoneByTheSaveIsSimplyWritten) {
    ASSERT_TRUE(make_fifo(file));
    const LoadedHistory loaded = read_download_history(file);
    ASSERT_EQ(loaded.state, HistoryFileState::Unusable);
    QFile::remove(file);
    // Unusable asks for the file to be set aside, but with nothing at the path there is nothing to
    // move, and that must not make the save fail.
    EXPECT_EQ(save_download_history(file, TWO, loaded.state, NOW), HistoryFileState::Loaded);
    EXPECT_EQ(read_file(file), history_file_bytes(TWO));
    EXPECT_TRUE(set_aside_files().isEmpty());
    // Written once, the file is the program's own again: the next save replaces it in place.
    EXPECT_EQ(save_download_history(file, {}, HistoryFileState::Loaded, NOW),
              HistoryFileState::Loaded);
    EXPECT_EQ(read_file(file), "[]");
    EXPECT_TRUE(set_aside_files().isEmpty());
}

TEST_F(HistoryFile, SettingAsideNeverMovesAFolderNorGoesThroughALink) {
    // A folder at the file's place stays, with what it holds, and nothing is written.
    ASSERT_TRUE(QDir().mkpath(file));
    write_all(file + QStringLiteral("/inside"), "keep");
    // Loaded is passed although a folder is in the way, so the save has to look at what is really
    // there. It gives up and returns Unusable, and the list stays unsaved.
    EXPECT_EQ(save_download_history(file, TWO, HistoryFileState::Loaded, NOW),
              HistoryFileState::Unusable);
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_EQ(read_file(file + QStringLiteral("/inside")), "keep");
    EXPECT_TRUE(set_aside_files().isEmpty());
    QDir(file).removeRecursively();

    // A link to a damaged file or to a folder: the link itself goes aside, its target stays
    // where it is, untouched, and a fresh file takes the link's place.
    const QString outside = temp.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/folder")));
    write_all(outside + QStringLiteral("/damaged.json"), "[{\"title\":");
    for (const char* target : {"damaged.json", "folder"}) {
        SCOPED_TRACE(target);
        // Removes the links set aside in the round before, so that exactly one is found below.
        // Removing a link leaves its target alone, which the checks after the loop depend on.
        for (const QString& aside : set_aside_files()) QFile::remove(temp.path() + u'/' + aside);
        QFile::remove(file);
        ASSERT_TRUE(QFile::link(outside + u'/' + QLatin1String(target), file));

        EXPECT_EQ(save_download_history(file, TWO, HistoryFileState::Loaded, NOW),
                  HistoryFileState::Loaded);
        // Writing through the link would have changed the file outside; the path must now hold a
        // regular file of its own.
        EXPECT_FALSE(QFileInfo(file).isSymLink());
        EXPECT_EQ(read_file(file), history_file_bytes(TWO));
        const QStringList aside = set_aside_files();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(QFileInfo(temp.path() + u'/' + aside.first()).symLinkTarget(),
                  outside + u'/' + QLatin1String(target));
    }
    EXPECT_EQ(read_file(outside + QStringLiteral("/damaged.json")), "[{\"title\":");
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/folder")).isDir());
    // The full listing shows that nothing was added to or taken from the link targets' folder.
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"damaged.json", "folder"}));
}

TEST_F(HistoryFile, MissingFileGivesAnEmptyHistoryAndTheFirstSaveWritesBrackets) {
    EXPECT_TRUE(load_download_history(file).isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    save_download_history(file, {}, NOW);
    EXPECT_EQ(read_file(file), "[]");
    EXPECT_TRUE(set_aside_files().isEmpty());
}

// Needs a file system small enough to fill, so the test is skipped where none can be mounted. The
// old history is saved while there is still room, and the disk is filled before the second save.
TEST(HistoryFileFullDisk, AFailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const QString file = disk.path() + QStringLiteral("/download_history.json");
    const DownloadHistory old = {entry("Old", "Artist", "u")};
    save_download_history(file, old, NOW);
    ASSERT_EQ(read_file(file), history_file_bytes(old));

    disk.fill();
    DownloadHistory bigger = old;
    // The list grows from one entry to 51, so its file needs more room than the old one took.
    for (int i = 0; i < 50; ++i) add_download_history(bigger, QString::number(i), "A", "u", NOW);
    save_download_history(file, bigger, NOW);

    EXPECT_EQ(read_file(file), history_file_bytes(old));
    // "filler" comes from fill(). Any other name here would be a half-written temporary file that
    // the failed save left behind.
    EXPECT_EQ(disk.entries(), QStringList({"download_history.json", "filler"}));
}

// A new entry goes to the front whatever its time, so Song stands first although it is stamped
// with the year 999. That year is padded to four digits, 0999, as the fixed-width stamp requires.
TEST(AddDownloadHistory, StampsTrimsAndFillsDefaults) {
    DownloadHistory history;
    add_download_history(history, QString(), QStringLiteral(" \t"), QStringLiteral(" u "), NOW);
    add_download_history(history, QStringLiteral(" Song "), QStringLiteral("Me"), QString(),
                         QDateTime(QDate(999, 1, 2), QTime(23, 0, 1)));
    EXPECT_EQ(history,
              DownloadHistory({entry("Song", "Me", "", "0999-01-02 23:00:01"),
                               entry("Suno_Track", "Suno_AI", "u", "2025-06-07 08:09:10")}));
}

// An entry counts as a duplicate when title, artist and address all match exactly; the time is not
// compared. All earlier matches are removed before the new entry goes in front, so adding "4" to
// ten entries leaves ten. A full list without a match would reach 101 and loses its last entry.
TEST(AddDownloadHistory, RemovesExactDuplicatesOnlyAndKeepsAHundred) {
    const auto numbered = [](int count) {
        DownloadHistory history;
        for (int i = 0; i < count; ++i) {
            history.append(entry(QByteArray::number(i).constData(), "A", "u", "old"));
        }
        return history;
    };
    struct {
        const char* name;
        DownloadHistory before;
        const char* title;
        const char* artist;
        const char* url;
        qsizetype size_after;
        qsizetype matching_after;
    } cases[] = {
        {"same as the fifth entry", numbered(10), "4", "A", "u", 10, 1},
        {"different address", numbered(10), "4", "A", "other", 11, 1},
        {"letter case differs", {entry("Song", "A", "u")}, "song", "A", "u", 2, 1},
        {"several identical",
         {entry("S", "A", "u"), entry("x", "A", "u"), entry("S", "A", "u")},
         "S",
         "A",
         "u",
         2,
         1},
        {"full list, no match", numbered(100), "new", "A", "u", 100, 1},
        {"full list, match", numbered(100), "99", "A", "u", 100, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadHistory history = c.before;
        add_download_history(history, c.title, c.artist, c.url, NOW);
        EXPECT_EQ(history.size(), c.size_after);
        EXPECT_EQ(history.first(), entry(c.title, c.artist, c.url, "2025-06-07 08:09:10"));
        EXPECT_EQ(std::count_if(history.begin(), history.end(),
                                [&](const DownloadHistoryEntry& e) {
                                    return e.title == c.title && e.artist == c.artist &&
                                           e.url == c.url;
                                }),
                  c.matching_after);
        // Everything else keeps its order behind the new entry.
        DownloadHistory rest = c.before;
        rest.removeIf([&](const DownloadHistoryEntry& e) {
            return e.title == c.title && e.artist == c.artist && e.url == c.url;
        });
        // At most 99 old entries fit behind the new one, so the expected remainder is cut to that
        // length.
        EXPECT_EQ(history.mid(1), rest.mid(0, 99));
    }
}

// A merge compares three lists: ours, the file as this process last saw it, and the file as it is
// now. What ours has beyond last_seen is our own addition; the file decides about the rest. With
// {a, b} last seen, ours {mine1, a, b} and an emptied file, only mine1 is left. When both sides
// saved the same track, the later time wins.
TEST(MergeDownloadHistory, KeepsWhatAnotherProcessAddedAndOrdersByTime) {
    const DownloadHistoryEntry a = entry("A", "x", "u/a", "2025-01-01 10:00:00");
    const DownloadHistoryEntry b = entry("B", "x", "u/b", "2025-01-01 09:00:00");
    // Takes the entry by value and returns a restamped copy, so a and b keep their own times for
    // the other cases.
    const auto at = [](DownloadHistoryEntry e, const char* time) {
        e.downloaded_at = QString::fromUtf8(time);
        return e;
    };
    const DownloadHistoryEntry mine1 = entry("Mine", "me", "u/m1", "2025-02-01 12:00:00");
    const DownloadHistoryEntry mine2 = entry("Mine2", "me", "u/m2", "2025-02-01 12:00:30");
    const DownloadHistoryEntry theirs1 = entry("Theirs", "cli", "u/t1", "2025-02-01 11:59:00");
    const DownloadHistoryEntry theirs2 = entry("Theirs2", "cli", "u/t2", "2025-02-01 12:00:10");
    const DownloadHistory seen = {a, b};
    struct {
        const char* name;
        DownloadHistory ours;
        DownloadHistory last_seen;
        std::optional<DownloadHistory> on_disk;
        DownloadHistory expected;
    } cases[] = {
        {"nobody else wrote", {mine1, a, b}, seen, seen, {mine1, a, b}},
        {"only the other process added",
         seen,
         seen,
         DownloadHistory{theirs1, a, b},
         {theirs1, a, b}},
        {"both added: newest first across both",
         {mine2, mine1, a, b},
         seen,
         DownloadHistory{theirs2, theirs1, a, b},
         {mine2, theirs2, mine1, theirs1, a, b}},
        {"the same track: the later save stands for both",
         {at(a, "2025-02-01 12:00:00"), b},
         seen,
         DownloadHistory{at(a, "2025-02-01 12:05:00"), b},
         {at(a, "2025-02-01 12:05:00"), b}},
        {"the same track saved here later",
         {at(b, "2025-02-01 12:05:00"), a},
         seen,
         DownloadHistory{at(b, "2025-02-01 12:00:00"), a},
         {at(b, "2025-02-01 12:05:00"), a}},
        {"the other process's duplicate removal stays",
         seen,
         seen,
         DownloadHistory{at(b, "2025-02-02 00:00:00"), a},
         {at(b, "2025-02-02 00:00:00"), a}},
        {"no file or an unusable one: ours", {mine1, a, b}, seen, std::nullopt, {mine1, a, b}},
        {"a file emptied elsewhere: our additions stay",
         {mine1, a, b},
         seen,
         DownloadHistory{},
         {mine1}},
        {"identical entries, nothing new",
         {b, a, b, a},
         {b, a, b, a},
         {{b, a, b, a}},
         {b, a, b, a}},
        {"identical entries apart", {a, b, a}, {a, b, a}, {{a, b, a}}, {a, b, a}},
        {"identical entries beside another's addition",
         {b, a, b},
         {b, a, b},
         {{theirs1, b, a, b}},
         {theirs1, b, a, b}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Times place additions but do not re-sort what is already there: b, a, b, a comes back
        // unchanged although a is the newer of the two, and repeated entries are not collapsed.
        EXPECT_EQ(merge_download_history(c.ours, c.last_seen, c.on_disk), c.expected);
    }

    // A hundred at most, the oldest falling off.
    DownloadHistory hundred;
    for (int i = 0; i < 100; ++i)
        hundred.append(entry(QByteArray::number(i).constData(), "a", "u"));
    // Both lists start from the same hundred, gain one entry in front and lose "99" at the end.
    // Together they hold 101 different entries: the two additions and "0" to "98". The merge
    // therefore drops "98", and mine1 at 12:00:00 comes before theirs1 at 11:59:00.
    DownloadHistory ours = hundred;
    ours.prepend(mine1);
    ours.resize(100);
    DownloadHistory on_disk = hundred;
    on_disk.prepend(theirs1);
    on_disk.resize(100);
    const DownloadHistory merged = merge_download_history(ours, hundred, on_disk);
    EXPECT_EQ(merged.size(), 100);
    EXPECT_EQ(merged.mid(0, 3), DownloadHistory({mine1, theirs1, hundred.first()}));
}

TEST_F(HistoryFile, SavingMergesWhatAnotherProcessWroteMeanwhile) {
    const DownloadHistoryEntry old = entry("Old", "x", "u/o", "2025-01-01 00:00:00");
    save_download_history(file, {old}, NOW);
    DownloadHistory window = load_download_history(file);
    // The copy is the list as last seen on disk. It must be taken before anything is added, or the
    // merge could not tell this process's own additions from entries that were removed elsewhere.
    DownloadHistory window_seen = window;

    // Another process records and saves the same way.
    DownloadHistory other = load_download_history(file);
    DownloadHistory other_seen = other;
    add_download_history(other, "Other", "y", "u/x", NOW);
    ASSERT_EQ(save_merged_download_history(file, other, other_seen, HistoryFileState::Loaded, NOW),
              HistoryFileState::Loaded);

    // The window's list still lacks "Other" at this point. Its entry is stamped one second later,
    // which puts it in front after the merge.
    add_download_history(window, "Window", "z", "u/w", NOW.addSecs(1));
    ASSERT_EQ(save_merged_download_history(file, window, window_seen, HistoryFileState::Loaded,
                                           NOW.addSecs(1)),
              HistoryFileState::Loaded);
    const DownloadHistory expected = {entry("Window", "z", "u/w", "2025-06-07 08:09:11"),
                                      entry("Other", "y", "u/x", "2025-06-07 08:09:10"), old};
    // The save updates both lists it is given: ours takes in the other process's entry, and
    // last_seen moves on to what was just written, ready for the next merge.
    EXPECT_EQ(window, expected);
    EXPECT_EQ(window_seen, expected);
    EXPECT_EQ(read_file(file), history_file_bytes(expected));
    // The lock file exists only during a save, so none may be left afterwards.
    EXPECT_FALSE(QFileInfo::exists(file + ".lock"));

    // Saving again with nothing new elsewhere changes nothing.
    ASSERT_EQ(save_merged_download_history(file, window, window_seen, HistoryFileState::Loaded,
                                           NOW.addSecs(2)),
              HistoryFileState::Loaded);
    // Saving a second time must not add "Other" again or change the order.
    EXPECT_EQ(read_file(file), history_file_bytes(expected));
}

TEST_F(HistoryFile, TheMergeKeepsOurListBesideAFileThatCannotBeRead) {
    write_all(file, "{ not a history");
    DownloadHistory ours = {entry("Mine", "me", "u")};
    DownloadHistory seen;
    // The state says Loaded, so the damage is noticed only when the save reads the file again.
    // Nothing can be merged from it: our list is written alone and the damaged file goes aside.
    EXPECT_EQ(save_merged_download_history(file, ours, seen, HistoryFileState::Loaded, NOW),
              HistoryFileState::Loaded);
    EXPECT_EQ(read_file(file), history_file_bytes({entry("Mine", "me", "u")}));
    EXPECT_EQ(set_aside_files().size(), 1);
}

// Unreadable when the window loaded it, replaced meanwhile by another copy of the program that
// set it aside and recorded a download: that download is kept, and the file is set aside again
// as any file that failed to load is.
TEST_F(HistoryFile, AFileThatFailedToLoadAndReadsNowIsTakenInAndSetAside) {
    // Our entry is older than theirs, 08:00 against 08:05, so theirs must come first in the merged
    // list.
    DownloadHistory ours = {entry("Mine", "me", "u/m", "2025-06-07 08:00:00")};
    DownloadHistory seen;
    const DownloadHistory theirs = {entry("Theirs", "cli", "u/t", "2025-06-07 08:05:00")};
    write_all(file, history_file_bytes(theirs));
    // Unusable does two things here: the entries that can be read now are merged into ours, and
    // the file is still set aside as it stood before the merged list is written.
    EXPECT_EQ(save_merged_download_history(file, ours, seen, HistoryFileState::Unusable, NOW),
              HistoryFileState::Loaded);
    const DownloadHistory both = {theirs.first(),
                                  entry("Mine", "me", "u/m", "2025-06-07 08:00:00")};
    EXPECT_EQ(ours, both);
    EXPECT_EQ(read_file(file), history_file_bytes(both));
    ASSERT_EQ(set_aside_files().size(), 1);
    EXPECT_EQ(read_file(temp.path() + u'/' + set_aside_files().first()),
              history_file_bytes(theirs));
}

// The window and the command line keep the history through the keeper: read at start, saved at
// the close with nothing recorded meanwhile, the file is written back as it was, identical
// entries (which the load keeps) included.
TEST_F(HistoryFile, AKeeperLoadedAndSavedWithNothingInBetweenWritesTheSameList) {
    const DownloadHistoryEntry a = entry("A", "x", "u/a");
    const DownloadHistoryEntry b = entry("B", "x", "u/b");
    // Three of the lists hold repeated entries, which a merge that matched entries one to many
    // could drop or double.
    const DownloadHistory cases[] = {{b, a, b, a}, {a, b, a}, {a, a}, TWO};
    for (const DownloadHistory& list : cases) {
        SCOPED_TRACE(list.size());
        write_all(file, history_file_bytes(list));
        HistoryKeeper keeper(file);
        EXPECT_EQ(keeper.entries(), list);
        // The keeper's list does not change in this save, and the call returns false.
        EXPECT_FALSE(keeper.save(NOW));
        EXPECT_EQ(keeper.entries(), list);
        EXPECT_EQ(read_file(file), history_file_bytes(list));
    }
}

// Another copy of the program that holds the lock may be replacing the file; the keeper's first
// read waits for it, as every later read does, and sees the new file.
TEST_F(HistoryFile, AKeepersFirstReadWaitsForTheLockAnotherCopyHolds) {
    write_all(file, history_file_bytes(TWO));
    QLockFile other_copy(file + ".lock");
    ASSERT_TRUE(other_copy.tryLock(0));
    // The optional allows the keeper to be built inside the other thread, where its constructor is
    // expected to block, while this thread goes on.
    std::optional<HistoryKeeper> keeper;
    std::thread start([&] { keeper.emplace(file); });
    // Gives the other thread time to reach the lock. A constructor that did not wait would read
    // TWO during this pause and fail the last check. The pause is far shorter than the 30 seconds
    // after which QLockFile by default treats a lock as stale.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const DownloadHistory replaced = {entry("Recorded meanwhile", "cli", "u/r")};
    write_all(file, history_file_bytes(replaced));
    // The lock is released only after the new content is written. Joining before the keeper is
    // used makes the object built in the other thread visible here.
    other_copy.unlock();
    start.join();
    ASSERT_TRUE(keeper.has_value());
    EXPECT_EQ(keeper->entries(), replaced);
}

// An open window takes in what another copy saved: merged as a save merges, without writing; a
// missing or unusable file changes nothing. Once a file unusable at start has been taken in
// whole, the next save has nothing to set aside.
TEST_F(HistoryFile, AKeeperTakesInWhatAnotherCopySavedAndNothingFromAnUnusableFile) {
    // The file is unusable when the keeper starts, so the keeper begins empty and remembers that
    // state. The last check of this test depends on it.
    write_all(file, "[{");
    HistoryKeeper keeper(file);
    ASSERT_TRUE(keeper.entries().isEmpty());
    EXPECT_FALSE(keeper.take_in());

    const DownloadHistoryEntry theirs = entry("Theirs", "cli", "u/t", "2026-01-01 00:00:01");
    write_all(file, history_file_bytes({theirs}));
    // The return value tells whether the list changed: true here, and false for the same content
    // just below.
    EXPECT_TRUE(keeper.take_in());
    EXPECT_EQ(keeper.entries(), DownloadHistory{theirs});
    EXPECT_FALSE(keeper.take_in());  // nothing new

    for (const QByteArray& unusable : {QByteArray("not json"), QByteArray()}) {
        // The empty value stands for a missing file, not for an empty one, so this round removes
        // the file.
        if (unusable.isEmpty()) {
            ASSERT_TRUE(QFile::remove(file));
        } else {
            write_all(file, unusable);
        }
        EXPECT_FALSE(keeper.take_in());
        EXPECT_EQ(keeper.entries(), DownloadHistory{theirs});
    }

    write_all(file, history_file_bytes({theirs}));
    ASSERT_FALSE(keeper.take_in());
    // add() also saves, since the file is checked right after it without a separate call to
    // save().
    keeper.add(QStringLiteral("Ours"), QStringLiteral("me"), QStringLiteral("u/o"), NOW);
    EXPECT_EQ(load_download_history(file).size(), 2);
    // The start state alone would have made this save put the file aside. Taking in the whole
    // readable file earlier cleared that, so the save replaces it in place.
    EXPECT_TRUE(set_aside_files().isEmpty()) << set_aside_files().join(',').toStdString();
}

}  // namespace
}  // namespace tk::test
