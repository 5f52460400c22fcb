#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <utility>

#include "download_history.h"
#include "download_worker.h"

class ClickableLabel;
class CollapsibleSection;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableWidget;

// The program's one window: it validates and starts downloads, shows their progress and
// outcome, and owns the settings, the download history and the look.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Window state.
    DownloadHistory download_history;
    bool is_dark_theme = false;
    QPointer<tk::DownloadWorker> worker;
    QString init_dir;
    QString init_quality;

    // Widgets.
    ClickableLabel* icon_label = nullptr;
    QLabel* title_label = nullptr;
    QPushButton* theme_button = nullptr;
    QScrollArea* scroll_area = nullptr;
    QLineEdit* url_entry = nullptr;
    QPushButton* clear_url_button = nullptr;
    QPushButton* download_button = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    CollapsibleSection* settings_section = nullptr;
    QCheckBox* always_on_top_check = nullptr;
    QLineEdit* dir_entry = nullptr;
    QComboBox* quality_combo = nullptr;
    CollapsibleSection* history_section = nullptr;
    QTableWidget* history_table = nullptr;
    ClickableLabel* hp_label = nullptr;

    // Commands.
    void toggle_always_on_top();
    void browse_folder();
    void open_selected_folder();
    QString selected_quality_value() const;
    void start_download();
    void on_download_progress(int value, const QString& message);
    void on_download_finished(bool success, const QString& message,
                              const QMap<QString, QString>& metadata);
    void apply_theme(bool dark);
    void toggle_theme();
    void on_history_cell_clicked(int row, int column);
    void export_history_to_excel();

    // Settings file and history store.
    std::pair<QString, QString> load_config() const;
    void save_config(const QString& path, const QString& quality) const;
    void load_download_history();
    void save_download_history() const;
    void add_download_history(const QString& title, const QString& artist, const QString& url);
    void refresh_history_table();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setup_window();
    void build_ui();
    QFrame* build_main_card();
    CollapsibleSection* build_settings_section();
    CollapsibleSection* build_history_section();

    bool closing_ = false;
};
