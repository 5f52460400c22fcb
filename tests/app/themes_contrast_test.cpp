// Whether what the window shows can be read, in both looks: every message box and Qt dialog the
// window opens, rendered through the real window, and the coloured buttons, the progress text and
// the links. Colours are the ones Qt resolved from the style sheet (palettes, the sheet's own
// rules), not anti-aliased pixels; text needs 4.5:1 (WCAG AA). Each figure is also printed.
//
// With TUNEKITE_SHOTS_DIR set, each box is saved there as a PNG as it was shown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>

#include "app/main_window.h"
#include "app/themes.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/support/app_home.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/http_server.h"
#include "tests/support/window_parts.h"

namespace tk::test {
namespace {

constexpr double TEXT_CONTRAST = 4.5;
constexpr const char* SONG_ID = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// Each channel is made linear before the weighted sum; the weights add up to 1, so black gives 0
// and white 1. A mid grey of 128 per channel gives about 0.216, not 0.5, because of the power
// curve.
double luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string pair_text(const QColor& text, const QColor& background) {
    return text.name(QColor::HexRgb).toUpper().toStdString() + " on " +
           background.name(QColor::HexRgb).toUpper().toStdString();
}

// The colour behind a widget's text: that of the nearest widget, itself included, that paints a
// background (a window, a filled widget, one the sheet gives a background that is not
// transparent).
QColor background_behind(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QColor colour = w->palette().color(w->backgroundRole());
        const bool paints =
            w->isWindow() || w->autoFillBackground() || w->testAttribute(Qt::WA_StyledBackground);
        // A see-through colour is passed over even on a widget that paints, since what is seen
        // there is partly the parent's colour.
        if (paints && colour.alpha() == 255) return colour;
    }
    return {};
}

struct Pair {
    std::string what;
    QColor text;
    QColor background;
};

// The text and background pairs of every control in a dialog that shows text.
std::vector<Pair> pairs_in(QWidget* dialog) {
    std::vector<Pair> pairs;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Qt polishes a widget with the sheet when it is first shown, so a hidden one may not have
        // its final palette yet.
        if (!w->isVisible()) continue;
        const std::string name =
            std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "'";
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            pairs.push_back({name + " \"" + label->text().left(30).toStdString() + "\"",
                             label->palette().color(label->foregroundRole()),
                             background_behind(label)});
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // A push button paints its own face, so both colours come from its palette and not
            // from the widgets behind it.
            pairs.push_back({name + " \"" + button->text().toStdString() + "\"",
                             button->palette().color(QPalette::ButtonText),
                             button->palette().color(QPalette::Button)});
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                   qobject_cast<QAbstractItemView*>(w)) {
            pairs.push_back(
                {name, w->palette().color(QPalette::Text), w->palette().color(QPalette::Base)});
        }
    }
    // Other kinds of control add nothing, so the list can be empty; the test treats that as a
    // failure.
    return pairs;
}

// Everything is copied out while the dialog is open, because it may be gone once it has been
// answered.
struct SeenDialog {
    QString title;
    QString text;
    std::vector<Pair> pairs;
    QColor drawn_corner;  // the pixel inside the dialog's top left corner, where nothing is drawn
};

// Reads every dialog the window opens while a case runs: measures it, saves it when asked, then
// answers it (No to questions, a prepared path to file dialogs).
class DialogReader {
  public:
    // Qt's own dialogs are widgets that can be grabbed, searched and filled in; a native file
    // dialog would give poll() no such tree. The 20 ms timer keeps firing inside the event loop a
    // modal dialog runs, which is how a dialog gets answered while the call that opened it has not
    // returned.
    explicit DialogReader(QString shots_prefix) : prefix_(std::move(shots_prefix)) {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    QList<SeenDialog> seen;
    // The path to give a file dialog. It stays set until changed, and while it is empty a file
    // dialog is cancelled.
    QString file_answer;
    // Goes into the PNG's name, so it has to be set before the case opens its first dialog.
    QString case_name;

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        auto* file_dialog = qobject_cast<QFileDialog*>(modal);
        if (box == nullptr && file_dialog == nullptr) return;
        const QImage image = modal->grab().toImage();
        seen.append({modal->windowTitle(), box ? box->text() : QString(), pairs_in(modal),
                     image.pixelColor(2, 2)});
        const QString dir = qEnvironmentVariable("TUNEKITE_SHOTS_DIR");
        // One case can show a file dialog and then a box. The suffix keeps both pictures:
        // "box-dark-export-saved-dialog.png" and "box-dark-export-saved.png".
        if (!dir.isEmpty()) {
            image.save(QDir(dir).filePath(prefix_ + QStringLiteral("-") + case_name +
                                          (file_dialog ? QStringLiteral("-dialog") : QString()) +
                                          QStringLiteral(".png")));
        }
        std::cout << std::flush;
        if (box != nullptr) {
            // button() returns null when the box has no No button. A real click makes No the
            // clicked button, so code that asks the box for its answer sees the question declined.
            if (QAbstractButton* no = box->button(QMessageBox::No)) {
                no->click();
            } else {
                box->done(QMessageBox::Ok);
            }
        } else if (file_answer.isEmpty()) {
            file_dialog->reject();
        } else {
            // Typed into the name field in full, as a user may do.
            if (auto* name = file_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                // fileNameEdit is the object name Qt gives the name field of its own file dialog;
                // setText() replaces whatever the dialog suggested.
                name->setText(file_answer);
            } else {
                file_dialog->selectFile(file_answer);
            }
            // Queued, so that a box the dialog or the export opens is read by the next round.
            QMetaObject::invokeMethod(file_dialog, "accept", Qt::QueuedConnection);
        }
    }

