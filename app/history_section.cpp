/*
 * Shows the list of past downloads in a collapsible section and keeps the table in step with it.
 * The list changes when a download is added, when it is saved, or when another copy's entries are
 * taken in; each path ends in refresh_history_table(), which fills the table at once or leaves it
 * marked outdated until the section opens. Changes on disk arrive from a folder watcher through a
 * timer that limits the rate and a stamp that filters out unrelated changes. Clicks, the Enter key
 * and the export read the same list.
 */
#include "app/history_section.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/history_table.h"
#include "app/themes.h"
#include "desktop/desktop_openers.h"
#include "history/xlsx_writer.h"
#include "resources/texts.h"
#include "storage/app_folders.h"

namespace tk {

namespace {

// The history file is read at most this often while other copies write it.
constexpr int TAKE_IN_INTERVAL_MS = 1000;

}  // namespace

HistorySection::HistorySection(HistoryKeeper history, QWidget* parent)
    : CollapsibleSection(QStringLiteral("Download History"), QStringLiteral("📜"), parent),
      history_(std::move(history)),
      link_colour_(QString::fromLatin1(LIGHT_LINK_COLOUR)) {
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout();
    auto* note = new QLabel(QString::fromUtf8(TEXT.history_note));
    note->setObjectName(QStringLiteral("smallNote"));
    top->addWidget(note, 1);
    export_button_ = new QPushButton(QStringLiteral("📊  ") + QString::fromUtf8(TEXT.export_excel));
    export_button_->setObjectName(QStringLiteral("infoButton"));
    export_button_->setAccessibleName(QString::fromUtf8(TEXT.export_excel));
    export_button_->setAccessibleDescription(
        QStringLiteral("Saves the download history as an Excel workbook."));
    connect(export_button_, &QPushButton::clicked, this, &HistorySection::export_history_to_excel);
    top->addWidget(export_button_);
    layout->addLayout(top);

    history_table_ = create_history_table(nullptr);
    connect(history_table_, &QTableWidget::cellClicked, this,
            &HistorySection::on_history_cell_clicked);
    history_table_->setAccessibleName(title());
    history_table_->setAccessibleDescription(
        QStringLiteral("Past downloads, newest first. Enter on a row opens its track's page."));
    history_table_->installEventFilter(this);
    layout->addWidget(history_table_);

    set_body_layout(layout);
    // The flag starts out true, so the first opening fills the table; later ones do so only if the
    // list changed while the section was closed.
    connect(this, &CollapsibleSection::opening, this, [this] {
        if (table_outdated_) fill_history_table();
    });

    // The folder, not the file: a save replaces the file by renaming another over it.
    data_folder_watcher_ = new QFileSystemWatcher(this);
    data_folder_watcher_->addPath(QFileInfo(history_.history_file()).absolutePath());
    connect(data_folder_watcher_, &QFileSystemWatcher::directoryChanged, this,
            &HistorySection::on_data_folder_changed);
    // Single shot: a burst of folder changes ends in one check of the file.
    take_in_timer_.setSingleShot(true);
    connect(&take_in_timer_, &QTimer::timeout, this, &HistorySection::take_in_if_changed);
}

// Turns a folder change into a delayed check of the file. A timer already running covers this
// change too, since the file is looked at only when it fires.
void HistorySection::on_data_folder_changed() {
    if (take_in_timer_.isActive()) return;
    // Waits out the rest of the interval: 300 ms after the last read it waits 700 ms, after 1500
    // ms it does not wait. With no read yet the full interval counts as passed, so the wait is 0.
    const qint64 since = since_take_in_.isValid() ? since_take_in_.elapsed() : TAKE_IN_INTERVAL_MS;
    take_in_timer_.start(int(std::max<qint64>(0, TAKE_IN_INTERVAL_MS - since)));
}

void HistorySection::take_in_if_changed() {
    const QFileInfo file(history_.history_file());
    const FileStamp stamp{file.exists(), file.size(), file.lastModified()};
    // Before the first check the stamp is empty and equals no file state, so that check goes on to
    // read. A check that stops here does not restart the interval.
    if (stamp == taken_in_stamp_) return;
    // Taken before the read: a write after it shows as a change next time.
    taken_in_stamp_ = stamp;
    since_take_in_.start();
    take_in_download_history();
}

void HistorySection::take_in_download_history() {
    if (history_.take_in()) refresh_history_table();
}

void HistorySection::refresh_history_table() {
    table_outdated_ = true;
    if (is_open()) fill_history_table();
}

void HistorySection::fill_history_table() {
    // The entry the user selected stays selected, wherever new entries moved it.
    const int row = history_table_->currentRow();
    // Copied from shown_, not from the current list, which may already have changed while the rows
    // still match shown_. The bounds also cover no current row (-1) and the notice row of an empty
    // table.
    const std::optional<DownloadHistoryEntry> selected =
        row >= 0 && row < shown_.size() ? std::optional(shown_.at(row)) : std::nullopt;
    // The tk:: is needed: the member function of the same name hides the free one.
    tk::refresh_history_table(history_table_, download_history(), link_colour_);
    shown_ = download_history();
    if (selected) {
        // With entry 2 selected and one new download in front, the entry is found at 3 and row 3
        // is selected. An entry no longer in the list gives -1, and nothing is selected again.
        if (const qsizetype at = shown_.indexOf(*selected); at >= 0) {
            history_table_->selectRow(int(at));
        }
    }
    table_outdated_ = false;
}

// Keeps the colour for later fills and recolours the rows already there, so a change of look needs
// no rebuild.
void HistorySection::set_link_colour(const QColor& colour) {
    link_colour_ = colour;
    recolour_history_links(history_table_, colour);
}

void HistorySection::add_download_history(const QString& title, const QString& artist,
                                          const QString& url) {
    history_.add(title, artist, url, QDateTime::currentDateTime());
    refresh_history_table();
}

void HistorySection::save_download_history() {
    if (history_.save(QDateTime::currentDateTime())) refresh_history_table();
}

void HistorySection::on_history_cell_clicked(int row, int column) {
    if (column != ARTIST_COLUMN) return;
    // Enter on the notice row of an empty table arrives here as row 0 with a list of size 0, and
    // stops.
    if (row < 0 || row >= download_history().size()) return;
    open_url_safely(download_history().at(row).url);
}

bool HistorySection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == history_table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int row = history_table_->currentRow();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && row >= 0) {
            // Passes the artist column whichever cell is current, so Enter works anywhere in the
            // row. Returning true keeps the key from the table itself.
            on_history_cell_clicked(row, ARTIST_COLUMN);
            return true;
        }
    }
    return CollapsibleSection::eventFilter(watched, event);
}

