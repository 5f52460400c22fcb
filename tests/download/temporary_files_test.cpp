// What a killed copy of the program leaves in a save folder, and what the next download there
// removes: only this program's own temporary files, only old ones, and never one a running
// copy still holds.
#include "download/temporary_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace tk::test {
namespace {

class AbandonedTemporaryFiles : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    // A file last changed `age_seconds` ago.
    QString make(const QString& name, qint64 age_seconds) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Written out first, or the write at close would make it new again.
        EXPECT_TRUE(file.write("bytes") == 5 && file.flush());
        EXPECT_TRUE(file.setFileTime(now.addSecs(-age_seconds), QFileDevice::FileModificationTime));
        return file.fileName();
    }

    // Made the way a download makes it, with QTemporaryFile's own random part.
    QString make_like_a_download(const char* pattern, qint64 age_seconds) const {
        QTemporaryFile file(path(QString::fromLatin1(pattern)));
        file.setAutoRemove(false);
        EXPECT_TRUE(file.open());
        return make(QFileInfo(file.fileName()).fileName(), age_seconds);
    }

    QStringList entries() const {
        QStringList names =
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QTemporaryDir folder;
    QDateTime now = QDateTime::currentDateTimeUtc();
};

constexpr qint64 DAY = ABANDONED_AFTER_SECONDS;

TEST_F(AbandonedTemporaryFiles, OnlyOldUnlockedFilesOfOurOwnGo) {
    const QString part = make_like_a_download(".tunekite-XXXXXX.part", DAY + 60);
    const QString cover = make_like_a_download(".tunekite-XXXXXX.cover", 3 * DAY);
    const QString mp3 = make(QStringLiteral(".tunekite-0123456789abcdef.mp3"), DAY + 60);
    const QStringList kept = {
        // a download running now, or one that still might
        QFileInfo(make_like_a_download(".tunekite-XXXXXX.part", 60)).fileName(),
        QFileInfo(make(QStringLiteral(".tunekite-fedcba9876543210.mp3"), DAY - 60)).fileName(),
        // not ours
        QFileInfo(make(QStringLiteral("Song.mp3"), 3 * DAY)).fileName(),
        QFileInfo(make(QStringLiteral(".tunekite-notes.txt"), 3 * DAY)).fileName(),
        QFileInfo(make(QStringLiteral(".tunekite-abc.part"), 3 * DAY)).fileName(),
        QFileInfo(make(QStringLiteral(".tunekite-0123456789ABCDEF.mp3"), 3 * DAY)).fileName(),
        QFileInfo(make(QStringLiteral("x.tunekite-abcdef.part"), 3 * DAY)).fileName(),
    };
    // A folder or a link with our name is not a file we made.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".tunekite-folder.part")));
    const QString target = make(QStringLiteral("target.mp3"), 3 * DAY);
    ASSERT_TRUE(QFile::link(target, path(QStringLiteral(".tunekite-linked.part"))));

    QStringList removed = remove_abandoned_temporary_files(folder.path(), now);

    removed.sort();
    QStringList expected = {part, cover, mp3};
    expected.sort();
    EXPECT_EQ(removed, expected);
    QStringList left = kept;
    left << QStringLiteral(".tunekite-folder.part") << QStringLiteral(".tunekite-linked.part")
         << QStringLiteral("target.mp3");
    left.sort();
    EXPECT_EQ(entries(), left);
}

// A running download's files are locked from the moment it notes them, so another copy leaves
// them alone however old they are; once the download lets go, they count as abandoned.
TEST_F(AbandonedTemporaryFiles, AFileARunningDownloadHoldsStays) {
    const QString part = make_like_a_download(".tunekite-XXXXXX.part", 3 * DAY);
    const QString mp3 = make(QStringLiteral(".tunekite-0123456789abcdef.mp3"), 3 * DAY);
    {
        TemporaryFiles running;
        ASSERT_TRUE(running.add(part));
        ASSERT_TRUE(running.add(mp3));
        EXPECT_TRUE(remove_abandoned_temporary_files(folder.path(), now).isEmpty());

        // Placed, the MP3 is no longer a temporary file of the download.
        EXPECT_TRUE(running.place(mp3, [] {}));
        EXPECT_EQ(remove_abandoned_temporary_files(folder.path(), now), QStringList{mp3});
        EXPECT_TRUE(QFileInfo::exists(part));
    }
    EXPECT_EQ(remove_abandoned_temporary_files(folder.path(), now), QStringList{part});
    EXPECT_TRUE(entries().isEmpty());
}

TEST(OwnTemporaryName, IsTheNameADownloadGivesItsFiles) {
    for (const char* name :
         {".tunekite-aB3xYz.part", ".tunekite-000000.cover", ".tunekite-0123456789abcdef.mp3"}) {
        EXPECT_TRUE(is_own_temporary_name(QString::fromLatin1(name))) << name;
    }
    for (const char* name :
         {"tunekite-aB3xYz.part", ".tunekite-aB3xYz.part.mp3", ".tunekite-aB3xY.part",
          ".tunekite-aB3-Yz.part", ".tunekite-0123456789abcdef.part",
          ".tunekite-0123456789abcde.mp3", ".tunekite-aB3xYz.mp3", "Night Drive_Neon Echo.mp3",
          ".tunekite-aB3xYz.part\n"}) {
        EXPECT_FALSE(is_own_temporary_name(QString::fromLatin1(name))) << name;
    }
}

}  // namespace
}  // namespace tk::test