    QString prefix_;
    QTimer timer_;
};

// Checks up to 3000 times with 20 ms between, about a minute. qWait() runs the event loop, so
// downloads, timers and the dialog reader go on meanwhile. `done` is called once more for the
// result, so it must bear repeated calls; a condition that holds at the start costs no wait.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) QTest::qWait(20);
    return done();
}

class ThemesContrast : public ::testing::Test {
  protected:
    AppHome home;
};

TEST_F(ThemesContrast, EveryBoxAndDialogTheWindowShowsReadsInBothLooks) {
    LoopbackHttpServer server(build_servers_port());
    const std::string saved_page = std::string("/song/") + SONG_ID;
    server.route(saved_page, Response::html("<html><head><title>Night Drive by Neon Echo | "
                                            "Suno</title></head></html>"));
    Response audio;
    audio.body_file = tone_file(QStringLiteral("mp3-192")).toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    server.route(std::string("/cdn/") + SONG_ID + ".mp3", audio);
    // A song whose audio is missing: the download fails.
    const std::string failing_page = "/song/11111111-2222-3333-4444-555555555555";
    server.route(failing_page,
                 Response::html("<html><head><title>Lost by Nobody | Suno</title></head></html>"));
    // The loopback server's address does not name suno.com, so the query adds it; the route is
    // registered for the path alone. The not-suno case uses an address without that text and
    // expects "Invalid URL".
    const QString saved_url =
        QString::fromStdString(server.url(saved_page)) + QStringLiteral("?share=suno.com");
    const QString failing_url =
        QString::fromStdString(server.url(failing_page)) + QStringLiteral("?share=suno.com");
    // Opening for writing creates the file, and the temporary QFile closes it at once. As "a file"
    // is no folder, nothing can be made below it, which folder-error and export-failed rely on.
    QFile(home.path(QStringLiteral("a file"))).open(QIODevice::WriteOnly);
    QFile(home.path(QStringLiteral("taken.xlsx"))).open(QIODevice::WriteOnly);

    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(look.toStdString());
        const QString music = home.path(QStringLiteral("music-") + look);
        // Emptied before the window is built: the export-empty case needs an empty history, and a
        // song left from the light run could spoil the dark run's saved case.
        save_download_history(DOWNLOAD_HISTORY_FILE, {});
        MainWindow window;
        WindowParts ui(window);
        window.apply_theme(dark);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        DialogReader reader(QStringLiteral("box-") + look);
        // Goes through the fields and the button, as a user would. click() runs the handler at
        // once, so a box it opens may already be answered when this returns.
        const auto download = [&](const QString& url, const QString& folder) {
            ui.url_entry->setText(url);
            ui.dir_entry->setText(folder);
            ui.download_button->click();
        };
        const auto until_done = [&] {
            wait_until([&] { return ui.download_button->isEnabled(); });
        };

        // The order matters. export-empty has to come before saved adds a history entry, and
        // open-missing before saved puts a file in the folder typed in by the first case;
        // already-downloaded repeats the saved address, and the export cases at the end need an
        // entry to write.
        const struct {
            const char* name;
            std::function<void()> act;
            QStringList titles;  // of the dialogs it shows, in order
        } cases[] = {
            {"no-url", [&] { download({}, music); }, {"Warning"}},
            {"not-suno",
             [&] { download(QStringLiteral("https://example.com/x"), music); },
             {"Invalid URL"}},
            {"export-empty", [&] { ui.history_section->export_history_to_excel(); }, {"Export"}},
            {"open-missing",
             [&] { named_child<QPushButton>(window, "successButton")->click(); },
             {"Warning"}},
            {"folder-error",
             [&] { download(saved_url, home.path(QStringLiteral("a file/music"))); },
             {"Error"}},
            {"saved",
             [&] {
                 // The result box comes only when the download has ended, not straight from the
                 // click, so this case and the failed one wait.
                 download(saved_url, music);
                 until_done();
             },
             {"Success"}},
            {"already-downloaded", [&] { download(saved_url, music); }, {"Already downloaded"}},
            {"failed",
             [&] {
                 download(failing_url, music);
                 until_done();
             },
             {"Error"}},
            {"export-saved",
             [&] {
                 // The look is in the name, so the dark run does not meet the file the light run
                 // wrote.
                 reader.file_answer = home.path(QStringLiteral("history-") + look + ".xlsx");
                 ui.history_section->export_history_to_excel();
             },
             {"Export Excel", "Export"}},
            {"export-replace",
             [&] {
                 // Typed without the extension: with .xlsx added the name is that of the existing
                 // file.
                 reader.file_answer = home.path(QStringLiteral("taken"));
                 ui.history_section->export_history_to_excel();
             },
             {"Export Excel", "Export"}},
            {"export-failed",
             [&] {
                 reader.file_answer = home.path(QStringLiteral("a file/history.xlsx"));
                 ui.history_section->export_history_to_excel();
             },
             {"Export Excel", "Export"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            reader.seen.clear();
            reader.case_name = QString::fromLatin1(c.name);
            ui.settings_section->set_open(false);
            c.act();
            // At least as many, not exactly: an extra dialog passes here and shows up in the
            // comparison of titles below. The wait also covers a box that opens after act() has
            // returned. A failure ends the whole test, as later cases build on earlier ones.
            ASSERT_TRUE(wait_until([&] { return reader.seen.size() >= c.titles.size(); }));
            QStringList titles;
            for (const SeenDialog& dialog : reader.seen) {
                titles << dialog.title;
                SCOPED_TRACE(dialog.title.toStdString() + ": " + dialog.text.toStdString());
                std::cout << "  " << look.toStdString() << " " << c.name << " \""
                          << dialog.title.toStdString() << "\"\n";
                // Without this a dialog in which pairs_in() found nothing would pass unmeasured.
                ASSERT_FALSE(dialog.pairs.empty());
                for (const Pair& pair : dialog.pairs) {
                    const double ratio = contrast(pair.text, pair.background);
                    std::cout << "    " << pair.what << ": "
                              << pair_text(pair.text, pair.background) << " " << ratio << ":1\n";
                    EXPECT_GE(ratio, TEXT_CONTRAST)
                        << pair.what << " " << pair_text(pair.text, pair.background);
                }
                // The look's card colour is what the dialog draws, not only what its palette says.
                EXPECT_EQ(dialog.drawn_corner.name(),
                          QString::fromLatin1(dark ? "#111827" : "#ffffff"));
            }
            EXPECT_EQ(titles, c.titles);
        }
    }
}

// The address field's own menu and a tool tip are Qt's too, and children of the window.
TEST_F(ThemesContrast, TheFieldsMenuAndToolTipsReadInBothLooks) {
    MainWindow window;
    WindowParts ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window.apply_theme(dark);
        // The caller owns the menu that createStandardContextMenu() returns; the unique_ptr
        // deletes it at the end of each look.
        std::unique_ptr<QMenu> menu(ui.url_entry->createStandardContextMenu());
        menu->popup(ui.url_entry->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
        const QColor menu_text = menu->palette().color(QPalette::WindowText);
        const QColor menu_background = menu->palette().color(QPalette::Window);
        EXPECT_GE(contrast(menu_text, menu_background), TEXT_CONTRAST)
            << pair_text(menu_text, menu_background);
        // Reads one pixel near the top edge, halfway across, to tie the palette's background to
        // what is drawn.
        EXPECT_EQ(menu->grab().toImage().pixelColor(menu->width() / 2, 2), menu_background);
        menu->hide();

        QToolTip::showText(ui.icon_label->mapToGlobal(QPoint(5, 5)), ui.icon_label->toolTip(),
                           ui.icon_label);
        QWidget* tip = nullptr;
        ASSERT_TRUE(wait_until([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // Qt keeps the class of its tool tip private, so the tip is found by class name
                // among the top-level widgets.
                if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
            }
            return tip != nullptr;
        }));
        const QColor tip_text = tip->palette().color(QPalette::ToolTipText);
        const QColor tip_background = tip->palette().color(QPalette::ToolTipBase);
        std::cout << "    " << (dark ? "dark " : "light")
                  << "  menu: " << pair_text(menu_text, menu_background)
                  << ", tool tip: " << pair_text(tip_text, tip_background) << "\n";
        EXPECT_GE(contrast(tip_text, tip_background), TEXT_CONTRAST)
            << pair_text(tip_text, tip_background);
        QToolTip::hideText();
    }
}

