/*
 * Emits clicked() on the press itself, not the release; mouse presses still go on to QLabel.
 */
#include "app/clickable_label.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tk {

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Number-pad Enter carries KeypadModifier, so that bit is ignored; Ctrl+Enter still falls
    // through.
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

}  // namespace tk
