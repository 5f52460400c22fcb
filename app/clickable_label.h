#pragma once

#include <QLabel>

namespace tk {

// A label that reports a left-button press, for the header icon and the website link.
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace tk
