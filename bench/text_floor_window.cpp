// The honest yardstick for start-up: a QMainWindow of the same Qt that shows what the program's
// first frame shows, the same texts in the same fonts under the program's own light style sheet,
// with no logic behind it: no settings or history files, no start-up checks, no download
// libraries. The header's icon box stays empty, since decoding a picture is the program's work.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/themes.h"
#include "resources/app_constants.h"
#include "resources/texts.h"

namespace {

// Builds only the header row of a collapsed section: the arrow and the word Show are plain text in
// the button's label, as in "⚙  Settings    Show ▼", with no click handler and no body to open.
// The card is returned without a parent, so the caller must put it in a layout to give it an
// owner.
QFrame* closed_section(const QString& icon, const QString& title) {
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("sectionCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toggle =
        new QPushButton(icon + QStringLiteral("  ") + title + QStringLiteral("    Show ▼"));
    // Qt style sheets can select by object name, so renaming a widget here drops any rule written
    // for that name and changes the frame being timed.
    toggle->setObjectName(QStringLiteral("sectionToggle"));
    layout->addWidget(toggle);
    return card;
}

// Returned without a parent, as in closed_section. None of its buttons is connected, so a click
// does nothing.
QFrame* main_card() {
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("mainCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    auto* field_title = new QLabel(QStringLiteral("🔗  Suno URL"));
    field_title->setObjectName(QStringLiteral("fieldTitle"));
    layout->addWidget(field_title);

    auto* url_row = new QHBoxLayout();
    url_row->setSpacing(8);
    auto* url = new QLineEdit();
    url->setObjectName(QStringLiteral("mainInput"));
    url->setPlaceholderText(QStringLiteral("Paste Suno URL here"));
    auto* clear = new QPushButton(QStringLiteral("✕"));
    clear->setObjectName(QStringLiteral("dangerSmallButton"));
    // Stretch 1 gives the spare width to the field; the button keeps its own size.
    url_row->addWidget(url, 1);
    url_row->addWidget(clear);
    layout->addLayout(url_row);

    auto* action_row = new QHBoxLayout();
    action_row->setSpacing(10);
    auto* download = new QPushButton(QStringLiteral("⬇  DOWNLOAD"));
    download->setObjectName(QStringLiteral("downloadButton"));
    auto* progress = new QProgressBar();
    progress->setObjectName(QStringLiteral("downloadProgress"));
    progress->setRange(0, 100);
    // A new QProgressBar starts below its minimum and counts as reset, without a percentage; the
    // explicit 0 makes it a bar standing at 0%.
    progress->setValue(0);
    action_row->addWidget(download);
    action_row->addWidget(progress, 1);
    layout->addLayout(action_row);

    auto* status = new QLabel(tk::text(tk::TEXT.ready));
    status->setObjectName(QStringLiteral("statusLabel"));
    layout->addWidget(status);
    return card;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    QMainWindow window;
    window.setWindowTitle(tk::text(tk::APP_TITLE));
    window.resize(tk::APP_WIDTH, tk::APP_HEIGHT);
    // Widgets built below take up this sheet once they join the window's tree.
    window.setStyleSheet(tk::LIGHT_STYLE);

    auto* central = new QWidget();
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame();
    header->setObjectName(QStringLiteral("appHeader"));
    // 82 is the 62 of the icon box plus the top and bottom margins of 10 each; change them
    // together.
    header->setFixedHeight(82);
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(14, 10, 14, 10);
    header_layout->setSpacing(12);
    auto* icon_box = new QLabel();
    icon_box->setObjectName(QStringLiteral("headerIconBox"));
    icon_box->setFixedSize(62, 62);
    header_layout->addWidget(icon_box);
    auto* title_block = new QVBoxLayout();
    title_block->setSpacing(2);
    auto* title = new QLabel(tk::text(tk::APP_TITLE));
    title->setObjectName(QStringLiteral("appTitle"));
    auto* subtitle = new QLabel(QStringLiteral("MP3 utility • ") + tk::text(tk::VERSION));
    subtitle->setObjectName(QStringLiteral("appSubtitle"));
    title_block->addWidget(title);
    title_block->addWidget(subtitle);
    header_layout->addLayout(title_block, 1);
    auto* theme = new QPushButton(QStringLiteral("🌙 Dark"));
    theme->setObjectName(QStringLiteral("themeButton"));
    header_layout->addWidget(theme);

    auto* scroll_area = new QScrollArea();
    // Lets the content follow the viewport's width; otherwise it would stay at its own size hint.
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 8);
    column->setSpacing(8);
    column->addWidget(main_card());
    column->addWidget(closed_section(QStringLiteral("⚙"), QStringLiteral("Settings")));
    column->addWidget(closed_section(QStringLiteral("📜"), QStringLiteral("Download History")));
    // Takes up the spare height, so the cards stay packed at the top.
    column->addStretch(1);
    scroll_area->setWidget(content);

    auto* bottom = new QFrame();
    bottom->setObjectName(QStringLiteral("bottomBar"));
    bottom->setFixedHeight(36);
    auto* bottom_layout = new QHBoxLayout(bottom);
    bottom_layout->setContentsMargins(10, 0, 10, 0);
    auto* link =
        new QLabel(QStringLiteral("Official Website  |  ") + tk::text(tk::OFFICIAL_HP_URL));
    link->setObjectName(QStringLiteral("hpLink"));
    link->setAlignment(Qt::AlignCenter);
    bottom_layout->addWidget(link);

    root->addWidget(header);
    // The header and bottom bar are fixed at 82 and 36, so the scroll area gets the remaining
    // height, APP_HEIGHT less 118.
    root->addWidget(scroll_area, 1);
    root->addWidget(bottom);
    window.setCentralWidget(central);
    // The search covers only the window's descendants, so it must follow setCentralWidget; earlier
    // it would return null. It names no object because the URL field is the only line edit in the
    // tree.
    window.findChild<QLineEdit*>()->setFocus();
    window.show();
    // show() only asks for the window; exposing and painting it are handled in this loop.
    return QApplication::exec();
}
