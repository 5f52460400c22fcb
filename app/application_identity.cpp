/*
 * Passes two UTF-8 constants to Qt as the application's name and its desktop file name.
 */
#include "app/application_identity.h"

#include <QGuiApplication>

#include "resources/app_constants.h"

namespace tk {

void set_application_identity() {
    QGuiApplication::setApplicationName(QString::fromUtf8(APP_TITLE));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(DESKTOP_FILE_NAME));
}

}  // namespace tk
