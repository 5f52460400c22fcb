#include "main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "app_constants.h"
#include "app_folders.h"
#include "clickable_label.h"
#include "collapsible_section.h"
#include "desktop_openers.h"
#include "header_icon.h"
#include "history_store.h"
#include "history_table.h"
#include "settings_file.h"
#include "texts.h"
#include "themes.h"
#include "xlsx_writer.h"

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Creates a folder with its parents; an existing folder is fine. Returns the reason on failure.
QString create_folder(const QString& folder) {
    std::error_code error;
    const std::filesystem::path path(folder.toStdU16String());
    std::filesystem::create_directories(path, error);
    if (!error && std::filesystem::is_directory(path, error)) return {};
    const QString reason = error ? QString::fromLocal8Bit(error.message().c_str())
                                 : QStringLiteral("a file of that name is in the way");
    return QStringLiteral("Could not create the folder %1: %2")
        .arg(QDir::toNativeSeparators(folder), reason);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    std::tie(init_dir, init_quality) = load_config();
    load_download_history();
    save_config(init_dir, init_quality);
    setup_window();
    build_ui();
    apply_theme(false);
    refresh_history_table();
}

void MainWindow::setup_window() {
    setWindowTitle(text(APP_TITLE));
    resize(APP_WIDTH, APP_HEIGHT);
    setMinimumSize(760, 580);
    setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));
}

