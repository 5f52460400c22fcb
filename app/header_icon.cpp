/*
 * Gets the icon images for the window and its header, trying one source after another until one
 * gives a usable image.
 */
#include "app/header_icon.h"

#include <QGuiApplication>
#include <QIcon>

#include "resources/embedded_icon.h"
#include "storage/app_folders.h"

namespace tk {

QIcon product_icon() {
    const QIcon shared = QGuiApplication::windowIcon();
    return shared.isNull() ? QIcon(resource_path(QStringLiteral("icon.ico"))) : shared;
}

QPixmap load_header_icon_pixmap(const QIcon& icon) {
    for (const char* name : {"app_icon_header.png", "app_icon_large.png", "app_icon.png"}) {
        // A file that is missing or cannot be decoded gives a null pixmap, not an error, so the
        // loop just tries the next name.
        const QPixmap pixmap(resource_path(QString::fromLatin1(name)));
        if (!pixmap.isNull()) return pixmap;
    }
    const QPixmap from_icon = icon.pixmap(72, 72);
    if (!from_icon.isNull()) return from_icon;

    QPixmap embedded;
    if (embedded.loadFromData(QByteArray::fromBase64(EMBEDDED_HEADER_ICON_PNG_BASE64), "PNG") &&
        !embedded.isNull()) {
        return embedded;
    }
    return {};
}

}  // namespace tk
