// The program's one window: it validates and starts downloads, shows their progress and
// outcome, and carries the folder commands, the look and the always-on-top switch.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "storage/history_keeper.h"
#include "storage/settings_file.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tk {

class CollapsibleSection;
class DownloadQueue;
class HistorySection;
class PlaylistReading;
struct QueueItem;
struct ReadAddress;
struct QueueSummary;
struct SongResult;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    bool is_dark_theme() const { return is_dark_theme_; }
    void apply_theme(bool dark);
    void toggle_theme();

    void toggle_always_on_top();
    void browse_folder();
    void open_selected_folder();
    // "128", "192" or "320", from the quality chosen.
    QString selected_quality_value() const;

    // Puts `addresses` into the address field, one a line, and starts nothing. None: the field
    // stays as it is.
    void set_addresses(const QStringList& addresses);

    // Checks the address and the folder, then starts a download in the background. Several
    // addresses in the field are checked all first, then saved one after another.
    void start_download();

    // True after a close that could not stop the running download in time; the process then
    // ends without waiting for it.
    bool left_download_running() const { return left_download_running_; }

    // The one way to cancel, for every control that offers it: asks "Cancel this download?"
    // while one runs; Yes stops it, removes its files and starts no other song of the list.
    // Escape, "✕" and the keys that close the window all cancel through here. False when the
    // user answered No; true when nothing runs (any more) or it is being stopped.
    bool ask_to_cancel_download();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // True while a playlist page is read or songs are saved: what a cancel stops.
    bool is_busy() const;
    void start_list(const QStringList& addresses);
    // The addresses of a list, their playlist pages read: asks when the list is a playlist or
    // holds songs the folder has, then saves them into `folder` and the playlists' folders.
    void on_addresses_read(const QList<ReadAddress>& read, bool cancelled);
    // Makes the save folder; false, with its box shown, when it cannot be made.
    bool prepare_folder_or_show(const QString& folder);
    // `folder` is what the closing box names and opens (a playlist's own, for a playlist). With
    // `skip_saved`, a song the folder has already ends as skipped.
    void begin_downloads(const QList<QueueItem>& items, const QString& folder, bool as_list,
                         bool skip_saved = false);
    // `label` names the song until its own page is read (a playlist's link title), when known.
    void on_song_started(int index, const QString& label);
    void on_download_progress(int index, int value, const QString& message);
    void on_download_status(int index, const QString& message);
    void on_song_finished(const SongResult& result);
    void on_downloads_finished(const QueueSummary& summary);
    void finish_single_song(const QueueSummary& summary);
    void finish_list(const QueueSummary& summary);
    // "Song 3 of 12: " while a list runs, else nothing.
    QString song_place(int index) const;

    void build_ui(const LoadedConfig& config, HistoryKeeper history);
    QFrame* build_main_card();
    CollapsibleSection* build_settings_section(const QString& folder, const QString& quality_label);
    void set_keyboard_order(QWidget* website_link);
    // The download button and "✕" as they are while a download runs, or while none does.
    void show_download_running(bool running);
    // Quit and Close from the keyboard: asks first while a download runs, then closes.
    void close_from_keyboard();
    // The folder field's text as a full path, which the field then shows; empty when the field
    // is. Nothing, after a warning, for a relative name.
    std::optional<QString> typed_folder();

    bool is_dark_theme_ = false;
    bool closing_ = false;
    QPointer<QMessageBox> cancel_question_;
    bool left_download_running_ = false;
    DownloadQueue* downloads_ = nullptr;
    PlaylistReading* reading_ = nullptr;
    QString save_folder_;    // the save folder of the running or last download (the setting)
    bool list_run_ = false;  // the running or last download is a list: one box at its end
    // The list that runs or ran last: each song's name as shown before its page is read, and
    // the folder it goes to.
    QStringList song_names_;
    QString list_folder_;
    HistorySection* history_section_ = nullptr;

    QPushButton* theme_button_ = nullptr;
    QLineEdit* url_entry_ = nullptr;
    QPushButton* clear_url_button_ = nullptr;
    QPushButton* download_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    QCheckBox* always_on_top_check_ = nullptr;
    QLineEdit* dir_entry_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QComboBox* quality_combo_ = nullptr;
    CollapsibleSection* settings_section_ = nullptr;
};

}  // namespace tk
