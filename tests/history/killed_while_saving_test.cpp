// The program killed (SIGKILL, no chance to tidy up) at random moments while it saves the
// settings, the history and an export: every file must still hold one whole version, the old
// or the new, and read as such.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "storage/history_store.h"
#include "tests/history/saving_versions.h"
#include "tests/support/file_bytes.h"

namespace tk::test {
namespace {

QByteArray settings_bytes(const SavedVersion& version) {
    return version.folder.toUtf8() + '\n' + version.quality.toUtf8();
}

// The version whose text the workbook's sheet holds, or -1 when the workbook is damaged.
int workbook_version(const QString& path) {
    QProcess test;
    test.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), path});
    if (!test.waitForFinished(30000) || test.exitCode() != 0) return -1;
    QProcess sheet;
    sheet.start(QStringLiteral("unzip"),
                {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")});
    if (!sheet.waitForFinished(30000) || sheet.exitCode() != 0) return -1;
    const QByteArray xml = sheet.readAllStandardOutput();
    if (!xml.endsWith("</worksheet>")) return -1;
    return xml.contains(SAVED_VERSIONS[1].marker) ? 1 : 0;
}

TEST(KilledWhileSaving, EveryFileIsAlwaysTheOldOrTheNewVersion) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QDir folder(temp.path());
    auto* random = QRandomGenerator::global();
    int kills = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess probe;
        probe.start(QStringLiteral(SAVING_PROBE), {temp.path()});
        ASSERT_TRUE(probe.waitForStarted(10000));
        // Killed before it is ready, while it writes the first versions, in some rounds.
        if (round % 5 != 0) {
            ASSERT_TRUE(probe.waitForReadyRead(20000)) << probe.readAllStandardError().data();
        }
        QThread::msleep(random->bounded(1, 60));
        probe.kill();
        ASSERT_TRUE(probe.waitForFinished(10000));
        ++kills;

        const QString settings = folder.filePath(QStringLiteral("download_config.txt"));
        if (QFile::exists(settings)) {
            const QByteArray bytes = read_file(settings);
            EXPECT_TRUE(bytes == settings_bytes(SAVED_VERSIONS[0]) ||
                        bytes == settings_bytes(SAVED_VERSIONS[1]))
                << bytes.toStdString();
        }
        const QString history = folder.filePath(QStringLiteral("download_history.json"));
        if (QFile::exists(history)) {
            const std::optional<DownloadHistory> parsed = parse_history_file(read_file(history));
            ASSERT_TRUE(parsed.has_value()) << read_file(history).toStdString();
            EXPECT_TRUE(*parsed == SAVED_VERSIONS[0].history ||
                        *parsed == SAVED_VERSIONS[1].history);
        }
        const QString workbook = folder.filePath(QStringLiteral("export.xlsx"));
        if (QFile::exists(workbook)) {
            EXPECT_NE(workbook_version(workbook), -1);
        }
        // Nothing was ever set aside: no save saw a damaged history file.
        EXPECT_TRUE(folder.entryList({QStringLiteral("*.unreadable-*")}).isEmpty());
    }
    // Once both versions were written, each file must be there.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("download_history.json"))));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("export.xlsx"))));
    EXPECT_EQ(kills, 20);
}

}  // namespace
}  // namespace tk::test
