// Not a test: saves the settings, the history and an export over and over, alternating between
// two versions of each, until it is killed. The kill test ends it at random moments.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "history/xlsx_writer.h"
#include "storage/history_store.h"
#include "storage/settings_file.h"
#include "tests/history/saving_versions.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString settings = folder.filePath(QStringLiteral("download_config.txt"));
    const QString history = folder.filePath(QStringLiteral("download_history.json"));
    const QString workbook = folder.filePath(QStringLiteral("export.xlsx"));
    for (long round = 0;; ++round) {
        const tk::test::SavedVersion& version = tk::test::SAVED_VERSIONS[round % 2];
        tk::save_config(settings, version.folder, version.quality);
        tk::save_download_history(history, version.history);
        try {
            tk::write_history_xlsx(workbook, version.history);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        if (round == 1) {
            // Both versions are on disk once: from here on any moment is a fair one.
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
