#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include "app/collapsible_section.h"
#include "app/main_window.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "tests/app/window_parts.h"
#include "tests/support/app_home.h"
#include "tests/support/modal_catcher.h"

namespace tk::test {
namespace {

class HistorySectionTest : public ::testing::Test {
  protected:
    void write_history(const DownloadHistory& history) {
        save_download_history(DOWNLOAD_HISTORY_FILE, history);
    }

    static QPushButton* export_button(MainWindow& window) {
        return window.findChild<QPushButton*>(QStringLiteral("infoButton"));
    }

    AppHome home;
    const DownloadHistory two = {
        {QStringLiteral("Newest"), QStringLiteral("Neon Echo"),
         QStringLiteral("https://suno.com/song/new?a=1&b=2"),
         QStringLiteral("2025-01-31 09:05:07")},
        {QStringLiteral("Older"), QStringLiteral("Nobody"), QString(),
         QStringLiteral("2025-01-30 08:00:00")},
    };
};

// Receives what the desktop would open in a browser (Qt's own hook for web addresses).
class PageCatcher : public QObject {
    Q_OBJECT
  public:
    PageCatcher() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~PageCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QStringList seen;
  public slots:
    void open(const QUrl& url) { seen << url.toString(); }
};

TEST_F(HistorySectionTest, ShowsTheHistoryAndOpensAnArtistsPage) {
    write_history(two);
    PageCatcher pages;
    MainWindow window;
    WindowParts ui(window);
    ASSERT_EQ(ui.history_table->rowCount(), 2);
    EXPECT_EQ(ui.history_table->item(0, 0)->text(), QStringLiteral("Newest"));
    EXPECT_EQ(ui.history_section->toggle_button()->text(),
              QStringLiteral("📜  Download History    Show ▼"));

    ui.history_section->on_history_cell_clicked(0, 0);  // title: only selects
    ui.history_section->on_history_cell_clicked(1, 1);  // an entry without an address
    ui.history_section->on_history_cell_clicked(5, 1);  // past the list
    window.show();
    ui.history_section->set_open(true);
    QTableWidget* table = ui.history_table;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(0, 1)).center());
    EXPECT_EQ(pages.seen, QStringList{QStringLiteral("https://suno.com/song/new?a=1&b=2")});
}

TEST_F(HistorySectionTest, ExportWarnsWhenThereIsNothingToExport) {
    MainWindow window;
    WindowParts ui(window);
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
    static const QRegularExpression suggested(
        QStringLiteral("^tunekite_download_history_\\d{8}_\\d{6}\\.xlsx$"));
    EXPECT_EQ(QFileInfo(offer.suggested_path).absolutePath(), default_dir);
    EXPECT_TRUE(suggested.match(QFileInfo(offer.suggested_path).fileName()).hasMatch())
        << offer.suggested_path.toStdString();

    catcher.answer_file_dialogs_with(home.path(QStringLiteral("report")));
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Export"));
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Excel file saved."));
    EXPECT_TRUE(QFile::exists(home.path(QStringLiteral("report.xlsx"))));
    EXPECT_FALSE(QFile::exists(home.path(QStringLiteral("report"))));
}

TEST_F(HistorySectionTest, AFailedExportSaysWhyAndKeepsTheHistory) {
    write_history(two);
    QFile history(DOWNLOAD_HISTORY_FILE);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QByteArray before = history.readAll();
    history.close();

    MainWindow window;

    WindowParts ui(window);
    ModalCatcher catcher;
    catcher.answer_file_dialogs_with(home.path(QStringLiteral("no/such/folder/report.xlsx")));
    export_button(window)->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Export"));
    EXPECT_TRUE(catcher.boxes().first().text.startsWith(QStringLiteral("Excel export failed.\n")))
        << catcher.boxes().first().text.toStdString();
    EXPECT_GT(catcher.boxes().first().text.size(), QStringLiteral("Excel export failed.\n").size());
    EXPECT_EQ(ui.history_section->download_history(), two);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), before);
}

}  // namespace
}  // namespace tk::test

#include "history_section_test.moc"