void MainWindow::build_ui() {
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame(central);
    header->setObjectName(QStringLiteral("appHeader"));
    header->setFixedHeight(82);
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(14, 10, 14, 10);
    header_layout->setSpacing(12);

    icon_label = new ClickableLabel(header);
    icon_label->setObjectName(QStringLiteral("headerIconBox"));
    icon_label->setFixedSize(62, 62);
    icon_label->setAlignment(Qt::AlignCenter);
    icon_label->setCursor(Qt::PointingHandCursor);
    icon_label->setToolTip(QStringLiteral("Open Official Website"));
    connect(icon_label, &ClickableLabel::clicked, this,
            [] { open_url_safely(text(OFFICIAL_HP_URL)); });
    const QPixmap pixmap = load_header_icon_pixmap();
    if (pixmap.isNull()) {
        icon_label->setText(QStringLiteral("APP"));
    } else {
        icon_label->setPixmap(pixmap.scaled(54, 54, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    header_layout->addWidget(icon_label);

    auto* title_block = new QVBoxLayout();
    title_block->setSpacing(2);
    title_label = new QLabel(text(APP_TITLE), header);
    title_label->setObjectName(QStringLiteral("appTitle"));
    title_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* subtitle = new QLabel(QStringLiteral("MP3 utility • ") + text(VERSION), header);
    subtitle->setObjectName(QStringLiteral("appSubtitle"));
    title_block->addWidget(title_label);
    title_block->addWidget(subtitle);
    header_layout->addLayout(title_block, 1);

    theme_button = new QPushButton(QStringLiteral("🌙 Dark"), header);
    theme_button->setObjectName(QStringLiteral("themeButton"));
    theme_button->setCursor(Qt::PointingHandCursor);
    connect(theme_button, &QPushButton::clicked, this, &MainWindow::toggle_theme);
    header_layout->addWidget(theme_button);

    scroll_area = new QScrollArea(central);
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_area);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 8);
    column->setSpacing(8);
    column->addWidget(build_main_card());
    settings_section = build_settings_section();
    column->addWidget(settings_section);
    history_section = build_history_section();
    column->addWidget(history_section);
    column->addStretch(1);
    scroll_area->setWidget(content);

    auto* bottom = new QFrame(central);
    bottom->setObjectName(QStringLiteral("bottomBar"));
    bottom->setFixedHeight(36);
    auto* bottom_layout = new QHBoxLayout(bottom);
    bottom_layout->setContentsMargins(10, 0, 10, 0);
    hp_label = new ClickableLabel(QStringLiteral("Official Website  |  ") + text(OFFICIAL_HP_URL), bottom);
    hp_label->setObjectName(QStringLiteral("hpLink"));
    hp_label->setAlignment(Qt::AlignCenter);
    hp_label->setCursor(Qt::PointingHandCursor);
    connect(hp_label, &ClickableLabel::clicked, this, [] { open_url_safely(text(OFFICIAL_HP_URL)); });
    bottom_layout->addWidget(hp_label);

    root->addWidget(header);
    root->addWidget(scroll_area, 1);
    root->addWidget(bottom);
    setCentralWidget(central);
    url_entry->setFocus();
}

QFrame* MainWindow::build_main_card() {
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("mainCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto* title_row = new QHBoxLayout();
    auto* field_title = new QLabel(QStringLiteral("🔗  Suno URL"), card);
    field_title->setObjectName(QStringLiteral("fieldTitle"));
    title_row->addWidget(field_title);
    title_row->addStretch();
    layout->addLayout(title_row);

    auto* url_row = new QHBoxLayout();
    url_row->setSpacing(8);
    url_entry = new QLineEdit(card);
    url_entry->setObjectName(QStringLiteral("mainInput"));
    url_entry->setPlaceholderText(QStringLiteral("Paste Suno URL here"));
    // Users paste and press Enter.
    connect(url_entry, &QLineEdit::returnPressed, this, &MainWindow::start_download);
    clear_url_button = new QPushButton(QStringLiteral("✕"), card);
    clear_url_button->setObjectName(QStringLiteral("dangerSmallButton"));
    clear_url_button->setCursor(Qt::PointingHandCursor);
    connect(clear_url_button, &QPushButton::clicked, url_entry, &QLineEdit::clear);
    url_row->addWidget(url_entry, 1);
    url_row->addWidget(clear_url_button);
    layout->addLayout(url_row);

    auto* action_row = new QHBoxLayout();
    action_row->setSpacing(10);
    download_button = new QPushButton(QStringLiteral("⬇  DOWNLOAD"), card);
    download_button->setObjectName(QStringLiteral("downloadButton"));
    download_button->setCursor(Qt::PointingHandCursor);
    connect(download_button, &QPushButton::clicked, this, &MainWindow::start_download);
    progress_bar = new QProgressBar(card);
    progress_bar->setObjectName(QStringLiteral("downloadProgress"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(true);
    action_row->addWidget(download_button);
    action_row->addWidget(progress_bar, 1);
    layout->addLayout(action_row);

    status_label = new QLabel(text(TEXT.ready), card);
    status_label->setObjectName(QStringLiteral("statusLabel"));
    layout->addWidget(status_label);
    return card;
}

CollapsibleSection* MainWindow::build_settings_section() {
    auto* section = new CollapsibleSection(QStringLiteral("Settings"), QStringLiteral("⚙"));
    auto* grid = new QGridLayout();
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    always_on_top_check = new QCheckBox(text(TEXT.always_top));
    always_on_top_check->setCursor(Qt::PointingHandCursor);
    connect(always_on_top_check, &QCheckBox::stateChanged, this, &MainWindow::toggle_always_on_top);
    grid->addWidget(always_on_top_check, 0, 0, 1, 4, Qt::AlignRight);

    auto* folder_label = new QLabel(QStringLiteral("📁 Folder"));
    folder_label->setObjectName(QStringLiteral("settingLabel"));
    grid->addWidget(folder_label, 1, 0);
    dir_entry = new QLineEdit(init_dir);
    dir_entry->setObjectName(QStringLiteral("compactInput"));
    grid->addWidget(dir_entry, 1, 1);
    auto* browse = new QPushButton(text(TEXT.browse));
    browse->setObjectName(QStringLiteral("secondaryButton"));
    connect(browse, &QPushButton::clicked, this, &MainWindow::browse_folder);
    grid->addWidget(browse, 1, 2);
    auto* open = new QPushButton(text(TEXT.open_folder));
    open->setObjectName(QStringLiteral("successButton"));
    connect(open, &QPushButton::clicked, this, &MainWindow::open_selected_folder);
    grid->addWidget(open, 1, 3);

    auto* quality_label = new QLabel(QStringLiteral("🎚 Quality"));
    quality_label->setObjectName(QStringLiteral("settingLabel"));
    grid->addWidget(quality_label, 2, 0);
    quality_combo = new QComboBox();
    quality_combo->setObjectName(QStringLiteral("compactCombo"));
    quality_combo->addItems({text(TEXT.quality_low), text(TEXT.quality_mid), text(TEXT.quality_high)});
    quality_combo->setCurrentText(init_quality);
    grid->addWidget(quality_combo, 2, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    section->set_body_layout(grid);
    return section;
}

CollapsibleSection* MainWindow::build_history_section() {
    auto* section = new CollapsibleSection(QStringLiteral("Download History"), QStringLiteral("📜"));
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout();
    auto* note = new QLabel(text(TEXT.history_note));
    note->setObjectName(QStringLiteral("smallNote"));
    top->addWidget(note, 1);
    auto* export_button = new QPushButton(QStringLiteral("📊  ") + text(TEXT.export_excel));
    export_button->setObjectName(QStringLiteral("infoButton"));
    connect(export_button, &QPushButton::clicked, this, &MainWindow::export_history_to_excel);
    top->addWidget(export_button);
    layout->addLayout(top);

    history_table = create_history_table(nullptr);
    connect(history_table, &QTableWidget::cellClicked, this, &MainWindow::on_history_cell_clicked);
    layout->addWidget(history_table);

    section->set_body_layout(layout);
    return section;
}

void MainWindow::toggle_always_on_top() {
    setWindowFlag(Qt::WindowStaysOnTopHint, always_on_top_check->isChecked());
    show();  // changing window flags hides the window
}

void MainWindow::browse_folder() {
    const QString current = dir_entry->text().trimmed();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select Save Folder"), current.isEmpty() ? default_save_dir() : current);
    if (chosen.isEmpty()) return;
    const QString folder = normalize_path(chosen);
    dir_entry->setText(folder);
    save_config(folder, quality_combo->currentText());
}

void MainWindow::open_selected_folder() {
    const QString folder = dir_entry->text().trimmed();
    if (!folder.isEmpty() && QFileInfo::exists(folder)) {
        open_folder(folder);
    } else {
        QMessageBox::warning(this, QStringLiteral("Warning"), text(TEXT.warn_no_dir));
    }
}

QString MainWindow::selected_quality_value() const {
    const QString label = quality_combo->currentText();
    if (label.contains(QLatin1String("128"))) return QStringLiteral("128");
    if (label.contains(QLatin1String("320"))) return QStringLiteral("320");
    return QStringLiteral("192");
}

void MainWindow::start_download() {
    if (worker && worker->isRunning()) return;
    const QString url = url_entry->text().trimmed();
    const QString folder = dir_entry->text().trimmed();

    if (url.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"), text(TEXT.warn_no_url));
        return;
    }
    if (!url.toLower().contains(text(SERVICE_WEB_DOMAIN))) {
        QMessageBox::warning(this, QStringLiteral("Invalid URL"), text(TEXT.warn_not_suno));
        return;
    }
    if (folder.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"), text(TEXT.warn_no_dir));
        return;
    }
    if (const QString failure = create_folder(folder); !failure.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Error"), failure);
        return;
    }
    save_config(folder, quality_combo->currentText());

    progress_bar->setValue(0);
    status_label->setText(text(TEXT.preparing));
    download_button->setEnabled(false);

    // A finished worker is released now rather than at window destruction.
    if (worker) worker->deleteLater();
    worker = new tk::DownloadWorker(url, folder, selected_quality_value(), this);
    connect(worker, &tk::DownloadWorker::progress_changed, this, &MainWindow::on_download_progress);
    connect(worker, &tk::DownloadWorker::status_changed, status_label, &QLabel::setText);
    connect(worker, &tk::DownloadWorker::finished_download, this, &MainWindow::on_download_finished);
    worker->start();
}

void MainWindow::on_download_progress(int value, const QString& message) {
    progress_bar->setValue(value);
    status_label->setText(message);
}

void MainWindow::on_download_finished(bool success, const QString& message,
                                      const QMap<QString, QString>& metadata) {
    download_button->setEnabled(true);
    if (success) {
        status_label->setText(text(TEXT.done));
        const QString folder = dir_entry->text().trimmed();
        save_config(folder, quality_combo->currentText());
        add_download_history(metadata.value(QStringLiteral("title")),
                             metadata.value(QStringLiteral("artist")),
                             metadata.value(QStringLiteral("url")));
        if (closing_) return;  // recorded; no folder or box while the window closes
        open_folder(folder);
        QMessageBox::information(this, QStringLiteral("Success"), text(TEXT.success));
    } else {
        status_label->setText(text(TEXT.error));
        if (closing_) return;
        QMessageBox::critical(this, QStringLiteral("Error"), message);
    }
}

void MainWindow::apply_theme(bool dark) {
    is_dark_theme = dark;
    theme_button->setText(is_dark_theme ? QStringLiteral("☀ Light") : QStringLiteral("🌙 Dark"));
    setStyleSheet(is_dark_theme ? DARK_STYLE : LIGHT_STYLE);
}

void MainWindow::toggle_theme() { apply_theme(!is_dark_theme); }

void MainWindow::on_history_cell_clicked(int row, int column) {
    if (column != 1) return;
    if (row < 0 || row >= download_history.size()) return;
    open_url_safely(download_history.at(row).url);
}

void MainWindow::export_history_to_excel() {
    if (download_history.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Export"), text(TEXT.export_empty));
        return;
    }
    const QString name = QStringLiteral("tunekite_download_history_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral(".xlsx");
    QString path = QFileDialog::getSaveFileName(this, text(TEXT.export_excel),
                                                QDir(default_save_dir()).filePath(name),
                                                QStringLiteral("Excel Workbook (*.xlsx)"));
    if (path.isEmpty()) return;
    if (!path.toLower().endsWith(QLatin1String(".xlsx"))) path += QStringLiteral(".xlsx");
    try {
        tk::write_history_xlsx(path, download_history);
        QMessageBox::information(this, QStringLiteral("Export"), text(TEXT.export_done));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("Export"),
                              text(TEXT.export_fail) + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    }
}

std::pair<QString, QString> MainWindow::load_config() const {
    const LoadedConfig config = ::load_config(CONFIG_FILE, default_save_dir());
    return {config.folder, config.quality};
}

void MainWindow::save_config(const QString& path, const QString& quality) const {
    ::save_config(CONFIG_FILE, path, quality);
}

void MainWindow::load_download_history() {
    download_history = ::load_download_history(DOWNLOAD_HISTORY_FILE);
}

void MainWindow::save_download_history() const {
    ::save_download_history(DOWNLOAD_HISTORY_FILE, download_history);
}

void MainWindow::add_download_history(const QString& title, const QString& artist, const QString& url) {
    ::add_download_history(download_history, title, artist, url, QDateTime::currentDateTime());
    save_download_history();
    refresh_history_table();
}

void MainWindow::refresh_history_table() { ::refresh_history_table(history_table, download_history); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (worker && worker->isRunning()) {
        if (worker->wait(1000)) {
            // It finished within the second: take its outcome now so a saved file is recorded.
            closing_ = true;
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        } else {
            // Stop it rather than wait: it ends its FFmpeg process and removes its temporary
            // files within moments.
            closing_ = true;
            worker->cancel();
            worker->wait();
        }
    }
    save_config(dir_entry->text().trimmed(), quality_combo->currentText());
    save_download_history();
    event->accept();
}
