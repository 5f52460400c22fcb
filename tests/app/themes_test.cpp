// The two style sheets: complete, in rule order, the right colours in the right rules, and
// acceptable to Qt's style sheet parser; and the dark one dark wherever the window shows.
#include "app/themes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "app/main_window.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/support/app_home.h"
#include "tests/support/window_parts.h"

namespace tk::test {
namespace {

// One rule as the tests compare it: whitespace collapsed, declarations without their semicolons.
struct Rule {
    QString selector;
    QStringList declarations;
};

std::vector<Rule> rules_of(const QString& sheet) {
    // Takes the text before a brace as the selector and the text up to the closing brace as the
    // body. It expects flat rules, with no brace or semicolon inside a value.
    static const QRegularExpression rule(QStringLiteral(R"(([^{}]+)\{([^{}]*)\})"));
    std::vector<Rule> rules;
    for (const QRegularExpressionMatch& match : rule.globalMatch(sheet)) {
        QStringList declarations;
        for (const QString& declaration : match.captured(2).split(';')) {
            // The piece after the last semicolon is blank and is dropped. "a { color:  red; }"
            // gives the selector "a" and the one declaration "color: red".
            if (!declaration.trimmed().isEmpty()) {
                declarations << declaration.simplified();
            }
        }
        rules.push_back({match.captured(1).simplified(), declarations});
    }
    return rules;
}

// Rule numbers count from 1, as in the list of selectors below.
const QStringList SELECTORS = {
    "*",
    "QMainWindow",
    "QScrollArea",
    "QWidget",
    "#appHeader",
    "#headerIconBox",
    "#appTitle",
    "#appSubtitle",
    "#themeButton",
    "#themeButton:hover",
    "#mainCard, #sectionCard",
    "#mainCard",
    "#sectionToggle",
    "#sectionToggle:hover",
    "#sectionBody",
    "#fieldTitle, #settingLabel",
    "#smallNote, #statusLabel",
    "#mainInput, #compactInput, #compactCombo",
    "#mainInput:focus, #compactInput:focus, #compactCombo:focus",
    "QPushButton",
    "#downloadButton",
    "#secondaryButton",
    "#successButton",
    "#infoButton",
    "#dangerSmallButton",
    "#downloadProgress",
    "#downloadProgress::chunk",
    "#historyTable",
    "QHeaderView::section",
    "#bottomBar",
    "#hpLink",
};

// The rules both looks append, in order.
const QStringList SHARED_SELECTORS = {
    "QDialog",
    "QDialog QLabel, QDialog QCheckBox, QDialog QRadioButton",
    "QDialog QPushButton",
    "QDialog QLineEdit, QDialog QComboBox, QDialog QAbstractItemView",
    "QMenu",
    "QMenu::item",
    "QMenu::item:selected",
    "QMenu::item:disabled",
    "#downloadButton:focus, #secondaryButton:focus, #successButton:focus, #infoButton:focus, "
    "#dangerSmallButton:focus, QDialog QPushButton:focus",
    "#sectionToggle:focus",
    "#themeButton:focus",
};

// The rules the dark look appends after those, in order.
const QStringList DARK_SELECTORS = {
    "QScrollArea > #qt_scrollarea_viewport > QWidget",
    "QScrollBar",
    "QScrollBar:vertical",
    "QScrollBar:horizontal",
    "QScrollBar::handle",
    "QScrollBar::handle:vertical",
    "QScrollBar::handle:horizontal",
    "QScrollBar::add-line, QScrollBar::sub-line",
    "QScrollBar::add-page, QScrollBar::sub-page",
    "QTableCornerButton::section",
    "#historyTable QHeaderView",
    "#compactCombo QAbstractItemView",
    "QCheckBox::indicator",
    "QCheckBox::indicator:hover",
    "QCheckBox::indicator:checked",
    "#downloadProgress::chunk",
    "#hpLink",
};

// Keeps order and repeats, so a selector that occurs twice is listed twice, as
// #downloadProgress::chunk is in the dark sheet.
QStringList selectors_of(const QString& sheet) {
    QStringList selectors;
    for (const Rule& rule : rules_of(sheet)) {
        selectors << rule.selector;
    }
    return selectors;
}

TEST(Themes, EverySheetHasTheThirtyOneRulesInOrder) {
    // Order counts because of two rules of equal weight the later one wins; comparing whole lists
    // finds a missing, extra or moved rule.
    EXPECT_EQ(selectors_of(BASE_STYLE), SELECTORS);
    EXPECT_EQ(selectors_of(SHARED_ADDITIONS), SHARED_SELECTORS);
    EXPECT_EQ(selectors_of(LIGHT_STYLE), SELECTORS + SHARED_SELECTORS);
    // The dark look keeps the rules as they are and only appends its own after them.
    EXPECT_EQ(selectors_of(DARK_STYLE), SELECTORS + SHARED_SELECTORS + DARK_SELECTORS);
    EXPECT_EQ(selectors_of(DARK_ADDITIONS), DARK_SELECTORS);
}

TEST(Themes, EachPlaceholderStandsInItsOwnRules) {
    // Placeholder -> the rules it is used in, once per use.
    const std::map<QString, std::vector<int>> uses = {
        {"__WINDOW_BG__", {2, 3}},      {"__TEXT__", {4, 13, 18, 22, 28, 29}},
        {"__CARD_BG__", {11, 15}},      {"__BORDER__", {11, 15, 22, 26, 28, 28, 30}},
        {"__SECTION_HEADER__", {13}},   {"__SECTION_HEADER_HOVER__", {14}},
        {"__ACCENT__", {16}},           {"__MUTED__", {17}},
        {"__INPUT_BG__", {18, 26, 28}}, {"__INPUT_BORDER__", {18}},
        {"__SECONDARY_BTN__", {22}},    {"__ALT_ROW__", {28}},
        {"__TABLE_HEADER__", {29}},     {"__BOTTOM_BG__", {30}},
    };
    // Filled in rule order, one entry per use, so it can be compared directly: __BORDER__ stands
    // twice in rule 28 and gives 28 two times.
    std::map<QString, std::vector<int>> found;
    // A space ends a match, as it is not in the pattern, so two placeholders in one declaration
    // are counted apart.
    static const QRegularExpression placeholder(QStringLiteral("__[A-Z_]+__"));
    // Only the 31 rules: the dark additions may use any colour of the palette.
    const std::vector<Rule> rules = rules_of(BASE_STYLE);
    for (size_t i = 0; i < rules.size(); ++i) {
        for (const QString& declaration : rules[i].declarations) {
            for (const QRegularExpressionMatch& match : placeholder.globalMatch(declaration)) {
                found[match.captured()].push_back(static_cast<int>(i) + 1);
            }
        }
    }
    EXPECT_EQ(found, uses);

    for (const ThemePalette* palette : {&LIGHT_PALETTE, &DARK_PALETTE}) {
        std::vector<QString> names;
        for (const ThemeColour& entry : *palette) {
            names.push_back(QString::fromLatin1(entry.placeholder));
        }
        // Size and membership together tie each palette to the 14 names above. `names` is a list,
        // not a set, so a name added a second time makes 15 and fails.
        EXPECT_EQ(names.size(), uses.size());
        for (const QString& name : names) {
            EXPECT_TRUE(uses.contains(name)) << name.toStdString();
        }
    }
}

TEST(Themes, FilledSheetsKeepNoPlaceholder) {
    static const QRegularExpression placeholder(QStringLiteral("__[A-Z_]+__"));
    EXPECT_FALSE(LIGHT_STYLE.contains(placeholder)) << LIGHT_STYLE.toStdString();
    EXPECT_FALSE(DARK_STYLE.contains(placeholder)) << DARK_STYLE.toStdString();
    // Wider than the pattern: it also finds a broken placeholder, such as one in lower case or cut
    // in half.
    EXPECT_FALSE(LIGHT_STYLE.contains(QLatin1String("__")));
    EXPECT_FALSE(DARK_STYLE.contains(QLatin1String("__")));
}

TEST(Themes, ColoursLandInTheirRules) {
    const struct {
        const QString* sheet;
        int rule;
        const char* declaration;
    } cases[] = {
        // Replaced whole, not as __SECTION_HEADER__ followed by leftover text.
        {&LIGHT_STYLE, 14, "background: #EAF2FF"},
        {&LIGHT_STYLE, 13, "background: #F8FAFC"},
        {&LIGHT_STYLE, 18, "border: 1px solid #CBD5E1"},
        {&DARK_STYLE, 2, "background: #0B1120"},
        {&DARK_STYLE, 3, "background: #0B1120"},
        {&DARK_STYLE, 4, "color: #E5E7EB"},
        {&DARK_STYLE, 11, "background: #111827"},
        {&DARK_STYLE, 11, "border: 1px solid #334155"},
        {&DARK_STYLE, 14, "background: #1E293B"},
        {&DARK_STYLE, 15, "background: #111827"},
        {&DARK_STYLE, 16, "color: #60A5FA"},
        {&DARK_STYLE, 17, "color: #94A3B8"},
        {&DARK_STYLE, 18, "border: 1px solid #475569"},
        {&DARK_STYLE, 28, "alternate-background-color: #172033"},
        {&DARK_STYLE, 28, "gridline-color: #334155"},
        {&DARK_STYLE, 29, "background: #1E293B"},
        {&DARK_STYLE, 30, "background: #111827"},
        // White text on the coloured buttons at 5:1 or more.
        {&LIGHT_STYLE, 21,
         "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #15803D, stop:1 #166534)"},
        {&LIGHT_STYLE, 23, "background: #15803D"},
        {&LIGHT_STYLE, 24, "background: #0E7490"},
        // The rules both looks append (numbered on from 32), each filled from its palette.
        {&LIGHT_STYLE, 32, "background: #FFFFFF"},
        {&DARK_STYLE, 32, "background: #111827"},
        {&DARK_STYLE, 34, "background: #1E293B"},
        {&DARK_STYLE, 35, "background: #0F172A"},
        {&DARK_STYLE, 36, "background: #111827"},
        {&DARK_STYLE, 39, "color: #94A3B8"},
        {&LIGHT_STYLE, 40, "border: 2px solid #0F172A"},
        {&DARK_STYLE, 40, "border: 2px solid #E5E7EB"},
        // The rules the dark look appends after those (numbered on from 43).
        {&DARK_STYLE, 43, "background: #0B1120"},
        {&DARK_STYLE, 44, "background: #0F172A"},
        {&DARK_STYLE, 47, "background: #475569"},
        {&DARK_STYLE, 52, "background: #1E293B"},
        {&DARK_STYLE, 54, "background: #0F172A"},
        {&DARK_STYLE, 54, "color: #E5E7EB"},
        {&DARK_STYLE, 55, "background: #0F172A"},
        {&DARK_STYLE, 55, "border: 1px solid #475569"},
        {&DARK_STYLE, 56, "border-color: #60A5FA"},
        {&DARK_STYLE, 57, "image: url(:/check-mark.png)"},
        {&DARK_STYLE, 58, "background: #15753C"},
        {&DARK_STYLE, 59, "color: #60A5FA"},
    };
    const std::vector<Rule> light = rules_of(LIGHT_STYLE);
    const std::vector<Rule> dark = rules_of(DARK_STYLE);
    // The rule numbers in the table rest on these counts: 31 base rules, then 11 shared ones (32
    // to 42), then the dark look's 17 (43 to 59). They are asserted first because operator[] on a
    // vector does not check its index.
    ASSERT_EQ(SHARED_SELECTORS.size(), 11);
    ASSERT_EQ(light.size(), 31u + SHARED_SELECTORS.size());
    ASSERT_EQ(dark.size(), 31u + SHARED_SELECTORS.size() + DARK_SELECTORS.size());
    for (const auto& c : cases) {
        const Rule& rule = (c.sheet == &LIGHT_STYLE ? light : dark)[c.rule - 1];
        // contains() on a list compares whole entries, so the declaration has to match in full,
        // apart from the spacing rules_of() evens out.
        EXPECT_TRUE(rule.declarations.contains(QString::fromLatin1(c.declaration)))
            << (c.sheet == &LIGHT_STYLE ? "light" : "dark") << " rule " << c.rule << " "
            << rule.declarations.join("; ").toStdString();
    }

    // The header, the theme button, the coloured buttons, the focus border, the progress chunk
    // and the link look the same in both.
    for (int shared : {1, 5, 6, 7, 8, 9, 10, 12, 19, 20, 21, 23, 24, 25, 27, 31}) {
        // These sixteen are the base rules for which the placeholder table above names no use, so
        // no palette can change them. For the chunk and the link this covers rules 27 and 31 only:
        // the dark sheet sets other colours later, in rules 58 and 59.
        EXPECT_EQ(light[shared - 1].declarations, dark[shared - 1].declarations) << shared;
    }
    // Element 4 is rule 5, the header, and element 18 below is rule 19, the focus border of the
    // fields.
    EXPECT_TRUE(dark[4].declarations.contains(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0F172A, stop:1 #1E3A8A)"));
    EXPECT_TRUE(dark[18].declarations.contains("border: 2px solid #2563EB"));
}

// Shared between the handler and warnings_for(), since a Qt message handler is a plain function
// and cannot carry state of its own.
QStringList parse_warnings;

// While this is installed, messages of other kinds are dropped and not printed.
void catch_parse_warnings(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QLatin1String("Could not parse"))) {
        parse_warnings << message;
    }
}

// Qt reports a sheet it cannot parse only once a widget under it is polished.
QStringList warnings_for(const QString& sheet) {
    parse_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catch_parse_warnings);
    {
        // The inner scope destroys the window while the handler is still installed, so messages
        // from its teardown are caught as well.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("Export"), &window);
        button->setObjectName(QStringLiteral("infoButton"));
        auto* note = new QLabel(QStringLiteral("note"), &window);
        note->setObjectName(QStringLiteral("smallNote"));
        // The widgets cover selectors by id and by type, among them parts that Qt creates itself,
        // such as the table's headers.
        auto* table = new QTableWidget(1, 3, &window);
        table->setObjectName(QStringLiteral("historyTable"));
        auto* combo = new QComboBox(&window);
        combo->setObjectName(QStringLiteral("compactCombo"));
        combo->addItem(QStringLiteral("item"));
        auto* scroll_area = new QScrollArea(&window);
        scroll_area->setWidget(new QLabel(QStringLiteral("content")));
        layout->addWidget(button);
        layout->addWidget(note);
        layout->addWidget(table);
        layout->addWidget(combo);
        layout->addWidget(scroll_area);
        window.setStyleSheet(sheet);
        window.show();
        // Polishing a widget is what makes Qt resolve the sheet for it; children still waiting for
        // it are pushed through here, so the result does not depend on when events run.
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            widget->ensurePolished();
        }
    }
    // Put back before returning, or later tests would lose their messages to this handler.
    qInstallMessageHandler(previous);
    return parse_warnings;
}

