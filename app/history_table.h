// The download history table: building it and filling it from the history list.
#pragma once

#include <QTableWidget>

#include "storage/download_history.h"

namespace tk {

// The column whose cells open their entry's page.
inline constexpr int ARTIST_COLUMN = 1;

// Creates the empty three-column table (Title, Artist, Date) named "historyTable". Read-only,
// whole-row selection; the caller places it and connects cellClicked.
QTableWidget* create_history_table(QWidget* parent);

// Rebuilds every row from history: one row per entry (the first 100 at most), or a single
// spanned "No download history yet." row when history is empty. Row r always shows entry r; its
// artist is underlined in link_colour.
void refresh_history_table(QTableWidget* table, const DownloadHistory& history,
                           const QColor& link_colour);

// Gives the artists already shown a new link colour (on a change of look).
void recolour_history_links(QTableWidget* table, const QColor& link_colour);

}  // namespace tk
