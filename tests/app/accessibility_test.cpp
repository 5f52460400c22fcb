// The window as a screen reader and a keyboard meet it: what Qt's accessibility layer reports for
// each control, the Tab order, buttons pressed by key, and a whole download and an export done
// with key presses only.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "resources/app_constants.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/support/app_home.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_catcher.h"
#include "tests/support/page_catcher.h"
#include "tests/support/window_parts.h"

namespace tk::test {
namespace {

// Holds letters of both cases. The page's route and the MP3's route are both built from it as it
// stands.
constexpr const char* SONG_ID = "0a1b2c3d-4e5f-6789-ABCD-ef0123456789";

// Qt keeps and owns the interface, so callers must not delete it. It is null for a null widget.
QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// What a screen reader calls the control: its name, or the name of the label that labels it (how
// Qt names a combo box on Linux, where the name is its current value).
QStringList names_of(QAccessibleInterface* control) {
    QStringList names = {control->text(QAccessible::Name)};
    for (const auto& [other, relation] : control->relations(QAccessible::Label)) {
        names << other->text(QAccessible::Name);
    }
    return names;
}

// Null when no widget of the application has the keyboard focus, for example while none of its
// windows is active.
QWidget* focused() {
    return QApplication::focusWidget();
}

// The key goes to whatever has the focus, not to a widget the test picks, so a misplaced focus
// shows up as a failure. ASSERT_NE leaves only this helper; the calling test goes on.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

// Tab (or Shift+Tab) until `target` has the focus; a failure when it never comes.
void tab_to(QWidget* target, bool forward = true) {
    // The limit turns a control that holds on to Tab, or a target outside the Tab order, into a
    // failure instead of an endless loop. No key is pressed when `target` already has the focus.
    for (int presses = 0; presses < 20 && focused() != target; ++presses) {
        press(forward ? Qt::Key_Tab : Qt::Key_Backtab);
    }
    ASSERT_EQ(focused(), target) << "Tab does not reach " << target->objectName().toStdString();
}

// Answers boxes and dialogs as a keyboard user does: reads a box and presses Enter on it (its
// default button); in a file dialog, presses Enter on the name it suggests.
class KeyboardUser {
  public:
    KeyboardUser() {
        // A native dialog is no Qt widget tree that key clicks could reach, so poll() needs Qt's
        // own dialogs. The attribute belongs to the application and stays set after this object is
        // gone.
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        timer_.setInterval(20);
        // A modal box runs its own event loop inside the call that opened it, which holds up the
        // test's code. Timer events are still delivered in that loop, so the answer has to come
        // from here.
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    QStringList boxes;  // "title: text"
    int file_dialogs = 0;

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        // A box can stay open for several ticks. It is noted once, when first seen, but gets Enter
        // at every tick until it closes.
        if (modal != seen_) {
            seen_ = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
            } else if (qobject_cast<QFileDialog*>(modal) != nullptr) {
                ++file_dialogs;
            }
        }
        // The key goes to the dialog's own focus widget, as a real key press would; a dialog
        // without one gets the key itself.
        QTest::keyClick(modal->focusWidget() != nullptr ? modal->focusWidget() : modal,
                        Qt::Key_Return);
    }

