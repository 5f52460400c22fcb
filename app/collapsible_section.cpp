#include "collapsible_section.h"

#include <QPushButton>
#include <QVBoxLayout>

CollapsibleSection::CollapsibleSection(QString title_, QString icon_, QWidget* parent)
    : QFrame(parent), title(std::move(title_)), icon(std::move(icon_)) {
    setObjectName(QStringLiteral("sectionCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toggle_button = new QPushButton(this);
    toggle_button->setObjectName(QStringLiteral("sectionToggle"));
    toggle_button->setCursor(Qt::PointingHandCursor);
    connect(toggle_button, &QPushButton::clicked, this, &CollapsibleSection::toggle);

    body = new QWidget(this);
    body->setObjectName(QStringLiteral("sectionBody"));
    body->hide();

    layout->addWidget(toggle_button);
    layout->addWidget(body);
    update_button_text();
}

void CollapsibleSection::update_button_text() {
    toggle_button->setText(icon + QStringLiteral("  ") + title + QStringLiteral("    ") +
                           (is_open ? QStringLiteral("Hide ▲") : QStringLiteral("Show ▼")));
}

void CollapsibleSection::set_body_layout(QLayout* layout) { body->setLayout(layout); }

void CollapsibleSection::toggle() { set_open(!is_open); }

void CollapsibleSection::set_open(bool open) {
    is_open = open;
    body->setVisible(open);
    update_button_text();
}
