#include "app/history_table.h"

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QTableWidgetItem>
#include <algorithm>

#include "resources/texts.h"

namespace tk {

namespace {

constexpr int COLUMN_COUNT = 3;
constexpr int MAX_SHOWN_ROWS = 100;

// Artist cells look like links in both looks, so their colour is set on the item, not by the
// style sheet.
const char* const ARTIST_LINK_COLOUR = "#2563EB";

QTableWidgetItem* artist_item(const QString& artist) {
    auto* item = new QTableWidgetItem(artist);
    item->setForeground(QColor(ARTIST_LINK_COLOUR));
    // Start from the item's own font so the cell keeps the table's face and size.
    QFont font = item->font();
    font.setUnderline(true);
    item->setFont(font);
    item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("Link to the track's page"));
    return item;
}

}  // namespace

QTableWidget* create_history_table(QWidget* parent) {
    auto* table = new QTableWidget(0, COLUMN_COUNT, parent);
    table->setObjectName(QStringLiteral("historyTable"));
    table->setHorizontalHeaderLabels({QString::fromUtf8(TEXT.history_title),
                                      QString::fromUtf8(TEXT.history_artist),
                                      QString::fromUtf8(TEXT.history_date)});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setMinimumHeight(116);
    table->setMaximumHeight(132);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->setColumnWidth(0, 360);
    table->setColumnWidth(1, 240);
    table->setColumnWidth(2, 150);
    // Tab leaves the table for the next control; the arrows move between its cells.
    table->setTabKeyNavigation(false);
    return table;
}

void refresh_history_table(QTableWidget* table, const DownloadHistory& history) {
    // Dropping every row also drops their items and any span that lay in them.
    table->setRowCount(0);

    if (history.isEmpty()) {
        table->setRowCount(1);
        table->setItem(0, 0, new QTableWidgetItem(QString::fromUtf8(TEXT.history_empty)));
        table->setSpan(0, 0, 1, COLUMN_COUNT);
        return;
    }

    // No span of the empty state may survive into the filled rows. (setSpan(0, 0, 1, 1) would do
    // the same but warns when there is nothing to reset.)
    table->clearSpans();
    const int rows = static_cast<int>(std::min<qsizetype>(history.size(), MAX_SHOWN_ROWS));
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const DownloadHistoryEntry& entry = history[row];
        table->setItem(row, 0, new QTableWidgetItem(entry.title));
        table->setItem(row, ARTIST_COLUMN, artist_item(entry.artist));
        table->setItem(row, 2, new QTableWidgetItem(entry.downloaded_at));
    }
    table->resizeRowsToContents();
}

}  // namespace tk
