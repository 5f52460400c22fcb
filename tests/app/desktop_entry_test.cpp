// What a Linux desktop and a distribution read beside the program: the desktop entry, the
// hicolor icons and the manual page, as the build makes them.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <set>

#include "app/application_identity.h"
#include "tests/support/file_bytes.h"

namespace tk::test {
namespace {

QMap<QString, QString> desktop_entry_keys() {
    QMap<QString, QString> keys;
    const QString entry = QString::fromUtf8(read_file(QStringLiteral(TUNEKITE_DESKTOP_ENTRY)));
    for (const QString& line : entry.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// The launcher hands the program the addresses it is given, claims no kind of file or link, and
// names the window's class and app id, so a dock matches the window to it.
TEST(DesktopEntry, PassesAddressesClaimsNoLinksAndNamesTheWindow) {
    const QMap<QString, QString> keys = desktop_entry_keys();
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("tunekite %U"));
    EXPECT_FALSE(keys.contains(QStringLiteral("MimeType")));

    const QString saved_name = QGuiApplication::applicationName();
    const QString saved_desktop_name = QGuiApplication::desktopFileName();
    set_application_identity();
    // On X11 the application name is the window's class; on Wayland the desktop file name is
    // its app id.
    EXPECT_EQ(keys.value(QStringLiteral("StartupWMClass")), QGuiApplication::applicationName());
    EXPECT_EQ(QGuiApplication::applicationName(), QStringLiteral("TUNEKITE MP3 DOWNLOADER v3.1.0"));
    EXPECT_EQ(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
              QFileInfo(QStringLiteral(TUNEKITE_DESKTOP_ENTRY)).fileName());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("tunekite"));
    QGuiApplication::setApplicationName(saved_name);
    QGuiApplication::setDesktopFileName(saved_desktop_name);
}

// Every size icon.ico holds, and 128, which desktops ask for, each a square PNG of its size.
TEST(HicolorIcons, EverySizeTheIcoHoldsAnd128) {
    std::set<int> expected = {128};
    QImageReader ico(QStringLiteral(TUNEKITE_SOURCE_DIR "/resources/icon.ico"), "ico");
    for (int i = 0; i < ico.imageCount(); ++i) {
        ASSERT_TRUE(ico.jumpToImage(i));
        expected.insert(ico.read().width());
    }
    ASSERT_GE(expected.size(), 5u);

    std::set<int> found;
    const QDir hicolor(QStringLiteral(TUNEKITE_HICOLOR_DIR));
    for (const QString& folder : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        SCOPED_TRACE(folder.toStdString());
        const QImage icon(hicolor.filePath(folder + QStringLiteral("/apps/tunekite.png")), "png");
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(folder, QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height()));
        EXPECT_TRUE(icon.hasAlphaChannel());
        found.insert(icon.width());
    }
    EXPECT_EQ(found, expected);
}

// The manual page is dated as the package's files are: SOURCE_DATE_EPOCH, else the last
// commit's time, in UTC.
TEST(ManualPage, IsDatedByTheSourcesMoment) {
    const QString manual = QString::fromUtf8(read_file(QStringLiteral(TUNEKITE_BUILT_MANUAL)));
    static const QRegularExpression heading(
        QStringLiteral("^\\.TH TUNEKITE 1 \"(\\d{4}-\\d{2}-\\d{2})\" \"tunekite 3\\.1\\.0\""));
    const QRegularExpressionMatch match = heading.match(manual);
    ASSERT_TRUE(match.hasMatch()) << manual.left(100).toStdString();

    qint64 epoch = qEnvironmentVariableIntValue("SOURCE_DATE_EPOCH");
    if (epoch == 0) {
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), QStringLiteral(TUNEKITE_SOURCE_DIR), QStringLiteral("log"),
                   QStringLiteral("-1"), QStringLiteral("--format=%ct")});
        if (!git.waitForFinished() || git.exitCode() != 0) {
            GTEST_SKIP() << "the sources have no history here";
        }
        epoch = git.readAllStandardOutput().trimmed().toLongLong();
    }
    EXPECT_EQ(match.captured(1),
              QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace
}  // namespace tk::test
