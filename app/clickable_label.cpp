#include "app/clickable_label.h"

#include <QMouseEvent>

namespace tk {

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

}  // namespace tk
