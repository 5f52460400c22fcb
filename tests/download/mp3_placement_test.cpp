// The finished MP3 takes its final name: the next free number, never replacing what is there.
#include "download/mp3_placement.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "download/media_error.h"

namespace tk::test {
namespace {

constexpr NameLimits LINUX{NameUnit::Utf8Bytes, 255, 0};

class Mp3Placement : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QTemporaryDir folder;
};

TEST_F(Mp3Placement, TakesTheNextFreeNumberAndNeverTouchesWhatIsThere) {
    write(QStringLiteral("Song.mp3"), "the user's own file");
    // A link whose target does not exist yet is taken too: writing through it would create a
    // file wherever it points.
    ASSERT_TRUE(
        QFile::link(path(QStringLiteral("elsewhere.mp3")), path(QStringLiteral("Song (2).mp3"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Song (3).mp3")));
    write(QStringLiteral(".new"), "the new song");

    const QString placed =
        place_mp3(path(QStringLiteral(".new")), folder.path(), QStringLiteral("Song"), nullptr);

    EXPECT_EQ(placed, path(QStringLiteral("Song (4).mp3")));
    EXPECT_EQ(read(QStringLiteral("Song (4).mp3")), "the new song");
    EXPECT_EQ(read(QStringLiteral("Song.mp3")), "the user's own file");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("elsewhere.mp3"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Song (2).mp3"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".new"))));
}

// A name that fits keeps every character; only the one that needs a " (N)" it has no room for
// is cut, and then as the stem was: the title gives way, a short artist stays whole.
TEST_F(Mp3Placement, CutsANameOnlyWhenItsNumberWouldNotFit) {
    const QString title(246, QLatin1Char('a'));
    const QString stem = title + QStringLiteral("_Band");  // 251 bytes, 255 with ".mp3"
    for (const char* name : {"first", "second", "third"}) {
        write(QString::fromLatin1(name), name);
    }

    QStringList placed;
    for (const char* name : {"first", "second", "third"}) {
        placed << QFileInfo(place_mp3(path(QString::fromLatin1(name)), folder.path(), stem, nullptr,
                                      LINUX))
                      .fileName();
    }

    EXPECT_EQ(placed, QStringList({stem + QStringLiteral(".mp3"),
                                   title.left(242) + QStringLiteral("_Band (2).mp3"),
                                   title.left(242) + QStringLiteral("_Band (3).mp3")}));
    EXPECT_EQ(read(placed.at(0)), "first");
    EXPECT_EQ(read(placed.at(2)), "third");
    // A short name takes its number as it is.
    EXPECT_EQ(numbered_file_name(QStringLiteral("Song_Band"), 12, folder.path(),
                                 QStringLiteral(".mp3"), LINUX),
              QStringLiteral("Song_Band (12).mp3"));
}

TEST_F(Mp3Placement, SaysWhyWhenTheFileCannotBeMoved) {
    QString error;
    try {
        place_mp3(path(QStringLiteral(".gone")), folder.path(), QStringLiteral("Song"), nullptr);
    } catch (const MediaError& e) {
        error = e.message();
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not save ") +
                                 QDir::toNativeSeparators(path(QStringLiteral("Song.mp3")))))
        << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Song.mp3"))));
}

}  // namespace
}  // namespace tk::test