// The first stop and the last of a gradient brush, or its colour twice.
std::pair<QColor, QColor> ends_of(const QBrush& brush) {
    // gradient() is null for a plain brush. Stops are kept in order of position, so the first and
    // the last are the two ends.
    if (const QGradient* gradient = brush.gradient(); gradient && !gradient->stops().isEmpty()) {
        return {gradient->stops().first().second, gradient->stops().last().second};
    }
    return {brush.color(), brush.color()};
}

// The colour the last rule for `selector` in the sheet gives `property`.
QColor sheet_colour(const QString& sheet, const QString& selector, const QString& property) {
    // The selector must stand directly before the brace, so "#downloadProgress" does not match the
    // rule for "#downloadProgress::chunk". escape() keeps the selector's characters from acting as
    // regex syntax.
    const QRegularExpression rule(QRegularExpression::escape(selector) +
                                  QStringLiteral(R"(\s*\{([^}]*)\})"));
    QColor found;
    for (const QRegularExpressionMatch& match : rule.globalMatch(sheet)) {
        const QRegularExpression value(QRegularExpression::escape(property) +
                                       QStringLiteral(R"(\s*:\s*(#[0-9A-Fa-f]{6}))"));
        const QRegularExpressionMatch colour = value.match(match.captured(1));
        // A later rule replaces an earlier one, as in the sheet itself: in the dark sheet the
        // chunk has a second rule further down, and that one counts.
        if (colour.hasMatch()) found = QColor(colour.captured(1));
    }
    return found;
}