    QTimer timer_;
    // Becomes null when the dialog is destroyed, so a later dialog that happens to get the same
    // address still counts as new.
    QPointer<QWidget> seen_;
};

// GoogleTest makes a new fixture for each test. `home` is a member, so it exists before the test
// body creates its MainWindow and is destroyed after it.
class Accessibility : public ::testing::Test {
  protected:
    // Shown and active, so key presses reach the focused control.
    void show(MainWindow& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        // Activation may only take effect once events are processed, so this waits for it. A
        // failure ends show() alone, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    AppHome home;
};

TEST_F(Accessibility, EveryControlHasANameItsRoleAndWhatItDoes) {
    MainWindow window;
    WindowParts ui(window);
    QPushButton* export_button = ui.history_section->export_button();
    // One row per control. `name` must equal one of the names the control goes by, while
    // `description` need only be a part of the reported one. The "✕" button, for instance, must be
    // called "Clear URL" although its text is a sign.
    const struct {
        QWidget* widget;
        QAccessible::Role role;
        const char* visible;  // the text on screen, unchanged; null where none is checked
        const char* name;
        const char* description;  // a part of it; "" where the name says it all
    } controls[] = {
        {ui.url_entry, QAccessible::EditableText, nullptr, "Suno URL", "Enter starts the download"},
        {ui.clear_url_button, QAccessible::Button, "✕", "Clear URL", "Empties the address field"},
        {ui.download_button, QAccessible::Button, "⬇  DOWNLOAD", "Download", "MP3"},
        {ui.progress_bar, QAccessible::ProgressBar, nullptr, "Download progress", ""},
        {ui.theme_button, QAccessible::Button, "🌙 Dark", "Dark look", "light and the dark look"},
        {ui.settings_section->toggle_button(), QAccessible::Button, "⚙  Settings    Show ▼",
         "Settings", "shows the section"},
        {ui.always_on_top_check, QAccessible::CheckBox, "Always on Top", "Always on Top",
         "above other windows"},
        {ui.dir_entry, QAccessible::EditableText, nullptr, "Save folder", "saved"},
        {named_child<QPushButton>(window, "secondaryButton"), QAccessible::Button, "Browse",
         "Browse", "Chooses the save folder"},
        {named_child<QPushButton>(window, "successButton"), QAccessible::Button, "Open",
         "Open save folder", "file manager"},
        {ui.quality_combo, QAccessible::ComboBox, nullptr, "Quality", "bitrate"},
        {ui.history_section->toggle_button(), QAccessible::Button, "📜  Download History    Show ▼",
         "Download History", "shows the section"},
        {ui.history_table, QAccessible::Table, nullptr, "Download History",
         "Enter on a row opens its track's page"},
        {export_button, QAccessible::Button, "📊  Export Excel", "Export Excel", "workbook"},
        {ui.hp_label, QAccessible::StaticText, nullptr, "Official Website", "tunekite.app"},
        {ui.icon_label, QAccessible::Graphic, nullptr, "Open Official Website", ""},
    };
    for (const auto& c : controls) {
        ASSERT_NE(c.widget, nullptr);
        SCOPED_TRACE(c.name);
        QAccessibleInterface* control = accessible(c.widget);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), c.role);
        EXPECT_TRUE(names_of(control).contains(QString::fromUtf8(c.name)))
            << names_of(control).join(QLatin1Char('|')).toStdString();
        // Every string contains the empty string, so a row with "" checks nothing here.
        EXPECT_TRUE(
            control->text(QAccessible::Description).contains(QString::fromUtf8(c.description)))
            << control->text(QAccessible::Description).toStdString();
        if (c.visible != nullptr) {
            // Read as a Qt property, because the widgets in the table are of different classes and
            // QWidget itself has no text().
            EXPECT_EQ(c.widget->property("text").toString(), QString::fromUtf8(c.visible));
        }
    }

    // Whatever takes the focus is named in words, not by an emoji or a sign.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Left out are widgets that Tab does not stop at, those that pass their focus on to
        // another widget, and children that live in a window of their own, such as a popup.
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || widget->focusProxy() != nullptr ||
            widget->window() != &window) {
            continue;
        }
        // A scroll area's viewport is an inner part of it; the area itself is a widget of this
        // loop too and is checked there. The static_cast is reached only after the qobject_cast
        // has succeeded.
        if (widget->parentWidget() != nullptr &&
            qobject_cast<QAbstractScrollArea*>(widget->parentWidget()) != nullptr &&
            widget == static_cast<QAbstractScrollArea*>(widget->parentWidget())->viewport()) {
            continue;
        }
        const QString name = names_of(accessible(widget)).join(QLatin1Char('|'));
        // Two Latin letters in a row are asked for: "Browse" passes, "✕" or a lone emoji does not.
        EXPECT_TRUE(name.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))))
            << widget->metaObject()->className() << " '" << widget->objectName().toStdString()
            << "' is named '" << name.toStdString() << "'";
    }
}

