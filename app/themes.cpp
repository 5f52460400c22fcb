#include "app/themes.h"

#include <QHash>
#include <QRegularExpression>

namespace tk {

const ThemePalette LIGHT_PALETTE = {{
    {"__WINDOW_BG__", "#EEF2F7"},
    {"__TEXT__", "#0F172A"},
    {"__CARD_BG__", "#FFFFFF"},
    {"__BORDER__", "#D7DEE8"},
    {"__SECTION_HEADER__", "#F8FAFC"},
    {"__SECTION_HEADER_HOVER__", "#EAF2FF"},
    {"__ACCENT__", "#1D4ED8"},
    {"__MUTED__", "#64748B"},
    {"__INPUT_BG__", "#FFFFFF"},
    {"__INPUT_BORDER__", "#CBD5E1"},
    {"__SECONDARY_BTN__", "#F8FAFC"},
    {"__ALT_ROW__", "#F8FAFC"},
    {"__TABLE_HEADER__", "#E2E8F0"},
    {"__BOTTOM_BG__", "#FFFFFF"},
}};

const ThemePalette DARK_PALETTE = {{
    {"__WINDOW_BG__", "#0B1120"},
    {"__TEXT__", "#E5E7EB"},
    {"__CARD_BG__", "#111827"},
    {"__BORDER__", "#334155"},
    {"__SECTION_HEADER__", "#172033"},
    {"__SECTION_HEADER_HOVER__", "#1E293B"},
    {"__ACCENT__", "#60A5FA"},
    {"__MUTED__", "#94A3B8"},
    {"__INPUT_BG__", "#0F172A"},
    {"__INPUT_BORDER__", "#475569"},
    {"__SECONDARY_BTN__", "#1E293B"},
    {"__ALT_ROW__", "#172033"},
    {"__TABLE_HEADER__", "#1E293B"},
    {"__BOTTOM_BG__", "#111827"},
}};

const QString BASE_STYLE = QStringLiteral(R"(
* {
    font-family: "Segoe UI";
    font-size: 10.5pt;
}
QMainWindow {
    background: __WINDOW_BG__;
}
QScrollArea {
    background: __WINDOW_BG__;
}
QWidget {
    color: __TEXT__;
}
#appHeader {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0F172A, stop:1 #1E3A8A);
    border-bottom: 1px solid #1D4ED8;
}
#headerIconBox {
    background: #FFFFFF;
    border: 2px solid #E5E7EB;
    border-radius: 14px;
    padding: 2px;
}
#appTitle {
    color: #FFFFFF;
    font-size: 15.5pt;
    font-weight: 800;
}
#appSubtitle {
    color: #CBD5E1;
    font-size: 9pt;
}
#themeButton {
    color: #FFFFFF;
    background: rgba(255,255,255,0.12);
    border: 1px solid rgba(255,255,255,0.35);
    border-radius: 14px;
    padding: 6px 12px;
    font-weight: 700;
}
#themeButton:hover {
    background: rgba(255,255,255,0.22);
}
#mainCard, #sectionCard {
    background: __CARD_BG__;
    border: 1px solid __BORDER__;
    border-radius: 14px;
}
#mainCard {
    border-left: 5px solid #2563EB;
}
#sectionToggle {
    text-align: left;
    padding: 9px 12px;
    font-weight: 800;
    border: none;
    border-radius: 14px;
    background: __SECTION_HEADER__;
    color: __TEXT__;
}
#sectionToggle:hover {
    background: __SECTION_HEADER_HOVER__;
}
#sectionBody {
    background: __CARD_BG__;
    border-top: 1px solid __BORDER__;
    border-bottom-left-radius: 14px;
    border-bottom-right-radius: 14px;
}
#fieldTitle, #settingLabel {
    font-size: 10.5pt;
    font-weight: 800;
    color: __ACCENT__;
}
#smallNote, #statusLabel {
    color: __MUTED__;
    font-size: 9pt;
}
#mainInput, #compactInput, #compactCombo {
    background: __INPUT_BG__;
    color: __TEXT__;
    border: 1px solid __INPUT_BORDER__;
    border-radius: 9px;
    padding: 7px 9px;
    min-height: 22px;
    combobox-popup: 0;
}
#mainInput:focus, #compactInput:focus, #compactCombo:focus {
    border: 2px solid #2563EB;
}
QPushButton {
    border-radius: 10px;
    padding: 7px 12px;
    font-weight: 800;
    border: 1px solid transparent;
}
#downloadButton {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #15803D, stop:1 #166534);
    color: white;
    border: 1px solid #14532D;
    min-width: 140px;
    min-height: 34px;
}
#secondaryButton {
    background: __SECONDARY_BTN__;
    color: __TEXT__;
    border: 1px solid __BORDER__;
}
#successButton {
    background: #15803D;
    color: white;
}
#infoButton {
    background: #0E7490;
    color: white;
}
#dangerSmallButton {
    background: #FEE2E2;
    color: #B91C1C;
    border: 1px solid #FCA5A5;
    min-width: 34px;
    max-width: 42px;
}
#downloadProgress {
    border: 1px solid __BORDER__;
    border-radius: 9px;
    text-align: center;
    background: __INPUT_BG__;
}
#downloadProgress::chunk {
    border-radius: 8px;
    background: #22C55E;
}
#historyTable {
    background: __INPUT_BG__;
    alternate-background-color: __ALT_ROW__;
    color: __TEXT__;
    gridline-color: __BORDER__;
    border: 1px solid __BORDER__;
    border-radius: 8px;
}
QHeaderView::section {
    background: __TABLE_HEADER__;
    color: __TEXT__;
    border: none;
    padding: 6px;
    font-weight: 800;
}
#bottomBar {
    background: __BOTTOM_BG__;
    border-top: 1px solid __BORDER__;
}
#hpLink {
    color: #2563EB;
    text-decoration: underline;
    font-weight: 700;
}
)");

