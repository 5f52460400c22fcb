#pragma once

#include <QIcon>
#include <QPixmap>

namespace tk {

// The product icon (icon.ico) as the window carries it: the application's icon when one is set,
// so the file is decoded once (it holds five images, a noticeable share of start-up).
QIcon product_icon();

// The product icon for the header: the first of the image files, the product icon, or the
// built-in image that loads; a null pixmap when none does.
QPixmap load_header_icon_pixmap(const QIcon& icon);

}  // namespace tk
