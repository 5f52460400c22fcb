// The history table as real widgets on the offscreen platform: its set-up, its two states and
// the moves between them.
#include "app/history_table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "app/themes.h"

namespace tk::test {
namespace {

const QColor LINK(QStringLiteral("#2563EB"));

// Numbers the entries from 0 so that rows differ. The seconds are the last two digits, padded: 7
// gives 07 and 123 gives 23. They serve as text to compare, not as real times.
DownloadHistory entries(int count) {
    DownloadHistory history;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        history << DownloadHistoryEntry{"Title " + n, "Artist " + n, "https://suno.com/song/" + n,
                                        "2025-01-31 09:05:" + n.right(2).rightJustified(2, '0')};
    }
    return history;
}

class HistoryTableTest : public ::testing::Test {
  protected:
    // Built without a parent, so this pointer is the owner. A test that gives the table a parent
    // has to take it back before that parent goes.
    std::unique_ptr<QTableWidget> table_{create_history_table(nullptr)};

    // The notice sits in the first cell and spans the three columns. The row count and the item
    // are asserted first, since the later lines read through them.
    void expect_empty_state() {
        ASSERT_EQ(table_->rowCount(), 1);
        ASSERT_NE(table_->item(0, 0), nullptr);
        EXPECT_EQ(table_->item(0, 0)->text(), "No download history yet.");
        EXPECT_EQ(table_->rowSpan(0, 0), 1);
        EXPECT_EQ(table_->columnSpan(0, 0), 3);
    }

    // The spans are checked cell by cell because a span left from the notice would hide the artist
    // and date while their items still held the right text. The row count is asserted first, as it
    // bounds the index into history.
    void expect_rows_show(const DownloadHistory& history) {
        ASSERT_EQ(table_->rowCount(), history.size());
        for (int row = 0; row < table_->rowCount(); ++row) {
            const DownloadHistoryEntry& entry = history[row];
            for (int column = 0; column < 3; ++column) {
                EXPECT_EQ(table_->rowSpan(row, column), 1) << row << "," << column;
                EXPECT_EQ(table_->columnSpan(row, column), 1) << row << "," << column;
            }
            EXPECT_EQ(table_->item(row, 0)->text(), entry.title);
            EXPECT_EQ(table_->item(row, 1)->text(), entry.artist);
            EXPECT_EQ(table_->item(row, 2)->text(), entry.downloaded_at);
        }
    }
};

TEST_F(HistoryTableTest, IsBuiltAsTheSectionNeedsIt) {
    EXPECT_EQ(table_->objectName(), "historyTable");
    ASSERT_EQ(table_->columnCount(), 3);
    // A new table has no rows, not even the notice; that too comes from a refresh.
    EXPECT_EQ(table_->rowCount(), 0);
    const char* labels[] = {"Title", "Artist", "Date"};
    // The title takes the room the others leave; the artist and the date can be dragged.
    const QHeaderView::ResizeMode modes[] = {QHeaderView::Stretch, QHeaderView::Interactive,
                                             QHeaderView::Interactive};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(table_->horizontalHeaderItem(column)->text(), labels[column]);
        EXPECT_EQ(table_->horizontalHeader()->sectionResizeMode(column), modes[column]);
    }
    EXPECT_EQ(table_->columnWidth(1), 240);
    // A lower bound, because the room a date needs depends on the font.
    EXPECT_GE(table_->columnWidth(2), 150);
    EXPECT_EQ(table_->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table_->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(table_->alternatingRowColors());
    EXPECT_FALSE(table_->wordWrap());
    EXPECT_EQ(table_->minimumHeight(), 116);
    EXPECT_EQ(table_->maximumHeight(), 132);
}

TEST_F(HistoryTableTest, EmptyHistoryShowsOneSpannedNoticeRow) {
    refresh_history_table(table_.get(), {}, LINK);
    expect_empty_state();
}

TEST_F(HistoryTableTest, EntriesFillOneRowEachWithArtistsAsLinks) {
    // The & and the apostrophe must show as typed, and text beyond Latin must survive. The second
    // entry has no address, yet its artist is styled as a link like the first.
    const DownloadHistory history = {
        {"Rock & Roll", "Don't Stop", "https://suno.com/song/1", "2025-01-31 09:05:07"},
        {QString::fromUtf8("夜明けの歌 🎵"), QString::fromUtf8("星野"), "", "2025-02-01 23:59:58"},
    };
    refresh_history_table(table_.get(), history, LINK);
    expect_rows_show(history);

    for (int row = 0; row < 2; ++row) {
        const QTableWidgetItem* title = table_->item(row, 0);
        const QTableWidgetItem* artist = table_->item(row, 1);
        EXPECT_EQ(artist->foreground().color(), QColor("#2563EB"));
        EXPECT_TRUE(artist->font().underline());
        // Only the underline is added: face and size stay those of the other cells.
        QFont plain = artist->font();
        plain.setUnderline(false);
        EXPECT_EQ(plain, title->font());
        EXPECT_FALSE(title->font().underline());
        // No brush means the item has no colour of its own, so the view paints it in the colour of
        // the current look.
        EXPECT_EQ(title->foreground().style(), Qt::NoBrush);
    }
}

TEST_F(HistoryTableTest, ANewLookRecoloursTheLinksShownAndTheNoticeStaysPlain) {
    const QColor dark(QString::fromLatin1(DARK_LINK_COLOUR));
    refresh_history_table(table_.get(), entries(3), LINK);
    recolour_history_links(table_.get(), dark);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(table_->item(row, 1)->foreground().color(), dark);
        EXPECT_EQ(table_->item(row, 0)->foreground().style(), Qt::NoBrush);
    }
    // The notice row goes through the same recolouring, but is no link and must come out without a
    // colour of its own.
    refresh_history_table(table_.get(), {}, dark);
    recolour_history_links(table_.get(), LINK);
    EXPECT_EQ(table_->item(0, 0)->foreground().style(), Qt::NoBrush);
}

