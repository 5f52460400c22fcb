/*
 * Routes http and https addresses passed to QDesktopServices::openUrl to the open slot, found by
 * name, until the destructor removes both handlers.
 */
#include "tests/support/page_catcher.h"

#include <QDesktopServices>

namespace tk::test {

PageCatcher::PageCatcher() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
}

PageCatcher::~PageCatcher() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

}  // namespace tk::test
