/*
 * Settings are two lines of text, a download folder and a quality label. load_config takes a
 * fallback folder and returns usable settings even when the file is missing, damaged or not a
 * regular file, while save_config writes its texts exactly as given. Both run against real files,
 * including a FIFO and a full disk. The last two tests put normalize_path through Posix and
 * Windows rules, with the style passed in, so neither depends on the system's own paths.
 */
#include "storage/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "storage/normalize_path.h"
#include "tests/support/fifo.h"
#include "tests/support/file_bytes.h"
#include "tests/support/full_disk.h"

namespace tk::test {
namespace {

// ASSERT_TRUE needs a function that returns void, and its failure leaves only this helper: the
// calling test goes on.
void write_all(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(write_file(path, bytes));
}

const QString LOW = QStringLiteral("Low Quality (128kbps)");
const QString MID = QStringLiteral("Standard Quality (192kbps)");
const QString HIGH = QStringLiteral("High Quality (320kbps)");

struct SettingsCase {
    const char* name;
    const char* content;  // nullptr: no file; "{dir}" / "{file}" stand for real paths
    const char* folder;   // "{dir}" or "{app}"
    QString quality;
};

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        app = temp.path() + QStringLiteral("/app");
        dir = temp.path() + QStringLiteral("/music folder");
        QDir().mkpath(app);
        QDir().mkpath(dir + QStringLiteral("/sub"));
        write_all(temp.path() + QStringLiteral("/a file"), "x");
        config = temp.path() + QStringLiteral("/download_config.txt");
    }

    // The temporary folder's name is known only at run time, so the tables hold placeholders and
    // this puts the real paths in as UTF-8.
    QByteArray expand(const char* text) const {
        return QByteArray(text)
            .replace("{dir}", dir.toUtf8())
            .replace("{file}", (temp.path() + QStringLiteral("/a file")).toUtf8())
            .replace("{app}", app.toUtf8());
    }

    QTemporaryDir temp;
    QString app, dir, config;
};

TEST_F(SettingsFile, LoadsEachKindOfFileAndWritesItBackCleanly) {
    const SettingsCase cases[] = {
        {"missing file", nullptr, "{app}", MID},
        {"empty file", "", "{app}", MID},
        {"both lines", "{dir}\nHigh Quality (320kbps)", "{dir}", HIGH},
        {"only line 1", "{dir}", "{dir}", MID},
        {"line 1 with final break", "{dir}\n", "{dir}", MID},
        {"byte-order mark hides line 1", "\xEF\xBB\xBF{dir}\n320", "{app}", HIGH},
        {"CR alone", "{dir}\r320", "{dir}", HIGH},
        {"CR LF", "{dir}\r\n320\r\n", "{dir}", HIGH},
        {"invalid byte anywhere", "{dir}\n3\xFF", "{app}", MID},
        {"sequence cut off at the end", "{dir}\n320\xE2\x82", "{app}", MID},
        {"encoded surrogate", "{dir}\n\xED\xA0\x80", "{app}", MID},
        {"third line ignored", "{dir}\n192\n320", "{dir}", MID},
        {"128 wins over 320", "{dir}\n128 320", "{dir}", LOW},
        {"unknown quality", "{dir}\nbest", "{dir}", MID},
        {"empty line 2", "{dir}\n\n", "{dir}", MID},
        {"spaces around the folder", " \t{dir}\xE3\x80\x80 \n 128 ", "{dir}", LOW},
        {"unit separator is trimmed", "\x1f{dir}\x1f\n320", "{dir}", HIGH},
        {"redundant path parts", "{dir}//./sub/..\n320", "{dir}", HIGH},
        {"a file in place of the folder", "{file}\n320", "{app}", HIGH},
        {"folder that does not exist", "{dir}/gone\n320", "{app}", HIGH},
        {"empty line 1", "\n320", "{app}", HIGH},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(config);
        // No file and an empty file are separate cases: nullptr writes nothing, while "" creates a
        // file of no bytes.
        if (c.content != nullptr) write_all(config, expand(c.content));

        const LoadedConfig loaded = load_config(config, app);
        EXPECT_EQ(loaded.folder, QString::fromUtf8(expand(c.folder)));
        EXPECT_EQ(loaded.quality_label, c.quality);

        // The write at start-up stores what was loaded: two lines, no final line break.
        save_config(config, loaded.folder, loaded.quality_label);
        // The file now holds the loaded values, not its old text: "{dir}//./sub/.." and "320" have
        // become the plain folder and "High Quality (320kbps)".
        EXPECT_EQ(read_file(config), expand(c.folder) + '\n' + c.quality.toUtf8());
    }
}

