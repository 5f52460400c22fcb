// The Download History section: the table of past downloads, whose artist cells open the
// track's page, and the export of the list as a workbook. It holds the window's history.
#pragma once

#include <QColor>
#include <QString>

#include "app/collapsible_section.h"
#include "storage/download_history.h"
#include "storage/history_keeper.h"

class QPushButton;
class QTableWidget;

namespace tk {

class HistorySection : public CollapsibleSection {
    Q_OBJECT
  public:
    // Holds the history read from the file, which the table shows once the section is first
    // opened.
    explicit HistorySection(HistoryKeeper history, QWidget* parent = nullptr);

    // Newest first, at most 100 entries.
    const DownloadHistory& download_history() const { return history_.entries(); }

    // Records a finished download in front of the list, saves the history file and refreshes
    // the table.
    void add_download_history(const QString& title, const QString& artist, const QString& url);

    // Fills the table from the list while the section is open; while it is closed, the table
    // is filled when it next opens, with row heights in the look then in force. Starting closed,
    // the window thus fills no rows before its first frame.
    void refresh_history_table();

    // Writes the list to the history file. A file that could not be read at start is set aside
    // first, never overwritten. What another copy of the program (the command line, say)
    // recorded there since this window last read or wrote it is taken in first, and the table
    // then shows it too.
    void save_download_history();

    // The colour the artists are underlined in, which follows the look.
    void set_link_colour(const QColor& colour);

    // An artist cell (column 1) opens its entry's page; other cells only select.
    void on_history_cell_clicked(int row, int column);

    // Asks for a file name and writes the whole list as an .xlsx workbook.
    void export_history_to_excel();

    QTableWidget* history_table() const { return history_table_; }
    QPushButton* export_button() const { return export_button_; }

  protected:
    // Enter on a row of the table opens its page, as a click on its artist does.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fill_history_table();

    HistoryKeeper history_;
    QTableWidget* history_table_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QColor link_colour_;
    bool table_outdated_ = true;  // the list changed since the table was last filled
};

}  // namespace tk