TEST_F(Accessibility, StatesAndValuesFollowTheWindow) {
    // Written before the window is created, so the row is in the file whenever the window reads
    // it. The artist cell checked further down comes from this entry.
    save_download_history(
        DOWNLOAD_HISTORY_FILE,
        {{QStringLiteral("Night Drive"), QStringLiteral("Neon Echo"),
          QStringLiteral("https://suno.com/song/x"), QStringLiteral("2025-01-31 09:05:07")}});
    MainWindow window;
    WindowParts ui(window);
    show(window);
    // Nothing has been clicked or pressed yet: the address field must have the focus from the
    // start.
    EXPECT_TRUE(accessible(ui.url_entry)->state().focused);
    EXPECT_TRUE(accessible(ui.download_button)->state().focusable);
    EXPECT_TRUE(accessible(ui.hp_label)->state().focusable);

    // A section's toggle says whether pressing it shows or hides the section.
    QPushButton* settings = ui.settings_section->toggle_button();
    EXPECT_TRUE(accessible(settings)->text(QAccessible::Description).startsWith("Hidden"));
    settings->click();
    EXPECT_TRUE(accessible(settings)->text(QAccessible::Description).startsWith("Shown"));

    // The theme button is named after the look it switches to, as its text shows.
    ui.theme_button->click();
    EXPECT_EQ(accessible(ui.theme_button)->text(QAccessible::Name), QStringLiteral("Light look"));
    ui.theme_button->click();
    EXPECT_EQ(accessible(ui.theme_button)->text(QAccessible::Name), QStringLiteral("Dark look"));

    // The same interface is asked before and after the click, so its state has to follow the
    // widget and not be a copy from when it was first asked for.
    QAccessibleInterface* check = accessible(ui.always_on_top_check);
    EXPECT_TRUE(check->state().checkable);
    EXPECT_FALSE(check->state().checked);
    ui.always_on_top_check->click();
    EXPECT_TRUE(check->state().checked);
    ui.always_on_top_check->click();

    // The artist cell reads as the artist, and as a link.
    ui.history_section->set_open(true);
    QAccessibleTableInterface* table = accessible(ui.history_table)->tableInterface();
    ASSERT_NE(table, nullptr);
    // Row and column count from zero: this is the second column of the only row.
    QAccessibleInterface* artist = table->cellAt(0, 1);
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(artist->text(QAccessible::Name), QStringLiteral("Neon Echo"));
    EXPECT_TRUE(artist->text(QAccessible::Description).contains(QStringLiteral("track's page")));

    // Set directly, so no download is needed; 42 must come back as it is, with 100 as the end of
    // the scale.
    ui.progress_bar->setValue(42);
    QAccessibleValueInterface* progress = accessible(ui.progress_bar)->valueInterface();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->currentValue().toInt(), 42);
    EXPECT_EQ(progress->maximumValue().toInt(), 100);
}