// Each start saves the settings it has just read: a file that already holds them is not replaced
// (a replacement waits for the disk), and any other content still is.
TEST_F(SettingsFile, ASaveOfWhatTheFileHoldsLeavesTheFileInPlace) {
    // Writing into the existing file would keep its inode number, while a new file moved over the
    // name brings its own, so a changed number means a replacement.
    const auto inode = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(config.toLocal8Bit().constData(), &info), 0);
        return info.st_ino;
    };
    // The match is by bytes, not by meaning: with a final line break or CR LF the file loads as
    // the same settings, yet it is replaced.
    const struct {
        const char* name;
        const char* content;
        QString quality;  // saved with {dir}
        bool replaced;
    } cases[] = {
        {"the same two lines", "{dir}\nHigh Quality (320kbps)", HIGH, false},
        {"another quality", "{dir}\nHigh Quality (320kbps)", LOW, true},
        {"the same lines with a final line break", "{dir}\nHigh Quality (320kbps)\n", HIGH, true},
        {"the same lines, broken by CR LF", "{dir}\r\nHigh Quality (320kbps)", HIGH, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(config);
        write_all(config, expand(c.content));
        const auto before = inode();
        save_config(config, dir, c.quality);
        EXPECT_EQ(read_file(config), dir.toUtf8() + '\n' + c.quality.toUtf8());
        EXPECT_EQ(inode() != before, c.replaced);
    }
}

