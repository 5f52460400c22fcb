/*
 * Stacks a button above a body widget and keeps both in step with one flag. A click runs toggle(),
 * which hands the opposite state to set_open(); there the flag, the body's visibility and the
 * button's texts change together. The body starts empty and gets its contents through
 * set_body_layout().
 */
#include "app/collapsible_section.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tk {

CollapsibleSection::CollapsibleSection(QString title, QString icon, QWidget* parent)
    : QFrame(parent), title_(std::move(title)), icon_(std::move(icon)) {
    setObjectName(QStringLiteral("sectionCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toggle_button_ = new QPushButton(this);
    toggle_button_->setObjectName(QStringLiteral("sectionToggle"));
    toggle_button_->setCursor(Qt::PointingHandCursor);
    // Read by its title, not its icon and arrow; the description says what pressing does.
    toggle_button_->setAccessibleName(title_);
    connect(toggle_button_, &QPushButton::clicked, this, &CollapsibleSection::toggle);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("sectionBody"));
    // Agrees with is_open_, which starts false; a child hidden explicitly stays hidden when the
    // card is shown.
    body_->hide();

    layout->addWidget(toggle_button_);
    layout->addWidget(body_);
    update_button_text();
}

void CollapsibleSection::update_button_text() {
    toggle_button_->setText(icon_ + QStringLiteral("  ") + title_ + QStringLiteral("    ") +
                            (is_open_ ? QStringLiteral("Hide ▲") : QStringLiteral("Show ▼")));
    toggle_button_->setAccessibleDescription(is_open_
                                                 ? QStringLiteral("Shown; hides the section.")
                                                 : QStringLiteral("Hidden; shows the section."));
}

void CollapsibleSection::set_body_layout(QLayout* layout) {
    // The body takes ownership of the layout; QWidget refuses a second one while the first is
    // installed.
    body_->setLayout(layout);
}

void CollapsibleSection::toggle() {
    set_open(!is_open_);
}

void CollapsibleSection::set_open(bool open) {
    // is_open_ still holds the old value here, and opening an open section emits again.
    if (open) emit opening();
    is_open_ = open;
    body_->setVisible(open);
    update_button_text();
}

}  // namespace tk
