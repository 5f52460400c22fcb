#include "storage/history_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/storage/full_disk.h"
#include "tests/support/file_bytes.h"

namespace tk::test {
namespace {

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

QByteArray objects(int count) {
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) json += ",";
        json += "{\"title\":\"t" + QByteArray::number(i) + "\",\"artist\":\"a\",\"url\":\"u\"," +
                "\"downloaded_at\":\"d\"}";
    }
    return json + "]";
}

const QDateTime NOW(QDate(2025, 6, 7), QTime(8, 9, 10));

class HistoryFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        file = temp.path() + QStringLiteral("/download_history.json");
    }

    QStringList set_aside_files() const {
        return QDir(temp.path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    }

    QTemporaryDir temp;
    QString file;
};

TEST(HistoryFileLayout, MatchesTheDocumentedLayoutByteForByte) {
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
        EXPECT_TRUE(set_aside_files().isEmpty());
    }
}

TEST_F(HistoryFile, KeepsTheFirstHundredUsableEntries) {
    write_all(file, "[1,2," + objects(150).mid(1));
    const DownloadHistory loaded = load_download_history(file);
    ASSERT_EQ(loaded.size(), 100);
    EXPECT_EQ(loaded.first().title, "t0");
    EXPECT_EQ(loaded.last().title, "t99");

    save_download_history(file, loaded, NOW);
    EXPECT_EQ(load_download_history(file), loaded);
    EXPECT_EQ(read_file(file).count("\"title\""), 100);
}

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(temp.path()).removeRecursively();
        QDir().mkpath(temp.path());
        write_all(file, c.content);
        EXPECT_TRUE(load_download_history(file).isEmpty());

        save_download_history(file, {entry("New", "Artist", "url")}, NOW);
        EXPECT_EQ(read_file(file), history_file_bytes({entry("New", "Artist", "url")}));
        ASSERT_EQ(set_aside_files(),
                  QStringList{QStringLiteral("download_history.json.unreadable-20250607-080910")});
        EXPECT_EQ(read_file(temp.path() + u'/' + set_aside_files().first()), c.content);
    }
}

TEST_F(HistoryFile, SetAsideNeverOverwritesAnEarlierCopy) {
    for (int run = 0; run < 2; ++run) {
        write_all(file, "{}");
        save_download_history(file, {}, NOW);
    }
    EXPECT_EQ(set_aside_files(),
              QStringList({"download_history.json.unreadable-20250607-080910",
                           "download_history.json.unreadable-20250607-080910-1"}));
    EXPECT_EQ(read_file(file), "[]");
}

TEST_F(HistoryFile, MissingFileGivesAnEmptyHistoryAndTheFirstSaveWritesBrackets) {
    EXPECT_TRUE(load_download_history(file).isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    save_download_history(file, {}, NOW);
    EXPECT_EQ(read_file(file), "[]");
    EXPECT_TRUE(set_aside_files().isEmpty());
}

TEST(HistoryFileFullDisk, AFailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const QString file = disk.path() + QStringLiteral("/download_history.json");
    const DownloadHistory old = {entry("Old", "Artist", "u")};
    save_download_history(file, old, NOW);
    ASSERT_EQ(read_file(file), history_file_bytes(old));

    disk.fill();
    DownloadHistory bigger = old;
    for (int i = 0; i < 50; ++i) add_download_history(bigger, QString::number(i), "A", "u", NOW);
    save_download_history(file, bigger, NOW);

    EXPECT_EQ(read_file(file), history_file_bytes(old));
    EXPECT_EQ(disk.entries(), QStringList({"download_history.json", "filler"}));
}

TEST(AddDownloadHistory, StampsTrimsAndFillsDefaults) {
    DownloadHistory history;
    add_download_history(history, QString(), QStringLiteral(" \t"), QStringLiteral(" u "), NOW);
    add_download_history(history, QStringLiteral(" Song "), QStringLiteral("Me"), QString(),
                         QDateTime(QDate(999, 1, 2), QTime(23, 0, 1)));
    EXPECT_EQ(history,
              DownloadHistory({entry("Song", "Me", "", "0999-01-02 23:00:01"),
                               entry("Suno_Track", "Suno_AI", "u", "2025-06-07 08:09:10")}));
}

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
        EXPECT_EQ(history.mid(1), rest.mid(0, 99));
    }
}

}  // namespace
}  // namespace tk::test