void HistorySection::export_history_to_excel() {
    QWidget* parent = window();
    // What the command line saved a moment ago belongs in the workbook too.
    take_in_download_history();
    if (download_history().isEmpty()) {
        QMessageBox::warning(parent, QStringLiteral("Export"),
                             QString::fromUtf8(TEXT.export_empty));
        return;
    }
    const QString name = QStringLiteral("tunekite_download_history_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral(".xlsx");
    QString path = QFileDialog::getSaveFileName(parent, QString::fromUtf8(TEXT.export_excel),
                                                QDir(default_save_dir()).filePath(name),
                                                QStringLiteral("Excel Workbook (*.xlsx)"));
    if (path.isEmpty()) return;
    // Case is ignored, so "list.XLSX" stays as it is, while "list" becomes "list.xlsx" and
    // "list.xls" becomes "list.xls.xlsx".
    if (!path.toLower().endsWith(QLatin1String(".xlsx"))) {
        path += QStringLiteral(".xlsx");
        // The dialog approved the name as typed, not this one: ask as it would have.
        const QFileInfo target(path);
        // exists() follows a link and is false when its target is gone, so a link is asked about
        // separately.
        if (target.exists() || target.isSymLink()) {
            const auto answer = QMessageBox::question(
                parent, QStringLiteral("Export"),
                QStringLiteral("%1 already exists.\nDo you want to replace it?")
                    .arg(target.fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) return;
        }
    }
    try {
        // Fetches the list again, as entries may have been added while the dialogs were open. A
        // failed write throws and skips the success message.
        write_history_xlsx(path, download_history());
        QMessageBox::information(parent, QStringLiteral("Export"),
                                 QString::fromUtf8(TEXT.export_done));
    } catch (const std::exception& e) {
        QMessageBox::critical(
            parent, QStringLiteral("Export"),
            QString::fromUtf8(TEXT.export_fail) + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
}

}  // namespace tk