// Rules both looks add after the template's. Message boxes, Qt's own dialogs and the menus Qt opens
// (a field's own, say) are children of the window, so the template's text colour reaches them;
// these give them the card's background to go with it, and the inputs, lists and buttons inside
// them the window's colours. Then a focus ring in the text colour on every push button, which
// stands out against the card in both looks where Qt's own focus mark hardly showed. Each focus
// rule keeps the button's outer size by taking from the padding what the wider border adds.
const QString SHARED_ADDITIONS = QStringLiteral(R"(
QDialog {
    background: __CARD_BG__;
}
QDialog QLabel, QDialog QCheckBox, QDialog QRadioButton {
    color: __TEXT__;
    background: transparent;
}
QDialog QPushButton {
    background: __SECONDARY_BTN__;
    color: __TEXT__;
    border: 1px solid __BORDER__;
    min-width: 64px;
}
QDialog QLineEdit, QDialog QComboBox, QDialog QAbstractItemView {
    background: __INPUT_BG__;
    color: __TEXT__;
    selection-background-color: #2563EB;
    selection-color: white;
}
QMenu {
    background: __CARD_BG__;
    color: __TEXT__;
    border: 1px solid __BORDER__;
}
QMenu::item {
    padding: 4px 20px;
}
QMenu::item:selected {
    background: #2563EB;
    color: white;
}
QMenu::item:disabled {
    color: __MUTED__;
}
#downloadButton:focus, #secondaryButton:focus, #successButton:focus, #infoButton:focus, #dangerSmallButton:focus, QDialog QPushButton:focus {
    border: 2px solid __TEXT__;
    padding: 6px 11px;
}
#sectionToggle:focus {
    border: 2px solid __TEXT__;
    padding: 7px 10px;
}
#themeButton:focus {
    border: 2px solid #FFFFFF;
    padding: 5px 11px;
}
)");

// In order: the column inside the scroll area (Qt fills it with the palette's window colour, which
// shows below closed sections); the scroll bars, drawn flat without arrow buttons; the table's
// corner button; the table's headers, whose area past the last row number is otherwise light;
// the quality list's colours (both looks open it as a plain list, combobox-popup: 0);
// the check box, whose box the platform would draw white (with a drawn tick, since a styled box
// has none of its own); the progress chunk, dark enough for the light percentage over it and still
// apart from the dark groove (4.7:1 and 3.1:1); the website link in the accent colour, since the
// shared blue reads on the dark bar at 3.4:1 only.
const QString DARK_ADDITIONS = QStringLiteral(R"(
QScrollArea > #qt_scrollarea_viewport > QWidget {
    background: __WINDOW_BG__;
}
QScrollBar {
    background: __INPUT_BG__;
    border: none;
}
QScrollBar:vertical {
    width: 12px;
}
QScrollBar:horizontal {
    height: 12px;
}
QScrollBar::handle {
    background: __INPUT_BORDER__;
    border-radius: 4px;
    margin: 2px;
}
QScrollBar::handle:vertical {
    min-height: 24px;
}
QScrollBar::handle:horizontal {
    min-width: 24px;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
    border: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}
QTableCornerButton::section {
    background: __TABLE_HEADER__;
    border: none;
}
#historyTable QHeaderView {
    background: __INPUT_BG__;
}
#compactCombo QAbstractItemView {
    background: __INPUT_BG__;
    color: __TEXT__;
    border: 1px solid __INPUT_BORDER__;
    selection-background-color: #2563EB;
    selection-color: white;
}
QCheckBox::indicator {
    width: 14px;
    height: 14px;
    border: 1px solid __INPUT_BORDER__;
    border-radius: 3px;
    background: __INPUT_BG__;
}
QCheckBox::indicator:hover {
    border-color: __ACCENT__;
}
QCheckBox::indicator:checked {
    border-color: #2563EB;
    background: #2563EB;
    image: url(:/check-mark.png);
}
#downloadProgress::chunk {
    background: #15753C;
}
#hpLink {
    color: __ACCENT__;
}
)");

namespace {

// Each placeholder is found as a whole token, so one name that begins another
// (__SECTION_HEADER__, __SECTION_HEADER_HOVER__) can never be half-replaced. A token the palette
// does not know is left standing, where it shows up in the sheet instead of vanishing quietly.
QString fill_style_template(const QString& base, const ThemePalette& palette) {
    QHash<QString, QString> colours;
    for (const ThemeColour& entry : palette) {
        colours.insert(QString::fromLatin1(entry.placeholder), QString::fromLatin1(entry.colour));
    }
    static const QRegularExpression placeholder(QStringLiteral("__[A-Z]+(?:_[A-Z]+)*__"));
    QString sheet;
    qsizetype copied_up_to = 0;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(base)) {
        sheet += QStringView(base).mid(copied_up_to, match.capturedStart() - copied_up_to);
        sheet += colours.value(match.captured(), match.captured());
        copied_up_to = match.capturedEnd();
    }
    sheet += QStringView(base).mid(copied_up_to);
    return sheet;
}

}  // namespace

const QString LIGHT_STYLE = fill_style_template(BASE_STYLE + SHARED_ADDITIONS, LIGHT_PALETTE);
const QString DARK_STYLE =
    fill_style_template(BASE_STYLE + SHARED_ADDITIONS + DARK_ADDITIONS, DARK_PALETTE);

}  // namespace tk
