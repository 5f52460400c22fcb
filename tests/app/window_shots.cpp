// Not a test itself: opens the main window as a user meets it, with a filled history, both sections
// open and DOWNLOAD holding the keyboard focus, and saves it in each look to
// <output folder>/<prefix>-light.png and -dark.png. It prints the sizes the window opened with,
// on one line, for the test that runs it under a given screen and scale factor:
//   size=760x680 minimum=760x580 room=1280x900
// Usage: window_shots <output folder> <prefix>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "app/main_window.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/support/app_home.h"
#include "tests/support/window_parts.h"

namespace {

QString text_of(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tk;
    using tk::test::WindowParts;
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_shots <output folder> <prefix>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString prefix = QString::fromLocal8Bit(argv[2]);

    tk::test::AppHome home;
    DownloadHistory history;
    const QDateTime first = QDateTime::fromString(QStringLiteral("2026-12-18 00:28:41"),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const char* tracks[][2] = {{"Night Drive", "Neon Echo"},
                               {"Paper Lanterns", "Mika & The Tides"},
                               {"夜明けのメロディ", "Sora"},
                               {"Rock 'n' Roll Heart (Extended Live Version)", "Dust Road"},
                               {"Lo-fi Rain 🌧", "Suno_AI"}};
    int n = 0;
    for (const auto& track : tracks) {
        add_download_history(history, QString::fromUtf8(track[0]), QString::fromUtf8(track[1]),
                             QStringLiteral("https://suno.com/song/%1").arg(n),
                             first.addSecs(-60 * 17 * n));
        ++n;
    }
    save_download_history(DOWNLOAD_HISTORY_FILE, history);

    MainWindow window;
    std::printf("size=%s minimum=%s room=%s\n", qPrintable(text_of(window.size())),
                qPrintable(text_of(window.minimumSize())),
                qPrintable(text_of(window.screen()->availableSize())));
    std::fflush(stdout);

    WindowParts ui(window);
    ui.url_entry->setText(
        QStringLiteral("https://suno.com/song/0a1b2c3d-4e5f-6789-abcd-ef0123456789"));
    ui.progress_bar->setValue(42);
    ui.status_label->setText(QStringLiteral("Downloading (42%)"));
    ui.settings_section->set_open(true);
    ui.history_section->set_open(true);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    ui.download_button->setFocus(Qt::TabFocusReason);
    for (const bool dark : {false, true}) {
        window.apply_theme(dark);
        QApplication::processEvents();
        const QString name =
            prefix + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        if (!window.grab().save(out.filePath(name))) return 1;
    }
    return 0;
}
