/*
 * Checks how the program picks its folders for logs, data, resources and saved music from
 * environment variables and from the folder layout around it. The choosing functions take the
 * system as a flag and the folders as arguments, so the Windows rules can be tested on any host.
 * The tests work on real temporary folders, because the choice depends on whether a folder can be
 * made there. resource_path takes no folder argument and reads the process-wide default_dir, which
 * the tests using it replace and then restore.
 */
#include "storage/app_folders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "tests/support/scoped_env.h"

namespace tk::test {
namespace {

const QString NAME = QStringLiteral("TUNEKITE MP3 DOWNLOADER");

// Paths are relative because each case runs under its own temporary folder, whose name is known
// only at run time.
struct FolderCase {
    const char* name;
    const char* local;     // LOCALAPPDATA: nullptr unset, else a folder under the temp folder
    const char* roaming;   // APPDATA, likewise
    const char* blocked;   // a file created at this path (relative to temp) before the choice
    const char* log_dir;   // expected, relative to temp; "" for the application folder
    const char* data_dir;  // expected, relative to temp
};

// The log prefers LOCALAPPDATA and the data prefers APPDATA, each falling back to the other
// variable when its own is unset or empty. A blocked folder does not lead to the other variable:
// with local/ blocked the log goes to the application folder although roaming/ is usable.
TEST(AppFolders, WindowsRulesPickTheVariablesInOppositeOrder) {
    const FolderCase cases[] = {
        {"both set", "local", "roaming", nullptr,
         "local/"
         "TUNEKITE MP3 DOWNLOADER",
         "roaming/TUNEKITE MP3 DOWNLOADER"},
        {"only APPDATA", nullptr, "roaming", nullptr, "roaming/TUNEKITE MP3 DOWNLOADER",
         "roaming/TUNEKITE MP3 DOWNLOADER"},
        {"only LOCALAPPDATA", "local", nullptr, nullptr, "local/TUNEKITE MP3 DOWNLOADER",
         "local/TUNEKITE MP3 DOWNLOADER"},
        {"empty counts as unset", "", "roaming", nullptr, "roaming/TUNEKITE MP3 DOWNLOADER",
         "roaming/TUNEKITE MP3 DOWNLOADER"},
        {"both unset", nullptr, nullptr, nullptr, "", "home/TUNEKITE MP3 DOWNLOADER"},
        {"both empty", "", "", nullptr, "", "home/TUNEKITE MP3 DOWNLOADER"},
        {"a file blocks the log folder", "local", "roaming", "local/TUNEKITE MP3 DOWNLOADER", "",
         "roaming/TUNEKITE MP3 DOWNLOADER"},
        {"a file blocks the data folder", "local", "roaming", "roaming/TUNEKITE MP3 DOWNLOADER",
         "local/TUNEKITE MP3 DOWNLOADER", "app"},
        {"a file blocks a parent folder", nullptr, "roaming/sub", "roaming", "", "app"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        const QString root = temp.path() + u'/';
        // Keeps nullptr and "" apart from real paths, so that "" reaches the environment as an
        // empty value and is not turned into the temporary folder itself.
        const auto under = [&](const char* relative) {
            return relative == nullptr || *relative == '\0' ? QByteArray(relative)
                                                            : (root + relative).toUtf8();
        };
        QDir().mkpath(root + "home");
        if (c.blocked != nullptr) {
            // Only the parent is made as a folder; the last part becomes a plain file, so a folder
            // can be created neither at that path nor below it.
            QDir().mkpath(QFileInfo(root + c.blocked).path());
            QFile blocker(root + c.blocked);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        ScopedEnv env;
        const QByteArray local = under(c.local);
        const QByteArray roaming = under(c.roaming);
        // The test on c.local is needed because constData() of a null QByteArray points to an
        // empty string, which would set the variable to empty where the case wants it unset.
        env.set("LOCALAPPDATA", c.local ? local.constData() : nullptr);
        env.set("APPDATA", c.roaming ? roaming.constData() : nullptr);
        const QString app = root + "app";  // not made yet: the data fallback makes it

        const QString log_dir = choose_early_log_dir(true, system_env, app);
        const QString data_dir = choose_app_data_dir(true, system_env, root + "home", app);

        EXPECT_EQ(log_dir, *c.log_dir ? root + c.log_dir : app);
        EXPECT_EQ(data_dir, root + c.data_dir);
        EXPECT_TRUE(QFileInfo(data_dir).isDir());
        // An empty log_dir stands for the application folder, which does not exist when the log
        // folder is chosen, so its existence is checked only for the other results.
        if (*c.log_dir) {
            EXPECT_TRUE(QFileInfo(log_dir).isDir());
        }
    }
}

TEST(AppFolders, OtherSystemsLogBesideTheProgramAndKeepDataInTheHomeFolder) {
    QTemporaryDir temp;
    ScopedEnv env;
    // A usable folder is offered on purpose: the flag false must make the code ignore it, and the
    // check on NAME below shows that nothing was created there.
    env.set("LOCALAPPDATA", qPrintable(temp.path()));
    const QString app = temp.path() + "/app";
    QDir().mkpath(app);

    EXPECT_EQ(choose_early_log_dir(false, system_env, app), app);
    EXPECT_FALSE(QFileInfo::exists(temp.path() + u'/' + NAME));
    const QString data = choose_app_data_dir(false, system_env, temp.path(), app);
    EXPECT_EQ(data, temp.path() + "/.tunekite_mp3_downloader");
    EXPECT_TRUE(QFileInfo(data).isDir());
}

TEST(AppFolders, ResourcesAreReadFromTheApplicationFolder) {
    const QString saved = default_dir;
    default_dir = QStringLiteral("/opt/tunekite");
    EXPECT_EQ(resource_path(QStringLiteral("icon.ico")), "/opt/tunekite/icon.ico");
    default_dir = saved;
}

TEST(AppFolders, AnInstalledCopySavesIntoTheMusicFolderAndReadsItsSharedResources) {
    QTemporaryDir temp;
    const QString portable = temp.path() + "/portable";
    const QString prefix = temp.path() + "/usr";
    const QString music = temp.path() + "/home/Music";
    QDir().mkpath(portable);
    QDir().mkpath(prefix + "/bin");
    QDir().mkpath(prefix + "/share/tunekite");
    QFile(prefix + "/share/tunekite/icon.ico").open(QIODevice::WriteOnly);

    // A copy in a folder of its own behaves as it always did.
    EXPECT_EQ(choose_resource_dir(portable), QString());
    // Without a share/tunekite folder beside it the copy counts as portable: it saves next to
    // itself, and the music folder must not appear as a side effect.
    EXPECT_EQ(choose_default_save_dir(portable, music), portable);
    EXPECT_FALSE(QFileInfo::exists(music));

    EXPECT_EQ(choose_resource_dir(prefix + "/bin"), prefix + "/share/tunekite");
    // From usr/bin the shared folder is found at usr/share/tunekite, so saving moves to the music
    // folder, which is created together with its missing parent.
    EXPECT_EQ(choose_default_save_dir(prefix + "/bin", music), music);
    EXPECT_TRUE(QFileInfo(music).isDir());

    const QString saved = default_dir;
    default_dir = prefix + "/bin";
    EXPECT_EQ(resource_path(QStringLiteral("icon.ico")), prefix + "/share/tunekite/icon.ico");
    default_dir = saved;
}

}  // namespace
}  // namespace tk::test