TEST_F(Accessibility, TabFollowsTheJobAndSkipsClosedSections) {
    // Rows in the table: Tab must leave it, not walk its cells.
    const DownloadHistoryEntry entry = {QStringLiteral("Song"), QStringLiteral("Artist"),
                                        QStringLiteral("https://suno.com/song/x"),
                                        QStringLiteral("2025-01-31 09:05:07")};
    // Two rows, so that a table which used Tab to go from cell to cell would have somewhere to go
    // and spoil the order below.
    save_download_history(DOWNLOAD_HISTORY_FILE, {entry, entry});
    MainWindow window;
    WindowParts ui(window);
    show(window);
    QWidget* const settings = ui.settings_section->toggle_button();
    QWidget* const history = ui.history_section->toggle_button();
    QWidget* const export_button = ui.history_section->export_button();
    // `order` is one full round starting at the address field. The controls inside the two
    // sections appear only in the open case, and the icon, though it has an accessible name, is in
    // neither.
    const struct {
        const char* name;
        bool open;
        QList<QWidget*> order;
    } cases[] = {
        {"sections closed",
         false,
         {ui.url_entry, ui.download_button, ui.clear_url_button, settings, history, ui.theme_button,
          ui.hp_label}},
        {"sections open",
         true,
         {ui.url_entry, ui.download_button, ui.clear_url_button, settings, ui.always_on_top_check,
          ui.dir_entry, named_child<QWidget>(window, "secondaryButton"),
          named_child<QWidget>(window, "successButton"), ui.quality_combo, history,
          ui.history_table, export_button, ui.theme_button, ui.hp_label}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.settings_section->set_open(c.open);
        ui.history_section->set_open(c.open);
        ui.url_entry->setFocus(Qt::TabFocusReason);
        QList<QWidget*> visited = {focused()};
        // As many presses as there are controls make a full round: 7 controls in the closed case
        // give 8 entries, the last being the address field again.
        for (qsizetype i = 0; i < c.order.size(); ++i) {
            press(Qt::Key_Tab);
            visited << focused();
        }
        EXPECT_EQ(visited, c.order + QList<QWidget*>{ui.url_entry});  // and round again
        // The round forward ended on the address field, so the first Shift+Tab must land on the
        // last control, and the walk ends at the address field once more.
        for (qsizetype i = c.order.size() - 1; i >= 0; --i) {
            press(Qt::Key_Backtab);
            EXPECT_EQ(focused(), c.order[i]);
        }
    }
}

TEST_F(Accessibility, EveryButtonIsPressedWithSpaceAndWithEnter) {
    MainWindow window;
    WindowParts ui(window);
    // The folder does not exist, so "Open" must answer with a box.
    ui.dir_entry->setText(home.path(QStringLiteral("not there yet")));
    show(window);
    ui.settings_section->set_open(true);
    ui.history_section->set_open(true);
    ModalCatcher catcher;  // cancels the folder dialog, closes the boxes
    PageCatcher pages;

    // Makes a condition that can be polled later. `text` is copied into it because the parameter
    // is gone by then; `catcher` is held by reference and outlives the table. Only the latest box
    // is compared.
    const auto box_said = [&](const char* text) {
        return [&catcher, text] {
            return !catcher.boxes().isEmpty() &&
                   catcher.boxes().last().text == QString::fromUtf8(text);
        };
    };
    // The order of the first two rows matters: "clear" fills the address field and its press must
    // empty it, and "download" then relies on the empty field for its message. "export" expects
    // its message because this test saves no history.
    const struct {
        const char* name;
        QWidget* control;
        std::function<void()> before;
        std::function<bool()> pressed;
    } cases[] = {
        {"clear", ui.clear_url_button, [&] { ui.url_entry->setText(QStringLiteral("x")); },
         [&] { return ui.url_entry->text().isEmpty(); }},
        {"download", ui.download_button, [] {}, box_said("Please enter a URL.")},
        {"settings toggle", ui.settings_section->toggle_button(), [] {},
         [&] { return !ui.settings_section->is_open(); }},
        {"browse", named_child<QWidget>(window, "secondaryButton"), [] {},
         [&] { return catcher.file_dialogs() == 1; }},
        {"open", named_child<QWidget>(window, "successButton"), [] {},
         box_said("Please specify a save folder.")},
        {"export", ui.history_section->export_button(), [] {}, box_said("No history to export.")},
        {"history toggle", ui.history_section->toggle_button(), [] {},
         [&] { return !ui.history_section->is_open(); }},
        {"theme", ui.theme_button, [] {}, [&] { return window.is_dark_theme(); }},
        {"website link", ui.hp_label, [] {},
         [&] { return pages.seen == QStringList{QString::fromUtf8(OFFICIAL_HP_URL)}; }},
    };
    for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (key == Qt::Key_Space ? " with Space" : " with Enter"));
            // Each case starts from the same state. The toggle rows expect a section to have
            // closed, so both must be open; the theme row expects the dark look, so it starts from
            // the light one; the browse row expects a count of exactly one dialog, so the catcher
            // is emptied.
            ui.settings_section->set_open(true);
            ui.history_section->set_open(true);
            window.apply_theme(false);
            catcher.clear();
            pages.seen.clear();
            c.before();
            QApplication::setActiveWindow(&window);  // back from the last box
            c.control->setFocus(Qt::TabFocusReason);
            // Without this check the key could go to another control and the failure would be
            // blamed on the wrong one.
            ASSERT_EQ(focused(), c.control);
            press(key);
            EXPECT_TRUE(ModalCatcher::wait_until(c.pressed, 5000));
        }
    }
    // Space ticks the check box.
    ui.always_on_top_check->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_TRUE(ui.always_on_top_check->isChecked());
}

