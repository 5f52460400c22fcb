#pragma once

#include <QPixmap>

namespace tk {

// The product icon for the header: the first of the image files, icon.ico, or the built-in
// image that loads; a null pixmap when none does.
QPixmap load_header_icon_pixmap();

}  // namespace tk