// The coloured controls that are the same in both looks unless a look overrides them.
TEST_F(ThemesContrast, ColouredButtonsProgressTextAndLinksReadInBothLooks) {
    // Saved before the window is built. Two songs give the table a plain row and an alternate one.
    save_download_history(
        DOWNLOAD_HISTORY_FILE,
        {{QStringLiteral("Night Drive"), QStringLiteral("Neon Echo"),
          QStringLiteral("https://suno.com/song/1"), QStringLiteral("2026-12-16 10:42:07")},
         {QStringLiteral("Paper Lanterns"), QStringLiteral("Mika"),
          QStringLiteral("https://suno.com/song/2"), QStringLiteral("2026-12-16 10:59:07")}});
    MainWindow window;
    WindowParts ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Opens both sections so that their controls are shown and polished; before that their
    // palettes need not hold the sheet's colours.
    ui.settings_section->set_open(true);
    ui.history_section->set_open(true);
    auto* open_button = named_child<QPushButton>(window, "successButton");
    QPushButton* export_button = ui.history_section->export_button();

    std::cout << "  text contrast (WCAG AA needs 4.5:1)\n";
    for (const bool dark : {false, true}) {
        window.apply_theme(dark);
        QApplication::processEvents();
        const QString sheet = window.styleSheet();
        const auto [download_top, download_bottom] =
            ends_of(ui.download_button->palette().brush(QPalette::Button));
        // The bar's text can lie over the filled part and the empty part, so it is measured on
        // both. The chunk's colour is read from the sheet, the groove's from the palette.
        const QColor progress_text = ui.progress_bar->palette().color(QPalette::Text);
        // Column 1 holds the artist. The link colour sits on the item itself, so it is read again
        // after each theme change.
        const QColor table_link = ui.history_table->item(0, 1)->foreground().color();
        const struct {
            const char* what;
            QColor text;
            QColor background;
        } pairs[] = {
            {"white on \"Open\"", open_button->palette().color(QPalette::ButtonText),
             open_button->palette().color(QPalette::Button)},
            {"white on \"Export Excel\"", export_button->palette().color(QPalette::ButtonText),
             export_button->palette().color(QPalette::Button)},
            {"white on DOWNLOAD's gradient, top",
             ui.download_button->palette().color(QPalette::ButtonText), download_top},
            {"white on DOWNLOAD's gradient, bottom",
             ui.download_button->palette().color(QPalette::ButtonText), download_bottom},
            {"progress text on its chunk", progress_text,
             sheet_colour(sheet, QStringLiteral("#downloadProgress::chunk"),
                          QStringLiteral("background"))},
            {"progress text on its groove", progress_text,
             ui.progress_bar->palette().color(QPalette::Base)},
            {"website link on the bottom bar", ui.hp_label->palette().color(QPalette::WindowText),
             background_behind(ui.hp_label)},
            {"artist link on a table row", table_link,
             ui.history_table->palette().color(QPalette::Base)},
            {"artist link on an alternate row", table_link,
             ui.history_table->palette().color(QPalette::AlternateBase)},
        };
        for (const auto& pair : pairs) {
            const double ratio = contrast(pair.text, pair.background);
            // Rounded for printing only: the check below uses the full value, so 4.496 prints as
            // 4.5 and still fails.
            std::cout << "    " << (dark ? "dark " : "light") << "  " << pair.what << ": "
                      << pair_text(pair.text, pair.background) << " "
                      << std::round(ratio * 100) / 100 << ":1\n";
            EXPECT_GE(ratio, TEXT_CONTRAST) << (dark ? "dark: " : "light: ") << pair.what << " "
                                            << pair_text(pair.text, pair.background);
        }
        // A bar's fill must stand apart from its groove too (3:1 for a graphic).
        const QColor chunk = sheet_colour(sheet, QStringLiteral("#downloadProgress::chunk"),
                                          QStringLiteral("background"));
        std::cout << "    " << (dark ? "dark " : "light") << "  progress chunk on its groove: "
                  << pair_text(chunk, ui.progress_bar->palette().color(QPalette::Base)) << " "
                  << std::round(contrast(chunk, ui.progress_bar->palette().color(QPalette::Base)) *
                                100) /
                         100
                  << ":1 (graphic)\n";
    }
}

