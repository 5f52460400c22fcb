// A card with a toggle button that shows or hides its body. Sections start closed.
#pragma once

#include <QFrame>
#include <QString>

class QLayout;
class QPushButton;
class QWidget;

namespace tk {

class CollapsibleSection : public QFrame {
    Q_OBJECT
  public:
    CollapsibleSection(QString title, QString icon, QWidget* parent = nullptr);

    void set_body_layout(QLayout* layout);
    void toggle();
    void set_open(bool open);

    const QString& title() const { return title_; }
    bool is_open() const { return is_open_; }
    QPushButton* toggle_button() const { return toggle_button_; }
    QWidget* body() const { return body_; }

  signals:
    // Sent by set_open(true) before the body is shown, so what it shows can be brought up to date
    // first.
    void opening();

  private:
    void update_button_text();

    const QString title_;
    const QString icon_;
    bool is_open_ = false;
    QPushButton* toggle_button_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace tk
