#include "app/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/clickable_label.h"
#include "app/collapsible_section.h"
#include "app/collection_question.h"
#include "app/header_icon.h"
#include "app/history_section.h"
#include "app/themes.h"
#include "desktop/desktop_openers.h"
#include "download/download_queue.h"
#include "download/download_request.h"
#include "download/download_worker.h"
#include "download/playlist_expansion.h"
#include "download/same_song.h"
#include "resources/app_constants.h"
#include "resources/texts.h"
#include "storage/app_folders.h"
#include "storage/history_keeper.h"
#include "storage/normalize_path.h"
#include "storage/saved_songs.h"
#include "storage/settings_file.h"
#include "storage/song_key.h"
#include "storage/typed_folder.h"

namespace tk {

namespace {

// How long closing waits for a running download to end on its own, and then, once cancelled,
// for it to stop FFmpeg and remove its files: closing never takes much longer than both.
constexpr int CLOSE_GRACE_MS = 1000;
constexpr int CLOSE_STOP_MS = 400;

void open_official_website() {
    open_url_safely(text(OFFICIAL_HP_URL));
}

// What the "already downloaded" question names: the history's newest entry for the song, else
// the record's, when the record has its file in `folder` at `bitrate` (beyond the history's
// hundred entries, or saved from another copy of the program).
std::optional<DownloadHistoryEntry> saved_before(const DownloadHistory& history,
                                                 const QString& address, const QString& folder,
                                                 const QString& bitrate) {
    if (auto entry = find_previous_download(history, address)) return entry;
    const SavedSongs record = load_saved_songs(SAVED_SONGS_FILE);
    if (!saved_copy(record, address, folder, bitrate)) return std::nullopt;
    const SavedSong song = record.value(song_key(address));
    return DownloadHistoryEntry{song.title, song.artist, address, song.downloaded_at};
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    LoadedConfig config = load_config(CONFIG_FILE, default_save_dir());
    // A relative line of an older settings file keeps its meaning, a folder below the working
    // folder; the field shows it, and the file then keeps it, in full.
    if (!is_full_path(config.folder)) {
        config.folder = normalize_path(QDir::current().absoluteFilePath(config.folder));
    }
    HistoryKeeper history(DOWNLOAD_HISTORY_FILE);
    save_config(CONFIG_FILE, config.folder, config.quality_label);

    setWindowTitle(text(APP_TITLE));
    // The designed sizes, capped to what the screen leaves free (a large scale factor on a small
    // screen made the window taller than the screen): the scroll area carries what does not fit.
    const QSize room = screen()->availableSize();
    setMinimumSize(QSize(760, 580).boundedTo(room));
    resize(QSize(APP_WIDTH, APP_HEIGHT).boundedTo(room));
    setWindowIcon(product_icon());

    // The look before the widgets: each is then styled once, as it is first shown. Set on the
    // finished tree, the sheet re-resolved every widget's font and style a second time.
    setStyleSheet(LIGHT_STYLE);
    // The history table is filled when its section first opens, not here: the section starts
    // closed, and sizing a hundred rows nobody sees yet was a tenth of the start-up's work.
    build_ui(config, std::move(history));

    // Escape asks before it stops a running download; a dropped link fills the address field.
    auto* cancel_shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel_shortcut, &QShortcut::activated, this, &MainWindow::ask_to_cancel_download);
    // The platform's keys for quitting and closing a window close it as its close button does;
    // a key is pressed more easily by mistake, so a running download is asked about first.
    for (const QKeySequence::StandardKey key : {QKeySequence::Quit, QKeySequence::Close}) {
        auto* close_shortcut = new QShortcut(key, this);
        connect(close_shortcut, &QShortcut::activated, this, &MainWindow::close_from_keyboard);
    }
    setAcceptDrops(true);
    // Drops on the field go to the window too, which replaces the text instead of inserting.
    url_entry_->setAcceptDrops(false);