TEST_F(SettingsFile, EveryLineBreakSeparatesTheTwoLines) {
    const char* breaks[] = {"\n",   "\r\n", "\r",       "\x0b",         "\x0c",        "\x1c",
                            "\x1d", "\x1e", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    for (const char* line_break : breaks) {
        SCOPED_TRACE(QByteArray(line_break).toHex().toStdString());
        // CR LF must count as one break. Taken as two, it would put an empty line after the
        // folder, "320" would become the ignored third line, and the quality would be MID.
        write_all(config, dir.toUtf8() + line_break + "320" + line_break);
        const LoadedConfig loaded = load_config(config, app);
        EXPECT_EQ(loaded.folder, dir);
        EXPECT_EQ(loaded.quality_label, HIGH);
    }
}

TEST_F(SettingsFile, WritesTextsUnchangedEvenWhenEmpty) {
    save_config(config, QString(), MID);
    EXPECT_EQ(read_file(config), "\n" + MID.toUtf8());
    EXPECT_EQ(load_config(config, app).folder, app);

    // Saving neither trims nor normalizes, and it accepts a label outside the known three. That
    // clean-up happens on loading.
    save_config(config, QStringLiteral(" Müsik/ "), QStringLiteral("custom"));
    EXPECT_EQ(read_file(config), QByteArray(" M\xC3\xBCsik/ \ncustom"));
}

TEST_F(SettingsFile, ADirectoryInPlaceOfTheFileGivesDefaultsAndSurvivesTheWrite) {
    QDir().mkpath(config);
    const LoadedConfig loaded = load_config(config, app);
    EXPECT_EQ(loaded.folder, app);
    EXPECT_EQ(loaded.quality_label, MID);
    save_config(config, dir, HIGH);
    EXPECT_TRUE(QFileInfo(config).isDir());
}

TEST_F(SettingsFile, NothingButARegularFileWithinTheLimitIsRead) {
    // A FIFO would make a plain open wait for a writer, and the window never appear.
    ASSERT_TRUE(make_fifo(config));
    {
        // The watchdog has to be in place before the load that might block, and the inner block
        // ends it before the FIFO is removed.
        FifoWatchdog watchdog(config);
        const LoadedConfig loaded = load_config(config, app);
        EXPECT_FALSE(watchdog.had_to_release()) << "reading waited for a writer";
        EXPECT_EQ(loaded.folder, app);
        EXPECT_EQ(loaded.quality_label, MID);
    }
    QFile::remove(config);

    // Two good lines padded past the limit: not read at all, whatever they say.
    const QByteArray good = dir.toUtf8() + "\n320";
    write_all(config, good + QByteArray(MAX_SETTINGS_FILE_BYTES - good.size(), ' '));
    EXPECT_EQ(load_config(config, app).quality_label, HIGH) << "a file at the limit is read";
    write_all(config, good + QByteArray(MAX_SETTINGS_FILE_BYTES - good.size() + 1, ' '));
    const LoadedConfig loaded = load_config(config, app);
    EXPECT_EQ(loaded.folder, app);
    EXPECT_EQ(loaded.quality_label, MID);
}

TEST(SettingsFileFullDisk, AFailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile) {
    FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const QString config = disk.path() + QStringLiteral("/download_config.txt");
    save_config(config, QStringLiteral("/old/folder"), MID);
    ASSERT_EQ(read_file(config), "/old/folder\n" + MID.toUtf8());

    disk.fill();
    save_config(config, QStringLiteral("/new/folder"), HIGH);

    EXPECT_EQ(read_file(config), "/old/folder\n" + MID.toUtf8());
    // The list is exact, so a temporary file left behind by the failed write would show up here.
    EXPECT_EQ(disk.entries(), QStringList({"download_config.txt", "filler"}));
}

struct PathCase {
    const char* input;
    const char* expected;
};

TEST(NormalizePath, PosixStyle) {
    // ".." removes the part before it. At the root there is nothing to remove and it vanishes, so
    // "/../a/../../b" gives "/b", but a relative path has to keep it, so "../a/../../b" gives
    // "../../b". When no part is left the result is ".", and a backslash is an ordinary character.
    const PathCase cases[] = {
        {"/home/me/Music", "/home/me/Music"},
        {"/home//me///Music/", "/home/me/Music"},
        {"/home/./me/.", "/home/me"},
        {"/home/me/../you", "/home/you"},
        {"/..", "/"},
        {"/../a/../../b", "/b"},
        {"/", "/"},
        {"a/b/../..", "."},
        {"../a/../../b", "../../b"},
        {"./music", "music"},
        {"", "."},
        {"C:\\kept\\as\\is", "C:\\kept\\as\\is"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(normalize_path(QString::fromUtf8(c.input), PathStyle::Posix),
                  QString::fromUtf8(c.expected))
            << c.input;
    }
}

TEST(NormalizePath, WindowsStyle) {
    // Server and share together act as the root, so ".." cannot climb above them. "C:" without a
    // backslash is no root: in "C:a\..\..\b" the first ".." removes "a" and the second has to
    // stay, which gives "C:..\b". A final separator is dropped except where it is the root itself,
    // as in "C:\".
    const PathCase cases[] = {
        {"C:/Users//me/Music/.", "C:\\Users\\me\\Music"},
        {"C:\\Users\\me\\..\\you\\", "C:\\Users\\you"},
        {"C:\\..\\x", "C:\\x"},
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:", "C:"},
        {"C:a\\..\\..\\b", "C:..\\b"},
        {"\\\\server\\share\\a\\..\\..\\b", "\\\\server\\share\\b"},
        {"//server/share/music/", "\\\\server\\share\\music"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"//server/share/music/..", "\\\\server\\share"},
        {"\\Music\\..", "\\"},
        {"..\\a", "..\\a"},
        {"a/./b", "a\\b"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(normalize_path(QString::fromUtf8(c.input), PathStyle::Windows),
                  QString::fromUtf8(c.expected))
            << c.input;
    }
}

}  // namespace
}  // namespace tk::test