// rules_of() accepts anything between braces, so whether the syntax is right is left to Qt's own
// parser here.
TEST(Themes, QtParsesBothSheets) {
    // The check itself must see a broken sheet.
    ASSERT_FALSE(warnings_for(QStringLiteral("QWidget { color: red; ")).isEmpty());

    EXPECT_EQ(warnings_for(LIGHT_STYLE), QStringList());
    EXPECT_EQ(warnings_for(DARK_STYLE), QStringList());
    // Qt says nothing about an image it cannot find; the dark look's tick is built in.
    EXPECT_FALSE(QImage(QStringLiteral(":/check-mark.png")).isNull());
}

// Pixels brighter than any surface colour of the dark palette (its text is brighter).
int light_pixels(const QImage& image) {
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // qGray() weighs the channels to a value from 0 to 255. The surface #475569 gives 83
            // and stays below the limit; the text #E5E7EB gives 230 and counts.
            if (qGray(image.pixel(x, y)) > 160) ++light;
        }
    }
    return light;
}

// The parts Qt draws itself, with the window's palette, unless the sheet styles them.
TEST(Themes, TheDarkLookLeavesNoLightPartInTheWindow) {
    AppHome home;
    DownloadHistory history;
    for (int i = 0; i < 12; ++i) {
        history.append({QStringLiteral("Track %1").arg(i), QStringLiteral("Artist"),
                        QStringLiteral("https://suno.com/song/%1").arg(i),
                        QStringLiteral("2026-12-16 10:42:07")});
    }
    // Written before the window is built, so that its table has rows: their numbers, the corner
    // and the scroll bars are measured below.
    save_download_history(DOWNLOAD_HISTORY_FILE, history);
    MainWindow window;
    WindowParts ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* scroll_area = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll_area, nullptr);

    // Each function takes its picture when called, after the look and the sections have been set,
    // so one list serves both looks.
    const struct {
        const char* name;
        std::function<QImage()> grab;
    } parts[] = {
        {"area below the closed sections",
         [&] {
             // The lowest 80 px of the page, meant to be bare while both sections are closed.
             QWidget* content = scroll_area->widget();
             const QRect below(0, content->height() - 80, content->width(), 80);
             return content->grab(below).toImage();
         }},
        {"table's vertical scroll bar",
         [&] { return ui.history_table->verticalScrollBar()->grab().toImage(); }},
        {"table's horizontal scroll bar",
         [&] { return ui.history_table->horizontalScrollBar()->grab().toImage(); }},
        {"table's corner button",
         [&] { return ui.history_table->findChild<QAbstractButton*>()->grab().toImage(); }},
        {"area below the last row number",
         [&] {
             // One row shown, so the header has room below it.
             QTableWidget* table = ui.history_table;
             for (int row = 1; row < table->rowCount(); ++row) table->setRowHidden(row, true);
             QApplication::processEvents();
             QHeaderView* rows = table->verticalHeader();
             // length() is the height of the rows shown. With a header 300 px high and one row of
             // 30, the strip starts at 32 and is 266 px high, which leaves 2 px free at both ends.
             const QRect below(0, rows->length() + 2, rows->width(),
                               rows->height() - rows->length() - 4);
             // No room gives a null image, which the loop below reports as a failure instead of
             // measuring nothing.
             const QImage image = below.height() > 0 ? rows->grab(below).toImage() : QImage();
             // Undoes the hiding, so the parts after this and the second look start with all rows
             // again.
             for (int row = 1; row < table->rowCount(); ++row) table->setRowHidden(row, false);
             return image;
         }},
        {"\"Always on Top\" box",
         [&] {
             // Asks the style where the indicator lies and grabs only that, so the label text
             // beside it does not count.
             QStyleOptionButton option;
             option.initFrom(ui.always_on_top_check);
             const QRect box = ui.always_on_top_check->style()->subElementRect(
                 QStyle::SE_CheckBoxIndicator, &option, ui.always_on_top_check);
             return ui.always_on_top_check->grab(box).toImage();
         }},
        {"quality list",
         [&] {
             // The open list is a window of its own, so it is grabbed through its view's window
             // and closed again afterwards.
             ui.quality_combo->showPopup();
             const QImage list = ui.quality_combo->view()->window()->grab().toImage();
             ui.quality_combo->hidePopup();
             return list;
         }},
    };
    for (bool dark : {false, true}) {
        window.apply_theme(dark);
        // The first two parts show with the sections closed, the others with them open.
        for (const auto& part : parts) {
            SCOPED_TRACE(std::string(part.name) + (dark ? " in the dark look" : " in the light"));
            // Both sections are open for every part but the first, which needs the lower end of
            // the page empty. The name becomes a std::string so that text is compared and not
            // pointers.
            const bool needs_open = std::string(part.name) != "area below the closed sections";
            ui.settings_section->set_open(needs_open);
            ui.history_section->set_open(needs_open);
            QApplication::processEvents();
            const QImage image = part.grab();
            ASSERT_FALSE(image.isNull());
            const int light = light_pixels(image);
            const int all = image.width() * image.height();
            // Of 2000 pixels, fewer than 200 may be light in the dark look, and more than 500 must
            // be light in the other.
            if (dark) {
                // Only the list's text may be light.
                EXPECT_LT(light, all / 10) << "of " << all;
            } else {
                // Qt's own light drawing stays in the light look; this also shows the check
                // can see a light part.
                EXPECT_GT(light, all / 4);
            }
        }
    }
}

// The quality list opens the same way, as a plain list under its box, in both looks.
TEST(Themes, TheQualityListOpensAlikeInBothLooks) {
    AppHome home;
    MainWindow window;
    WindowParts ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ui.settings_section->set_open(true);
    QList<QPoint> offsets;
    for (bool dark : {false, true}) {
        window.apply_theme(dark);
        QApplication::processEvents();
        ui.quality_combo->showPopup();
        const QWidget* list = ui.quality_combo->view()->window();
        // Where the list's top left corner lies relative to the box's, so the window's place on
        // the screen drops out.
        offsets << list->mapToGlobal(QPoint(0, 0)) - ui.quality_combo->mapToGlobal(QPoint(0, 0));
        // Closed before the look changes, so the second list is opened afresh.
        ui.quality_combo->hidePopup();
    }
    EXPECT_EQ(offsets.at(0), offsets.at(1));
    // A list laid over its box would start higher. For a box 30 px high it must start at 28 or
    // further down, which allows an overlap of 2 px.
    EXPECT_GE(offsets.at(0).y(), ui.quality_combo->height() - 2);
}

}  // namespace
}  // namespace tk::test
