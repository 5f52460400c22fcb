#pragma once

#include <QLabel>

namespace tk {

// A label that reports a left-button press, for the header icon and the website link; when it
// takes the keyboard focus, Enter and Space press it too.
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tk
