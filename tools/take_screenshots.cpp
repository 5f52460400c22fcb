// Renders the main window in both looks, with the sections open and a filled history, to PNG
// files for the README. Run it under a real display server (Xvfb) so fonts render as a user
// sees them: take_screenshots <output folder> [--closed]
// With --closed it renders the window as it starts, sections closed, to window-*-closed.png
// instead: the view that shows the area below the sections.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>

#include "app/collapsible_section.h"
#include "app/main_window.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/support/window_parts.h"

int main(int argc, char** argv) {
    using namespace tk;
    using tk::test::WindowParts;
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const bool closed = argc > 2 && QByteArray(argv[2]) == "--closed";

    QTemporaryDir home;
    APP_DATA_DIR = home.path();
    CONFIG_FILE = home.filePath(QStringLiteral("download_config.txt"));
    DOWNLOAD_HISTORY_FILE = home.filePath(QStringLiteral("download_history.json"));
    default_dir = EARLY_BASE_DIR = QDir::homePath() + QStringLiteral("/Music");

    DownloadHistory history;
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-16 10:42:07"),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const char* tracks[][2] = {{"Night Drive", "Neon Echo"},
                               {"Paper Lanterns", "Mika & The Tides"},
                               {"夜明けのメロディ", "Sora"},
                               {"Rock 'n' Roll Heart", "Dust Road"},
                               {"Lo-fi Rain 🌧", "Suno_AI"}};
    int minutes = 0;
    for (auto it = std::rbegin(tracks); it != std::rend(tracks); ++it) {
        add_download_history(
            history, QString::fromUtf8((*it)[0]), QString::fromUtf8((*it)[1]),
            QStringLiteral("https://suno.com/song/0a1b2c3d-4e5f-6789-abcd-ef012345678%1")
                .arg(minutes),
            now.addSecs(60 * 17 * minutes));
        ++minutes;
    }
    save_download_history(DOWNLOAD_HISTORY_FILE, history);

    MainWindow window;

    WindowParts ui(window);
    ui.url_entry->setText(
        QStringLiteral("https://suno.com/song/0a1b2c3d-4e5f-6789-abcd-ef0123456789"));
    ui.progress_bar->setValue(42);
    ui.status_label->setText(QStringLiteral("Downloading (42%)"));
    ui.settings_section->set_open(!closed);
    ui.history_section->set_open(!closed);
    window.resize(760, closed ? 680 : 860);
    window.show();
    for (bool dark : {false, true}) {
        window.apply_theme(dark);
        QApplication::processEvents();
        const QString name = QStringLiteral("window-%1%2.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                      closed ? QStringLiteral("-closed") : QString());
        window.grab().save(QDir(out).filePath(name));
    }
    return 0;
}