// In the window's font (the style sheet's), at widths from roomy to cramped: the date is never cut,
// the title gives way first and down to 150 px, and only then does the table scroll sideways.
TEST_F(HistoryTableTest, TheTitleGivesWayBeforeTheDateIsCutOrTheTableScrolls) {
    QWidget window;
    window.setStyleSheet(LIGHT_STYLE);
    // As a child the table takes on the window's style sheet and so its font, which the column
    // widths depend on.
    table_->setParent(&window);
    DownloadHistory history = entries(3);
    history[0].title = QStringLiteral("A title long enough to fill any width the window gives it");
    // Digits need not be equally wide in a font, so one date uses different ones from the rest.
    history[1].downloaded_at = QStringLiteral("2026-12-18 00:28:59");
    refresh_history_table(table_.get(), history, LINK);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int date = table_->columnWidth(2);
    // Every date shows whole: Qt's own fit to the widest cell and the header is no wider.
    table_->resizeColumnToContents(2);
    EXPECT_GE(date, table_->columnWidth(2));
    // The measurement above changed the column, so the width the table had chosen is put back
    // before the loop compares against it.
    table_->setColumnWidth(2, date);

    for (const int width : {900, 700, 560, 420, 300}) {
        SCOPED_TRACE(width);
        table_->resize(width, 130);
        // Lets pending layout and resize events run, so the widths read next belong to the new
        // size.
        QApplication::processEvents();
        const int room = table_->viewport()->width();
        EXPECT_EQ(table_->columnWidth(1), 240);
        EXPECT_EQ(table_->columnWidth(2), date);
        const int title = table_->columnWidth(0);
        // With a date of 160 and room for 700, the title gets 700 - 240 - 160 = 300 and nothing
        // scrolls. With room for 420 just 20 would be left, so the title stays at 150 and the
        // columns, 550 in all, need the scroll bar.
        if (room - 240 - date >= 150) {
            EXPECT_EQ(title, room - 240 - date);
            EXPECT_FALSE(table_->horizontalScrollBar()->isVisible());
        } else {
            EXPECT_EQ(title, 150);
            EXPECT_TRUE(table_->horizontalScrollBar()->isVisible());
        }
    }
    // A width the user dragged stays through a change of look and a refresh.
    table_->resize(900, 130);
    // Set 40 wider than the fitted width, so a refit by the new style sheet or the refresh would
    // show.
    table_->setColumnWidth(2, date + 40);
    window.setStyleSheet(DARK_STYLE);
    refresh_history_table(table_.get(), history, LINK);
    QApplication::processEvents();
    EXPECT_EQ(table_->columnWidth(2), date + 40);
    // The window is destroyed at the end of this body, before the fixture. It would delete a table
    // that was still its child, and table_ would then delete it again.
    table_->setParent(nullptr);
}

TEST_F(HistoryTableTest, ShowsOnlyTheFirstHundredEntries) {
    const DownloadHistory history = entries(150);
    refresh_history_table(table_.get(), history, LINK);
    // Of 150 entries, 0 to 99 are shown: the front of the list is kept, where new downloads go,
    // and the row count must be exactly 100.
    expect_rows_show(history.first(100));
}

TEST_F(HistoryTableTest, EachRefreshRebuildsFromScratch) {
    refresh_history_table(table_.get(), {}, LINK);
    expect_empty_state();

    // The first download of a run that began empty: no trace of the notice's span may remain.
    const DownloadHistory one = entries(1);
    refresh_history_table(table_.get(), one, LINK);
    expect_rows_show(one);

    const DownloadHistory three = entries(3);
    refresh_history_table(table_.get(), three, LINK);
    expect_rows_show(three);

    // Going from three rows to one shows that rows no longer needed are removed, not merely left
    // unfilled.
    refresh_history_table(table_.get(), one, LINK);
    expect_rows_show(one);

    refresh_history_table(table_.get(), {}, LINK);
    expect_empty_state();
}

TEST_F(HistoryTableTest, CellsCannotBeEdited) {
    const DownloadHistory history = entries(2);
    refresh_history_table(table_.get(), history, LINK);
    // Shown for real, because the clicks need cells that are laid out and an editor counts as
    // visible only in a visible table.
    table_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table_.get()));

    for (int column = 0; column < 3; ++column) {
        const QRect cell = table_->visualRect(table_->model()->index(0, column));
        // Tries the usual ways into a cell editor in turn: a click, a double click, F2 and plain
        // typing.
        QTest::mouseClick(table_->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table_->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClick(table_.get(), Qt::Key_F2);
        QTest::keyClicks(table_.get(), "typed");
        // An open cell editor is a line edit inside the view.
        for (const QLineEdit* editor : table_->findChildren<QLineEdit*>()) {
            EXPECT_FALSE(editor->isVisible()) << "editor open in column " << column;
        }
        // Return would commit the text of an open editor, so an edit that slipped through would
        // also show in the final comparison.
        QTest::keyClick(table_.get(), Qt::Key_Return);
    }
    expect_rows_show(history);
}

}  // namespace
}  // namespace tk::test