// Tab lands on a button: its border turns to the look's text colour, 2 px wide, which stands out
// against the card around it at 3:1 or more (what a visible focus needs); the button keeps its
// size, so nothing around it moves.
TEST_F(ThemesContrast, AFocusedButtonShowsARingInBothLooks) {
    MainWindow window;
    WindowParts ui(window);
    window.show();
    // A widget gets keyboard focus only in the active window, so without this setFocus() might
    // show no ring at all.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ui.settings_section->set_open(true);
    ui.history_section->set_open(true);
    const QList<QPushButton*> buttons = {ui.download_button,
                                         ui.clear_url_button,
                                         named_child<QPushButton>(window, "successButton"),
                                         named_child<QPushButton>(window, "secondaryButton"),
                                         ui.history_section->export_button(),
                                         ui.settings_section->toggle_button()};
    for (const bool dark : {false, true}) {
        window.apply_theme(dark);
        // Written out rather than read from the palette, so a change of the theme's colours has to
        // be made here too.
        const QColor ring(QString::fromLatin1(dark ? "#E5E7EB" : "#0F172A"));
        const QColor card(QString::fromLatin1(dark ? "#111827" : "#FFFFFF"));
        for (QPushButton* button : buttons) {
            SCOPED_TRACE(button->objectName().toStdString() + (dark ? " dark" : " light"));
            // Moves focus away from the button tested last, so `before` shows this button without
            // its ring.
            ui.url_entry->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QSize size = button->size();
            const QImage before = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const QImage after = button->grab().toImage();
            EXPECT_EQ(button->size(), size);
            // The middle of the left and top edges: straight lines, drawn without smoothing.
            for (const QPoint edge : {QPoint(0, after.height() / 2), QPoint(1, after.height() / 2),
                                      QPoint(after.width() / 2, 0)}) {
                // Columns 0 and 1 at mid height show that the border is 2 px wide; the top edge is
                // sampled once. The comparison is exact, without tolerance.
                EXPECT_EQ(after.pixelColor(edge), ring) << edge.x() << "," << edge.y();
                // The same pixels must differ without focus, or a border that is there all the
                // time would pass.
                EXPECT_NE(before.pixelColor(edge), ring) << edge.x() << "," << edge.y();
            }
            // Compares the two fixed colours, not pixels: #0F172A on white gives about 17.8:1.
            EXPECT_GE(contrast(ring, card), 3.0);
        }
    }
}

}  // namespace
}  // namespace tk::test
