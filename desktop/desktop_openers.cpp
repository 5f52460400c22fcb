#include "desktop/desktop_openers.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "platform/platform.h"

#ifdef _WIN32
#include "desktop/browser_launch.h"
#endif

namespace tk {

void open_url_safely(const QString& url) {
    if (url.isEmpty()) return;
#ifdef _WIN32
    if (launch_with_browser_candidates(url.toStdString())) return;
#endif
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void open_folder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
#ifdef __APPLE__
    const std::string opener = "open";
#else
    // Unused on Windows, where the shell's default action opens the path.
    const std::string opener = "xdg-open";
#endif
    open_path_in_shell(QDir::toNativeSeparators(absolute).toStdString(), opener);
}

}  // namespace tk