    // One song at a time, a single one or a list.
    downloads_ = new DownloadQueue(1, this);
    connect(downloads_, &DownloadQueue::song_started, this,
            [this](int index, int, const QueueItem& item) { on_song_started(index, item.label); });
    connect(downloads_, &DownloadQueue::progress_changed, this, &MainWindow::on_download_progress);
    connect(downloads_, &DownloadQueue::status_changed, this, &MainWindow::on_download_status);
    connect(downloads_, &DownloadQueue::song_finished, this, &MainWindow::on_song_finished);
    connect(downloads_, &DownloadQueue::finished, this, &MainWindow::on_downloads_finished);
    // Playlist pages are read off this thread; a cancel stops the reading as it stops a song.
    reading_ = new PlaylistReading(this);
    connect(reading_, &PlaylistReading::finished, this, &MainWindow::on_addresses_read);
}

void MainWindow::build_ui(const LoadedConfig& config, HistoryKeeper history) {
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

    auto* icon_label = new ClickableLabel(header);
    icon_label->setObjectName(QStringLiteral("headerIconBox"));
    icon_label->setFixedSize(62, 62);
    icon_label->setAlignment(Qt::AlignCenter);
    icon_label->setCursor(Qt::PointingHandCursor);
    icon_label->setToolTip(QStringLiteral("Open Official Website"));
    icon_label->setAccessibleName(QStringLiteral("Open Official Website"));
    connect(icon_label, &ClickableLabel::clicked, this, &open_official_website);
    const QPixmap pixmap = load_header_icon_pixmap(windowIcon());
    if (pixmap.isNull()) {
        icon_label->setText(QStringLiteral("APP"));
    } else {
        icon_label->setPixmap(pixmap.scaled(54, 54, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    header_layout->addWidget(icon_label);

    auto* title_block = new QVBoxLayout();
    title_block->setSpacing(2);
    auto* title_label = new QLabel(text(APP_TITLE), header);
    title_label->setObjectName(QStringLiteral("appTitle"));
    title_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* subtitle = new QLabel(QStringLiteral("MP3 utility • ") + text(VERSION), header);
    subtitle->setObjectName(QStringLiteral("appSubtitle"));
    title_block->addWidget(title_label);
    title_block->addWidget(subtitle);
    header_layout->addLayout(title_block, 1);

    theme_button_ = new QPushButton(QStringLiteral("🌙 Dark"), header);
    theme_button_->setObjectName(QStringLiteral("themeButton"));
    theme_button_->setCursor(Qt::PointingHandCursor);
    theme_button_->setAccessibleName(QStringLiteral("Dark look"));
    theme_button_->setAccessibleDescription(
        QStringLiteral("Switches between the light and the dark look."));
    connect(theme_button_, &QPushButton::clicked, this, &MainWindow::toggle_theme);
    header_layout->addWidget(theme_button_);

    auto* scroll_area = new QScrollArea(central);
    scroll_area->setWidgetResizable(true);
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own for Tab: it scrolls to whichever control inside takes the focus.
    scroll_area->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll_area);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 8);
    column->setSpacing(8);
    column->addWidget(build_main_card());
    column->addWidget(build_settings_section(config.folder, config.quality_label));
    history_section_ = new HistorySection(std::move(history));
    column->addWidget(history_section_);
    column->addStretch(1);
    scroll_area->setWidget(content);

    auto* bottom = new QFrame(central);
    bottom->setObjectName(QStringLiteral("bottomBar"));
    bottom->setFixedHeight(36);
    auto* bottom_layout = new QHBoxLayout(bottom);
    bottom_layout->setContentsMargins(10, 0, 10, 0);
    auto* hp_label =
        new ClickableLabel(QStringLiteral("Official Website  |  ") + text(OFFICIAL_HP_URL), bottom);
    hp_label->setObjectName(QStringLiteral("hpLink"));
    hp_label->setAlignment(Qt::AlignCenter);
    hp_label->setCursor(Qt::PointingHandCursor);
    // The one way to the website from the keyboard (the header icon says the same).
    hp_label->setFocusPolicy(Qt::StrongFocus);
    hp_label->setAccessibleName(QStringLiteral("Official Website"));
    hp_label->setAccessibleDescription(
        QStringLiteral("Opens %1 in the web browser.").arg(text(OFFICIAL_HP_URL)));
    connect(hp_label, &ClickableLabel::clicked, this, &open_official_website);
    bottom_layout->addWidget(hp_label);

    root->addWidget(header);
    root->addWidget(scroll_area, 1);
    root->addWidget(bottom);
    setCentralWidget(central);
    set_keyboard_order(hp_label);
    url_entry_->setFocus();
}

void MainWindow::set_keyboard_order(QWidget* website_link) {
    // Tab follows the job: the address, DOWNLOAD, the clear button, then each section's controls
    // top to bottom (a closed section's are skipped), the look and the website last.
    const QList<QWidget*> order = {url_entry_,
                                   download_button_,
                                   clear_url_button_,
                                   settings_section_->toggle_button(),
                                   always_on_top_check_,
                                   dir_entry_,
                                   browse_button_,
                                   open_button_,
                                   quality_combo_,
                                   history_section_->toggle_button(),
                                   history_section_->history_table(),
                                   history_section_->export_button(),
                                   theme_button_,
                                   website_link};
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // Outside a dialog Qt presses a focused button with Space only; Enter does it too here.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);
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
    url_entry_ = new QLineEdit(card);
    url_entry_->setObjectName(QStringLiteral("mainInput"));
    url_entry_->setPlaceholderText(QStringLiteral("Paste Suno URL here"));
    url_entry_->setAccessibleName(QStringLiteral("Suno URL"));
    url_entry_->setAccessibleDescription(
        QStringLiteral("The address of the track page; Enter starts the download."));
    // Users paste and press Enter.
    connect(url_entry_, &QLineEdit::returnPressed, this, &MainWindow::start_download);
    clear_url_button_ = new QPushButton(QStringLiteral("✕"), card);
    clear_url_button_->setObjectName(QStringLiteral("dangerSmallButton"));
    clear_url_button_->setCursor(Qt::PointingHandCursor);
    connect(clear_url_button_, &QPushButton::clicked, this, [this] {
        if (is_busy()) {
            ask_to_cancel_download();
        } else {
            url_entry_->clear();
        }
    });
    url_row->addWidget(url_entry_, 1);
    url_row->addWidget(clear_url_button_);
    layout->addLayout(url_row);

    auto* action_row = new QHBoxLayout();
    action_row->setSpacing(10);
    download_button_ = new QPushButton(QStringLiteral("⬇  DOWNLOAD"), card);
    download_button_->setObjectName(QStringLiteral("downloadButton"));
    download_button_->setCursor(Qt::PointingHandCursor);
    download_button_->setAccessibleName(QStringLiteral("Download"));
    download_button_->setAccessibleDescription(
        QStringLiteral("Saves the track as an MP3 file in the save folder."));
    connect(download_button_, &QPushButton::clicked, this, &MainWindow::start_download);
    progress_bar_ = new QProgressBar(card);
    progress_bar_->setObjectName(QStringLiteral("downloadProgress"));
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(true);
    progress_bar_->setAccessibleName(QStringLiteral("Download progress"));
    action_row->addWidget(download_button_);
    action_row->addWidget(progress_bar_, 1);
    layout->addLayout(action_row);

    status_label_ = new QLabel(text(TEXT.ready), card);
    status_label_->setObjectName(QStringLiteral("statusLabel"));
    // Song titles from pages are text, never markup ("Ceaseless <Echoes>").
    status_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_label_);
    show_download_running(false);
    return card;
}

CollapsibleSection* MainWindow::build_settings_section(const QString& folder,
                                                       const QString& quality_label) {
    auto* section = new CollapsibleSection(QStringLiteral("Settings"), QStringLiteral("⚙"));
    auto* grid = new QGridLayout();
    grid->setContentsMargins(12, 10, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    always_on_top_check_ = new QCheckBox(text(TEXT.always_top));
    always_on_top_check_->setCursor(Qt::PointingHandCursor);
    always_on_top_check_->setAccessibleDescription(
        QStringLiteral("Keeps the window above other windows."));
    connect(always_on_top_check_, &QCheckBox::stateChanged, this,
            &MainWindow::toggle_always_on_top);
    grid->addWidget(always_on_top_check_, 0, 0, 1, 4, Qt::AlignRight);

    auto* folder_label = new QLabel(QStringLiteral("📁 Folder"));
    folder_label->setObjectName(QStringLiteral("settingLabel"));
    folder_label->setAccessibleName(QStringLiteral("Folder"));
    grid->addWidget(folder_label, 1, 0);
    dir_entry_ = new QLineEdit(folder);
    dir_entry_->setObjectName(QStringLiteral("compactInput"));
    dir_entry_->setAccessibleName(QStringLiteral("Save folder"));
    dir_entry_->setAccessibleDescription(
        QStringLiteral("Where the MP3 files are saved; made when it does not exist."));
    folder_label->setBuddy(dir_entry_);
    grid->addWidget(dir_entry_, 1, 1);
    browse_button_ = new QPushButton(text(TEXT.browse));
    browse_button_->setObjectName(QStringLiteral("secondaryButton"));
    browse_button_->setAccessibleDescription(QStringLiteral("Chooses the save folder."));
    connect(browse_button_, &QPushButton::clicked, this, &MainWindow::browse_folder);
    grid->addWidget(browse_button_, 1, 2);
    open_button_ = new QPushButton(text(TEXT.open_folder));
    open_button_->setObjectName(QStringLiteral("successButton"));
    open_button_->setAccessibleName(QStringLiteral("Open save folder"));
    open_button_->setAccessibleDescription(
        QStringLiteral("Shows the save folder in the file manager."));
    connect(open_button_, &QPushButton::clicked, this, &MainWindow::open_selected_folder);
    grid->addWidget(open_button_, 1, 3);

    auto* quality_caption = new QLabel(QStringLiteral("🎚 Quality"));
    quality_caption->setObjectName(QStringLiteral("settingLabel"));
    quality_caption->setAccessibleName(QStringLiteral("Quality"));
    grid->addWidget(quality_caption, 2, 0);
    quality_combo_ = new QComboBox();
    quality_combo_->setObjectName(QStringLiteral("compactCombo"));
    quality_combo_->setAccessibleName(QStringLiteral("Quality"));
    quality_combo_->setAccessibleDescription(QStringLiteral("The bitrate of the saved MP3 files."));
    quality_combo_->addItems(
        {text(TEXT.quality_low), text(TEXT.quality_mid), text(TEXT.quality_high)});
    quality_combo_->setCurrentText(quality_label);
    // Screen readers on Linux read a combo box by its value and name it by its label.
    quality_caption->setBuddy(quality_combo_);
    grid->addWidget(quality_combo_, 2, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    section->set_body_layout(grid);
    settings_section_ = section;
    return section;
}

void MainWindow::toggle_always_on_top() {
    setWindowFlag(Qt::WindowStaysOnTopHint, always_on_top_check_->isChecked());
    show();  // changing window flags hides the window
}

std::optional<QString> MainWindow::typed_folder() {
    const QString typed = dir_entry_->text().trimmed();
    const std::optional<QString> folder = folder_from_field(typed, QDir::homePath());
    if (!folder) {
        QMessageBox::warning(
            this, QStringLiteral("Warning"),
            QStringLiteral("\"%1\" is not a full path.\nPlease enter the "
                           "folder's full path, such as %2.")
                .arg(typed, normalize_path(QDir::home().filePath(QStringLiteral("Music")))));
        return std::nullopt;
    }
    if (!folder->isEmpty()) dir_entry_->setText(*folder);
    return folder;
}

void MainWindow::browse_folder() {
    const std::optional<QString> current = typed_folder();
    if (!current) return;
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select Save Folder"),
                                          current->isEmpty() ? default_save_dir() : *current);
    if (chosen.isEmpty()) return;
    const QString folder = normalize_path(chosen);
    dir_entry_->setText(folder);
    save_config(CONFIG_FILE, folder, quality_combo_->currentText());
}

void MainWindow::open_selected_folder() {
    const std::optional<QString> folder = typed_folder();
    if (!folder) return;
    if (!folder->isEmpty() && QFileInfo::exists(*folder)) {
        open_folder(*folder);
    } else {
        QMessageBox::warning(this, QStringLiteral("Warning"), text(TEXT.warn_no_dir));
    }
}

QString MainWindow::selected_quality_value() const {
    return bitrate_for(quality_combo_->currentText());
}

namespace {

// A problem's box, of the kind it asks for.
void show_problem(QWidget* parent, const RequestProblem& problem) {
    if (problem.is_error) {
        QMessageBox::critical(parent, problem.title, problem.text);
    } else {
        QMessageBox::warning(parent, problem.title, problem.text);
    }
}

// A message of several lines as one, for a list of them.
QString one_line(const QString& message) {
    return message.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

}  // namespace

bool MainWindow::is_busy() const {
    return downloads_->is_running() || reading_->is_running();
}

void MainWindow::start_download() {
    if (is_busy()) return;
    // What an earlier download left on the bar and the status line is not news of this one.
    progress_bar_->setValue(0);
    status_label_->setText(text(TEXT.ready));
    // Each address is one "word" of the field: none that reaches a download or the history
    // holds white space.
    const QStringList addresses = split_addresses(url_entry_->text());
    if (addresses.size() > 1 || has_playlist_address(addresses)) return start_list(addresses);
    const QString address = addresses.value(0);

    const auto show = [this](const RequestProblem& problem) { show_problem(this, problem); };
    if (const auto problem = check_download_address(address)) return show(*problem);
    const std::optional<QString> typed = typed_folder();
    if (!typed) return;
    const QString folder = *typed;
    // Asked here, when the user starts the download, rather than when the address is pasted:
    // Enter, DOWNLOAD and a dropped link all pass this point, and nothing is interrupted. Asked
    // before the save folder is made, so that No leaves no new folder behind.
    const auto previous = folder.isEmpty()
                              ? std::nullopt
                              : saved_before(history_section_->download_history(), address, folder,
                                             selected_quality_value());
    if (previous) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Already downloaded"),
                             QStringLiteral("\"%1\" by %2 was already downloaded on %3.\n"
                                            "Download it again?")
                                 .arg(previous->title, previous->artist, previous->downloaded_at),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setDefaultButton(QMessageBox::No);
        if (question.exec() != QMessageBox::Yes) return;
    }
    if (!prepare_folder_or_show(folder)) return;
    save_folder_ = folder;
    begin_downloads({QueueItem{address, folder, selected_quality_value(), {}, {}, {}}}, folder,
                    false);
}

bool MainWindow::prepare_folder_or_show(const QString& folder) {
    const auto problem = prepare_save_folder(folder);
    if (!problem) return true;
    // The folder could not be made: as a failed download does.
    if (problem->is_error) status_label_->setText(text(TEXT.error));
    show_problem(this, *problem);
    return false;
}

void MainWindow::start_list(const QStringList& addresses) {
    // All or nothing: a list that starts is one the user can leave to run.
    QStringList refused;
    for (const QString& address : addresses) {
        if (const auto problem = check_download_address(address))
            refused << address + QStringLiteral("\n    ") + one_line(problem->text);
    }
    if (!refused.isEmpty()) {
        QMessageBox::warning(
            this, QStringLiteral("Invalid URL"),
            QStringLiteral("%1 of the %2 addresses cannot be downloaded, so none was started:\n\n")
                    .arg(refused.size())
                    .arg(addresses.size()) +
                refused.join(QStringLiteral("\n")));
        return;
    }
    const std::optional<QString> typed = typed_folder();
    if (!typed) return;
    save_folder_ = *typed;
    if (save_folder_.isEmpty()) return show_problem(this, *prepare_save_folder({}));
    if (!has_playlist_address(addresses)) {
        QList<ReadAddress> read;
        for (const QString& address : addresses) read << ReadAddress{address, {}, {}};
        return on_addresses_read(read, false);
    }
    // Off this thread: the page may take a while, and the window stays usable and cancellable.
    progress_bar_->setRange(0, 0);
    status_label_->setText(addresses.size() > 1 ? QStringLiteral("Reading the playlists...")
                                                : QStringLiteral("Reading the playlist..."));
    show_download_running(reading_->start(addresses));
}

namespace {

// The songs of `items` the record has in their folders at their bitrate.
int saved_songs_among(const QList<QueueItem>& items) {
    const SavedSongs record = load_saved_songs(SAVED_SONGS_FILE);
    int saved = 0;
    for (const QueueItem& item : items) {
        if (saved_copy(record, item.address, item.save_dir, item.bitrate)) ++saved;
    }
    return saved;
}

}  // namespace

void MainWindow::on_addresses_read(const QList<ReadAddress>& read, bool cancelled) {
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    show_download_running(false);
    // It ended on its own: there is nothing left to cancel.
    if (cancel_question_) cancel_question_->done(QMessageBox::No);
    if (closing_) return;
    if (cancelled) return status_label_->setText(text(TEXT.cancelled));
    status_label_->setText(text(TEXT.ready));
    // A playlist page that could not be read saves nothing, of the list either.
    for (const ReadAddress& entry : read) {
        if (entry.failure.isEmpty()) continue;
        status_label_->setText(text(TEXT.error));
        QMessageBox::critical(this, QStringLiteral("Error"),
                              read.size() == 1
                                  ? entry.failure
                                  : entry.address + QStringLiteral("\n\n") + entry.failure);
        return;
    }
    const QString folder = save_folder_;
    QList<QueueItem> items = queue_items(read, folder, selected_quality_value());
    // A playlist alone is saved to, and named by, its own folder.
    const bool one_playlist = read.size() == 1 && read.first().playlist;
    const QString shown_folder = one_playlist ? items.first().save_dir : folder;
    const CollectionFacts facts{read, int(items.size()), saved_songs_among(items), shown_folder};
    CollectionAnswer answer = CollectionAnswer::SaveAll;
    const bool has_playlist = std::any_of(read.begin(), read.end(),
                                          [](const ReadAddress& entry) { return entry.playlist; });
    if (facts.saved > 0 || has_playlist) answer = ask_to_save_collection(this, facts);
    if (answer == CollectionAnswer::Cancel) return;
    if (!prepare_folder_or_show(folder)) return;
    make_song_folders(items);
    begin_downloads(items, shown_folder, true, answer == CollectionAnswer::SaveNew);
}

void MainWindow::begin_downloads(const QList<QueueItem>& items, const QString& folder, bool as_list,
                                 bool skip_saved) {
    save_config(CONFIG_FILE, save_folder_, quality_combo_->currentText());
    song_names_.clear();
    for (const QueueItem& item : items) song_names_ << item.shown_name();
    list_folder_ = folder;
    list_run_ = as_list;
    progress_bar_->setValue(0);
    status_label_->setText(text(TEXT.preparing));
    // Read from the record as it is when each song's turn comes.
    downloads_->set_saved_check(skip_saved ? DownloadQueue::SavedCheck([](const QueueItem& item) {
        return saved_copy(load_saved_songs(SAVED_SONGS_FILE), item.address, item.save_dir,
                          item.bitrate);
    })
                                           : DownloadQueue::SavedCheck());
    show_download_running(downloads_->start(items));
}

QString MainWindow::song_place(int index) const {
    if (!list_run_) return {};
    return QStringLiteral("Song %1 of %2: ").arg(index + 1).arg(song_names_.size());
}

void MainWindow::on_song_started(int index, const QString& label) {
    if (!list_run_) return;  // a single song shows "Preparing..." from the start
    progress_bar_->setValue(0);
    status_label_->setText(song_place(index) +
                           (label.isEmpty() ? QString() : label + QStringLiteral(" — ")) +
                           text(TEXT.preparing));
}

void MainWindow::show_download_running(bool running) {
    download_button_->setEnabled(!running);
    // While a download runs, "✕" stops it (after asking, as Escape does); otherwise it empties
    // the address field.
    const QString name = running ? QStringLiteral("Cancel download") : QStringLiteral("Clear URL");
    clear_url_button_->setAccessibleName(name);
    clear_url_button_->setToolTip(name);
    clear_url_button_->setAccessibleDescription(
        running ? QStringLiteral("Stops the running download and removes its files.")
                : QStringLiteral("Empties the address field."));
}

void MainWindow::close_from_keyboard() {
    if (is_busy() && !ask_to_cancel_download()) return;
    close();
}

void MainWindow::set_addresses(const QStringList& addresses) {
    if (addresses.isEmpty()) return;
    url_entry_->setText(addresses.join(QLatin1Char('\n')));
}

bool MainWindow::ask_to_cancel_download() {
    if (!is_busy()) return true;
    QMessageBox question(QMessageBox::Question, QStringLiteral("Cancel download"),
                         QStringLiteral("Cancel this download?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    cancel_question_ = &question;
    const int answer = question.exec();
    cancel_question_ = nullptr;
    // The download may have ended while the question was open: nothing is left to cancel.
    if (!is_busy()) return true;
    if (answer != QMessageBox::Yes) return false;
    reading_->cancel();
    downloads_->cancel();
    return true;
}

void MainWindow::on_download_progress(int index, int value, const QString& message) {
    if (value == PROGRESS_BUSY) {
        progress_bar_->setRange(0, 0);  // no total: a busy indicator
    } else {
        progress_bar_->setRange(0, 100);
        progress_bar_->setValue(value);
    }
    status_label_->setText(song_place(index) + message);
}

void MainWindow::on_download_status(int index, const QString& message) {
    status_label_->setText(song_place(index) + message);
}

void MainWindow::on_song_finished(const SongResult& result) {
    progress_bar_->setRange(0, 100);  // a busy indicator stops
    // Each saved song is recorded as it ends, also when the window is closing.
    if (result.end != SongEnd::Saved) return;
    history_section_->add_download_history(result.metadata.value(OUTCOME_TITLE),
                                           result.metadata.value(OUTCOME_ARTIST),
                                           result.metadata.value(OUTCOME_URL));
    record_download(SAVED_SONGS_FILE, result.metadata, QDateTime::currentDateTime());
}

void MainWindow::on_downloads_finished(const QueueSummary& summary) {
    show_download_running(false);
    // It ended on its own: there is nothing left to cancel.
    if (cancel_question_) cancel_question_->done(QMessageBox::No);
    if (!list_run_) return finish_single_song(summary);
    finish_list(summary);
}

void MainWindow::finish_single_song(const QueueSummary& summary) {
    if (summary.saved == 1) {
        status_label_->setText(text(TEXT.done));
        save_config(CONFIG_FILE, save_folder_, quality_combo_->currentText());
        if (closing_) return;  // recorded; no folder or box while the window closes
        open_folder(list_folder_);
        QMessageBox::information(this, QStringLiteral("Success"), text(TEXT.success));
        return;
    }
    if (summary.cancelled) {
        // What the user asked for: the worker has removed its files, the history is untouched.
        progress_bar_->setValue(0);
        status_label_->setText(text(TEXT.cancelled));
        return;
    }
    status_label_->setText(text(TEXT.error));
    if (closing_) return;
    QMessageBox::critical(this, QStringLiteral("Error"), summary.not_saved.value(0).message);
}

void MainWindow::finish_list(const QueueSummary& summary) {
    const QString saved = QStringLiteral("Saved %1 of %2 songs to %3.")
                              .arg(summary.saved)
                              .arg(summary.count)
                              .arg(QDir::toNativeSeparators(list_folder_));
    if (summary.cancelled) progress_bar_->setValue(0);
    status_label_->setText(summary.cancelled ? text(TEXT.cancelled) : saved);
    if (closing_) return;
    save_config(CONFIG_FILE, save_folder_, quality_combo_->currentText());
    if (summary.saved > 0) open_folder(list_folder_);
    // Every song not saved, by the name it was known by and with its reason.
    QStringList details;
    for (const SongResult& song : summary.not_saved) {
        QString reason;
        switch (song.end) {
            case SongEnd::Cancelled:
                reason = text(TEXT.cancelled);
                break;
            case SongEnd::NotStarted:
                reason = QStringLiteral("Not started: the download was cancelled.");
                break;
            default:
                reason = one_line(song.message);
                break;
        }
        details << QStringLiteral("%1: %2").arg(song_names_.value(song.index), reason);
    }
    const bool all = summary.saved == summary.count;
    QMessageBox box(all ? QMessageBox::Information : QMessageBox::Warning,
                    all ? QStringLiteral("Success") : QStringLiteral("Warning"), saved,
                    QMessageBox::Ok, this);
    if (!details.isEmpty()) box.setDetailedText(details.join(QLatin1Char('\n')));
    box.exec();
}

// What a drop puts into the field: its links, or the words of its text, one space apart; the
// field then reads as the addresses a paste of them would give.
static QString dropped_address(const QMimeData* mime) {
    if (mime == nullptr) return {};
    // A list of addresses also reads as text; its files are no links.
    if (mime->hasUrls()) {
        QStringList links;
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile()) links << split_addresses(url.toString());
        }
        return links.join(QLatin1Char(' '));
    }
    if (mime->hasText()) return split_addresses(mime->text()).join(QLatin1Char(' '));
    return {};
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_address(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString address = dropped_address(event->mimeData());
    if (address.isEmpty()) return;
    url_entry_->setText(address);
    url_entry_->setFocus();
    event->acceptProposedAction();
}

void MainWindow::apply_theme(bool dark) {
    is_dark_theme_ = dark;
    theme_button_->setText(is_dark_theme_ ? QStringLiteral("☀ Light") : QStringLiteral("🌙 Dark"));
    theme_button_->setAccessibleName(is_dark_theme_ ? QStringLiteral("Light look")
                                                    : QStringLiteral("Dark look"));
    setStyleSheet(is_dark_theme_ ? DARK_STYLE : LIGHT_STYLE);
    history_section_->set_link_colour(
        QColor(QString::fromLatin1(is_dark_theme_ ? DARK_LINK_COLOUR : LIGHT_LINK_COLOUR)));
}

void MainWindow::toggle_theme() {
    apply_theme(!is_dark_theme_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    closing_ = true;
    reading_->cancel();
    if (!downloads_->finish_for_close(CLOSE_GRACE_MS, CLOSE_STOP_MS)) left_download_running_ = true;
    save_config(CONFIG_FILE, dir_entry_->text().trimmed(), quality_combo_->currentText());
    history_section_->save_download_history();
    event->accept();
}

}  // namespace tk
