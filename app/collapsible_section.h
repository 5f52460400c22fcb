#pragma once

#include <QFrame>
#include <QString>

class QLayout;
class QPushButton;
class QWidget;

// A card with a toggle button that shows or hides its body. Sections start closed.
class CollapsibleSection : public QFrame {
    Q_OBJECT
public:
    CollapsibleSection(QString title, QString icon, QWidget* parent = nullptr);

    void update_button_text();
    void set_body_layout(QLayout* layout);
    void toggle();
    void set_open(bool open);

    const QString title;
    const QString icon;
    bool is_open = false;
    QPushButton* toggle_button = nullptr;
    QWidget* body = nullptr;
};