TEST_F(Accessibility, AWholeDownloadAndAnExportWithTheKeyboardAlone) {
    LoopbackHttpServer server(build_servers_port());
    const std::string page_path = std::string("/song/") + SONG_ID;
    // The title supplies both names: "Night Drive by Neon Echo | Suno" must end up as the file
    // "Night Drive_Neon Echo.mp3" checked below.
    server.route(
        page_path,
        Response::html("<html><head><title>Night Drive by Neon Echo | Suno</title></head></html>"));
    Response audio;
    audio.body_file = tone_file(QStringLiteral("mp3-192")).toStdString();
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    server.route(std::string("/cdn/") + SONG_ID + ".mp3", audio);
    // The query stays part of the address: the history has to give back the whole of it when the
    // track's page is opened later on.
    const QString url =
        QString::fromStdString(server.url(page_path)) + QStringLiteral("?share=suno.com");
    const QString folder = home.path(QStringLiteral("music"));

    MainWindow window;
    WindowParts ui(window);
    show(window);
    // Must exist before the first box opens, since from then on only its timer can answer.
    // Declared after the window, it is destroyed first, and its timer stops with it.
    KeyboardUser user;
    PageCatcher pages;
    ASSERT_EQ(focused(), ui.url_entry);

    // Paste the address.
    QGuiApplication::clipboard()->setText(url);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ui.url_entry->text(), url);

    // Open the settings, type the folder, choose the lowest quality.
    tab_to(ui.settings_section->toggle_button());
    press(Qt::Key_Space);
    ASSERT_TRUE(ui.settings_section->is_open());
    tab_to(ui.dir_entry);
    // Selects the text already in the field, so that the typed folder replaces it instead of being
    // added to it.
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused(), folder);
    tab_to(ui.quality_combo);
    // Home goes to the first entry of the list, which must be the lowest quality.
    press(Qt::Key_Home);
    EXPECT_EQ(ui.quality_combo->currentText(), QStringLiteral("Low Quality (128kbps)"));

    // Back to DOWNLOAD, and Enter.
    tab_to(ui.download_button, false);
    press(Qt::Key_Return);
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !user.boxes.isEmpty(); }));
    // The whole list is compared, so an extra box, such as a question before the download, would
    // fail here too.
    EXPECT_EQ(user.boxes, QStringList{QStringLiteral("Success: Saved to the specified folder.")});
    const auto facts =
        probe_audio(QDir(folder).filePath(QStringLiteral("Night Drive_Neon Echo.mp3")));
    // 128000 bits per second shows that the quality chosen with Home reached the saved file.
    EXPECT_EQ(facts.bit_rate, 128000);

    // The artist's page, from the history table, once the window has the focus back.
    ASSERT_TRUE(
        ModalCatcher::wait_until([] { return QApplication::activeModalWidget() == nullptr; }));
    show(window);
    tab_to(ui.history_section->toggle_button());
    press(Qt::Key_Return);
    ASSERT_TRUE(ui.history_section->is_open());
    tab_to(ui.history_table);
    // No arrow key comes first: the table must have a row to act on as soon as Tab reaches it.
    press(Qt::Key_Return);
    EXPECT_EQ(pages.seen, QStringList{url});

    // Export under the name the dialog suggests.
    tab_to(ui.history_section->export_button());
    press(Qt::Key_Return);
    // The list still holds the box from the download, so the export's is the second.
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return user.boxes.size() == 2; }));
    EXPECT_EQ(user.file_dialogs, 1);
    EXPECT_EQ(user.boxes.last(), QStringLiteral("Export: Excel file saved."));
    // The workbook is looked for in the default save folder, not in `folder`, where the MP3 went.
    // The pattern leaves the end of the suggested name open.
    const QStringList workbooks =
        QDir(default_save_dir()).entryList({QStringLiteral("tunekite_download_history_*.xlsx")});
    EXPECT_EQ(workbooks.size(), 1);
}

}  // namespace
}  // namespace tk::test
