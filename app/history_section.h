// The Download History section: the table of past downloads, whose artist cells open the
// track's page, and the export of the list as a workbook. It holds the window's history.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <optional>

#include "app/collapsible_section.h"
#include "storage/download_history.h"
#include "storage/history_keeper.h"

class QFileSystemWatcher;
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

    // Takes in what another copy of the program (the command line, say) recorded in the history
    // file meanwhile; the table keeps the selected entry selected. An export does this first;
    // while the window is open the data folder is watched and the file read, under its lock, at
    // most once a second.
    void take_in_download_history();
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
    // What the history file looked like when it was last read: another look tells whether it
    // changed, without the lock (whose own file comes and goes in the watched folder).
    struct FileStamp {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    void fill_history_table();
    void on_data_folder_changed();
    void take_in_if_changed();

    HistoryKeeper history_;
    DownloadHistory shown_;  // the list as the table shows it
    QFileSystemWatcher* data_folder_watcher_ = nullptr;
    QTimer take_in_timer_;
    QElapsedTimer since_take_in_;
    std::optional<FileStamp> taken_in_stamp_;
    QTableWidget* history_table_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QColor link_colour_;
    bool table_outdated_ = true;  // the list changed since the table was last filled
};

}  // namespace tk
