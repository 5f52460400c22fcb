#include "desktop/desktop_openers.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "desktop/browser_launch.h"
#include "platform/platform.h"

namespace tk {

void open_url_safely(const QString& url) {
    // Every route below runs what it is given (a browser opens file:// addresses, the desktop
    // starts programs), so an address edited into the history file to name a local program
    // must reach none of them: only web addresses go on.
    if (!is_web_address(url.toStdString())) return;
#ifdef _WIN32
    if (launch_with_browser_candidates(url.toStdString())) return;
#endif
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    QDesktopServices::openUrl(parsed);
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
