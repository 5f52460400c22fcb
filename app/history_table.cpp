#include "app/history_table.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidgetItem>
#include <algorithm>

#include "resources/texts.h"

namespace tk {

namespace {

constexpr int COLUMN_COUNT = 3;
constexpr int TITLE_COLUMN = 0;
constexpr int DATE_COLUMN = 2;
constexpr int MAX_SHOWN_ROWS = 100;
constexpr int ARTIST_WIDTH = 240;
// The narrowest a column gets: the title gives way down to it before the table scrolls sideways.
constexpr int MIN_COLUMN_WIDTH = 150;

// The date column is at least as wide as a date in the table's font, which the window's style
// sheet sets only once the table is polished (and again on a change of look, which must not undo
// a width the user dragged wider); the title takes the rest.
void fit_date_column(QTableWidget* table) {
    const QFontMetrics metrics(table->font());
    int text = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QString date = QStringLiteral("%1%1%1%1-%1%1-%1%1 %1%1:%1%1:%1%1").arg(QChar(digit));
        text = std::max(text, metrics.horizontalAdvance(date));
    }
    // The item's text margins, as Qt's item delegate lays them out, and the grid line.
    const int margins =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
    QHeaderView* header = table->horizontalHeader();
    table->setColumnWidth(
        DATE_COLUMN, std::max({table->columnWidth(DATE_COLUMN), MIN_COLUMN_WIDTH, text + margins,
                               header->sectionSizeHint(DATE_COLUMN)}));
}

class DateColumnFitter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish || event->type() == QEvent::FontChange) {
            fit_date_column(static_cast<QTableWidget*>(watched));
        }
        return false;
    }
};

// Artist cells look like links, so their colour is set on the item (the style sheet cannot reach
// one column's cells); the section passes the colour of the look in force.
QTableWidgetItem* artist_item(const QString& artist, const QColor& link_colour) {
    auto* item = new QTableWidgetItem(artist);
    item->setForeground(link_colour);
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
    // The user may drag the artist and date columns; the title takes what room is left.
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(MIN_COLUMN_WIDTH);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(TITLE_COLUMN, QHeaderView::Stretch);
    table->setColumnWidth(ARTIST_COLUMN, ARTIST_WIDTH);
    fit_date_column(table);
    table->installEventFilter(new DateColumnFitter(table));
    // Tab leaves the table for the next control; the arrows move between its cells.
    table->setTabKeyNavigation(false);
    return table;
}

void refresh_history_table(QTableWidget* table, const DownloadHistory& history,
                           const QColor& link_colour) {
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
        table->setItem(row, ARTIST_COLUMN, artist_item(entry.artist, link_colour));
        table->setItem(row, 2, new QTableWidgetItem(entry.downloaded_at));
    }
    table->resizeRowsToContents();
}

void recolour_history_links(QTableWidget* table, const QColor& link_colour) {
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->columnSpan(row, 0) > 1) continue;  // the empty-state notice
        if (QTableWidgetItem* item = table->item(row, ARTIST_COLUMN))
            item->setForeground(link_colour);
    }
}

}  // namespace tk
