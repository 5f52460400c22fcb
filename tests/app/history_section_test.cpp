/*
 * Drives the download history section inside a real MainWindow, from the history file on disk to
 * the table, the artist links and the Excel export. The window reads its history as it starts, so
 * a test that needs entries writes the file before it builds the window. Catchers take the place
 * of the user for message boxes, file dialogs and opened web pages. The outcome is then read back
 * from the widgets, from what the catchers saw and from the files in the fixture's home.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <functional>

#include "app/collapsible_section.h"
#include "app/main_window.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/support/app_home.h"
#include "tests/support/fifo.h"
#include "tests/support/file_bytes.h"
#include "tests/support/modal_catcher.h"
#include "tests/support/page_catcher.h"
#include "tests/support/window_parts.h"

namespace tk::test {
namespace {

// GoogleTest builds a new fixture for each test, so the home exists before the test body runs and
// outlives the windows, which are locals of that body.
class HistorySectionTest : public ::testing::Test {
  protected:
    // Goes through the store's own save, so the file has the form the program writes. It replaces
    // what the file held, which the tests with several cases rely on.
    void write_history(const DownloadHistory& history) {
        save_download_history(DOWNLOAD_HISTORY_FILE, history);
    }

    // Searches the window's whole widget tree by object name. findChild gives null when nothing
    // matches, so a new name for the button has to be followed here.
    static QPushButton* export_button(MainWindow& window) {
        return window.findChild<QPushButton*>(QStringLiteral("infoButton"));
    }

    AppHome home;
    // Newest first, the order in which the table shows them. The first address carries an & that
    // has to reach the opened page unchanged; the second entry has no address, so its artist has
    // nothing to open.
    const DownloadHistory two = {
        {QStringLiteral("Newest"), QStringLiteral("Neon Echo"),
         QStringLiteral("https://suno.com/song/new?a=1&b=2"),
         QStringLiteral("2025-01-31 09:05:07")},
        {QStringLiteral("Older"), QStringLiteral("Nobody"), QString(),
         QStringLiteral("2025-01-30 08:00:00")},
    };
};

TEST_F(HistorySectionTest, ShowsTheHistoryAndOpensAnArtistsPage) {
    write_history(two);
    PageCatcher pages;
    MainWindow window;
    WindowParts ui(window);
    EXPECT_EQ(ui.history_section->toggle_button()->text(),
              QStringLiteral("📜  Download History    Show ▼"));
    ui.history_section->toggle_button()->click();
    ASSERT_EQ(ui.history_table->rowCount(), 2);
    EXPECT_EQ(ui.history_table->item(0, 0)->text(), QStringLiteral("Newest"));

    // These three calls must open nothing. The check at the end compares the complete list of
    // pages, so a page opened by one of them would fail it.
    ui.history_section->on_history_cell_clicked(0, 0);  // title: only selects
    ui.history_section->on_history_cell_clicked(1, 1);  // an entry without an address
    ui.history_section->on_history_cell_clicked(5, 1);  // past the list
    window.show();
    QTableWidget* table = ui.history_table;
    // visualItemRect answers in viewport coordinates, so the click is sent to the viewport and not
    // to the table, whose origin lies outside the headers.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(0, 1)).center());
    EXPECT_EQ(pages.seen, QStringList{QStringLiteral("https://suno.com/song/new?a=1&b=2")});
}

// The table is filled as its section opens, so whatever changed the list while it was closed
// (a download, a save that took in another copy's entries) shows once it opens.
TEST_F(HistorySectionTest, TheTableShowsTheListAsItIsWhenTheSectionOpens) {
    // Reads the first column as it stands. An empty history has its notice in that column, so the
    // notice counts as a title here and the first case expects it.
    const auto titles_shown = [](const QTableWidget* table) {
        QStringList titles;
        for (int row = 0; row < table->rowCount(); ++row) titles << table->item(row, 0)->text();
        return titles;
    };
    // A case gives the file as the window finds it, a change made while the section is closed, and
    // the titles expected on opening it again.
    const struct {
        const char* name;
        DownloadHistory at_start;
        std::function<void(HistorySection&)> change;
        QStringList shown;
    } cases[] = {
        {"nothing yet", {}, [](HistorySection&) {}, {QStringLiteral("No download history yet.")}},
        {"the list read at start", two, [](HistorySection&) {}, {"Newest", "Older"}},
        {"a download while closed",
         {},
         [](HistorySection& s) {
             s.add_download_history(QStringLiteral("New"), QStringLiteral("Me"),
                                    QStringLiteral("https://suno.com/song/n"));
         },
         {"New"}},
        {"another copy's entry, taken in by a save while closed",
         two,
         [&](HistorySection& s) {
             // Written to the file behind the window's back: the window holds two entries, the
             // file now three. The section's save has to end with three, neither dropping the new
             // one nor doubling the two they share.
             DownloadHistory from_elsewhere = two;
             from_elsewhere.prepend({QStringLiteral("Elsewhere"), QStringLiteral("Me"),
                                     QStringLiteral("https://suno.com/song/e"),
                                     QStringLiteral("2025-02-01 10:00:00")});
             write_history(from_elsewhere);
             s.save_download_history();
         },
         {"Elsewhere", "Newest", "Older"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home, so the file left by the last case is replaced before the next
        // window reads it.
        write_history(c.at_start);
        MainWindow window;
        WindowParts ui(window);
        // Opened once and closed again, so the change meets a table filled before it.
        ui.history_section->set_open(true);
        ui.history_section->set_open(false);
        c.change(*ui.history_section);
        ui.history_section->set_open(true);
        EXPECT_EQ(titles_shown(ui.history_table), c.shown);
        // While open, a download shows at once.
        ui.history_section->add_download_history(QStringLiteral("Open"), QStringLiteral("Me"),
                                                 QStringLiteral("https://suno.com/song/o"));
        // A new download goes on top, so row 0 is enough to look at, whether the table showed
        // entries or the notice before.
        EXPECT_EQ(ui.history_table->item(0, 0)->text(), QStringLiteral("Open"));
    }
}

// No history file is written, so the list is empty. The warning has to come before a place is
// asked for, hence no file dialog at all.
TEST_F(HistorySectionTest, ExportWarnsWhenThereIsNothingToExport) {
    MainWindow window;
    WindowParts ui(window);
    // click() returns after the export has run, and a modal box would hold it there, so the
    // catcher has to be in place first.
    ModalCatcher catcher;
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Export"));
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("No history to export."));
    EXPECT_EQ(catcher.boxes().first().icon, QMessageBox::Warning);
    EXPECT_EQ(catcher.file_dialogs(), 0);
}

TEST_F(HistorySectionTest, ExportWritesTheWorkbookWhereTheUserChose) {
    write_history(two);
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;

    catcher.answer_file_dialogs_with(QString());  // cancelled: nothing happens
    export_button(window)->click();
    EXPECT_EQ(catcher.file_dialogs(), 1);
    EXPECT_TRUE(catcher.boxes().isEmpty());
    const auto offer = catcher.file_dialog_offers().first();
    EXPECT_EQ(offer.caption, QStringLiteral("Export Excel"));
    EXPECT_EQ(offer.filters, QStringLiteral("Excel Workbook (*.xlsx)"));
    // The digits change with the moment of export, so the shape alone is checked:
    // tunekite_download_history_20250131_090507.xlsx would match.
    static const QRegularExpression suggested(
        QStringLiteral("^tunekite_download_history_\\d{8}_\\d{6}\\.xlsx$"));
    EXPECT_EQ(QFileInfo(offer.suggested_path).absolutePath(), default_dir);
    EXPECT_TRUE(suggested.match(QFileInfo(offer.suggested_path).fileName()).hasMatch())
        << offer.suggested_path.toStdString();

    // The answer has no extension. The export adds .xlsx and must leave nothing under the bare
    // name.
    catcher.answer_file_dialogs_with(home.path(QStringLiteral("report")));
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Export"));
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Excel file saved."));
    EXPECT_TRUE(QFile::exists(home.path(QStringLiteral("report.xlsx"))));
    EXPECT_FALSE(QFile::exists(home.path(QStringLiteral("report"))));
}

// The dialog approved "report"; "report.xlsx" is what gets written, so an existing file of
// that name must be asked about first, as the dialog itself would have.
TEST_F(HistorySectionTest, ExportAsksBeforeReplacingTheFileTheAddedExtensionNames) {
    write_history(two);
    MainWindow window;
    ModalCatcher catcher;
    const QString existing = home.path(QStringLiteral("report.xlsx"));
    // These bytes are no workbook, so a file left alone and a file replaced can be told apart.
    ASSERT_TRUE(write_file(existing, "the user's own workbook"));
    catcher.answer_file_dialogs_with(home.path(QStringLiteral("report")));

    // After No the question stays the one box: neither success nor failure is reported, and the
    // old bytes remain.
    catcher.answer_questions_with(QMessageBox::No);
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    // A copy, because clear() below empties the list of boxes while the question's text is still
    // needed for comparison.
    const CaughtBox question = catcher.boxes().first();
    EXPECT_EQ(question.title, QStringLiteral("Export"));
    EXPECT_EQ(question.text,
              QStringLiteral("report.xlsx already exists.\nDo you want to replace it?"));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(read_file(existing), "the user's own workbook");

    // Starts the count of boxes afresh. The path given for file dialogs still holds, so the second
    // export meets the same existing file.
    catcher.clear();
    catcher.answer_questions_with(QMessageBox::Yes);
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 2);
    EXPECT_EQ(catcher.boxes().at(0).text, question.text);
    EXPECT_EQ(catcher.boxes().at(1).text, QStringLiteral("Excel file saved."));
    // An .xlsx file is a ZIP archive, and these four bytes open one.
    EXPECT_TRUE(read_file(existing).startsWith("PK\x03\x04"));

    // A new name is not asked about.
    catcher.clear();
    catcher.answer_file_dialogs_with(home.path(QStringLiteral("fresh")));
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Excel file saved."));
    EXPECT_TRUE(QFile::exists(home.path(QStringLiteral("fresh.xlsx"))));
}

TEST_F(HistorySectionTest, AFailedExportSaysWhyAndKeepsTheHistory) {
    write_history(two);
    QFile history(DOWNLOAD_HISTORY_FILE);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QByteArray before = history.readAll();
    // An open QFile cannot be opened again, and the same object reads the file a second time at
    // the end.
    history.close();

    MainWindow window;

    WindowParts ui(window);
    ModalCatcher catcher;
    // The folder does not exist, so the write fails even for root, whom a permission would not
    // stop. The name already ends in .xlsx.
    catcher.answer_file_dialogs_with(home.path(QStringLiteral("no/such/folder/report.xlsx")));
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Export"));
    EXPECT_TRUE(catcher.boxes().first().text.startsWith(QStringLiteral("Excel export failed.\n")))
        << catcher.boxes().first().text.toStdString();
    // The fixed first line is not enough: a reason must follow it, though its wording is left
    // open.
    EXPECT_GT(catcher.boxes().first().text.size(), QStringLiteral("Excel export failed.\n").size());
    EXPECT_EQ(ui.history_section->download_history(), two);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), before);
}

// The file is there at start but cannot be read (a virus scanner's or sync tool's brief lock,
// a permission); by the time the window closes it reads well again. Its entries never reached
// the window, so the save at close must not put "[]" in their place: it keeps a copy aside and
// takes the entries in, as it does with what another copy of the program wrote. Root ignores
// permissions, so a FIFO and an oversized copy of the same entries stand in for the lock.
TEST_F(HistorySectionTest, AHistoryFileUnreadableAtStartIsNotOverwrittenAtClose) {
    // The exact bytes of the file for these entries, used to put it back and to compare both
    // copies at the end.
    const QByteArray user_file = history_file_bytes(two);
    const struct {
        const char* name;
        // Returns void because the ASSERT macros used inside need that.
        std::function<void()> make_unreadable;
    } cases[] = {
        {"a FIFO", [] { ASSERT_TRUE(make_fifo(DOWNLOAD_HISTORY_FILE)); }},
        {"past the size limit",
         [&] {
             // Newlines after the JSON leave its content valid, so size alone makes the file
             // unreadable: it passes the limit by the length of user_file.
             ASSERT_TRUE(write_file(DOWNLOAD_HISTORY_FILE,
                                    user_file + QByteArray(MAX_HISTORY_FILE_BYTES, '\n')));
         }},
    };
    const QDir data(APP_DATA_DIR);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt lists a FIFO under System, not Files. Without this clearing, the copy set aside in
        // the first case would be counted again in the second.
        for (const QString& name : data.entryList(QDir::Files | QDir::System)) {
            QFile::remove(data.filePath(name));
        }
        c.make_unreadable();
        {
            // Opening a FIFO for reading can block until a writer comes, so the watchdog has to be
            // running before the window is built.
            FifoWatchdog watchdog(DOWNLOAD_HISTORY_FILE);
            MainWindow window;
            WindowParts ui(window);
            EXPECT_FALSE(watchdog.had_to_release()) << "the window waited for the FIFO";
            EXPECT_TRUE(ui.history_section->download_history().isEmpty());

            // Writing to the path as it stands would go into the FIFO; removing it first makes the
            // new file an ordinary one.
            QFile::remove(DOWNLOAD_HISTORY_FILE);
            ASSERT_TRUE(write_file(DOWNLOAD_HISTORY_FILE, user_file));
            // Closing triggers the save under test. The block then ends, so window and watchdog
            // are gone before the folder is examined.
            window.close();
        }
        const QStringList aside =
            data.entryList({QStringLiteral("download_history.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1) << data.entryList().join(',').toStdString();
        EXPECT_EQ(read_file(data.filePath(aside.first())), user_file);
        EXPECT_EQ(read_file(DOWNLOAD_HISTORY_FILE), user_file);
    }
}

}  // namespace
}  // namespace tk::test
