// Where the program's files live: the application folder, the log folder, the data folder and
// the resource folder, fixed once at start-up.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace tk {

// Start-up constants: set once by the start-up statements (run_application), read-only after.
// All are paths in the platform's own form.
extern QString EARLY_BASE_DIR;
extern QString ERROR_LOG_FILE;
extern QString APP_DATA_DIR;
extern QString CONFIG_FILE;
extern QString DOWNLOAD_HISTORY_FILE;
extern QString SAVED_SONGS_FILE;
extern QString default_dir;

inline constexpr const char* ERROR_LOG_FILE_NAME = "tunekite_error_log.txt";
inline constexpr const char* CONFIG_FILE_NAME = "download_config.txt";
inline constexpr const char* DOWNLOAD_HISTORY_FILE_NAME = "download_history.json";
inline constexpr const char* SAVED_SONGS_FILE_NAME = "saved_songs.json";
inline constexpr const char* UNIX_DATA_DIR_NAME = ".tunekite_mp3_downloader";
// The package keeps its own copy of Qt in this folder inside the resource folder.
inline constexpr const char* TOOLKIT_DIR_NAME = "qt6";

#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
#else
inline constexpr bool IS_WINDOWS = false;
#endif

// The folder that holds the running executable, asked of the platform layer each time (so safe
// from any thread: Qt's own cache of it is filled without a lock).
QString get_app_base_dir();
// The application folder: `default_dir` once start-up has set it, the executable's folder before.
QString application_folder();
// The log folder; on Windows created here.
QString get_early_log_dir();
// The data folder for the settings and history files; created here.
QString get_writable_app_data_dir();

// The resource folder joined with `relative_path`; does not test that the file exists.
QString resource_path(const QString& relative_path);
// The package's own resource folder, or empty when resources are read from `default_dir`.
QString separate_resource_dir();
QString choose_resource_dir(const QString& app_dir);

// Where downloads and exports go unless the user chose a folder: the application folder for a
// copy that lives in a folder of its own, the user's Music folder (created if needed) for an
// installed copy or one whose folder cannot be written.
QString default_save_dir();
QString choose_default_save_dir(const QString& app_dir, const QString& music_dir);
// True when the program runs from its package, which carries its own Qt.
bool is_packaged();

// `folder` (in native separators) and `name` joined as the platform layer's join_path does.
QString join_path(const QString& folder, const QString& name);

// The decisions behind the folders, apart from the operating system so that the Windows rules
// run everywhere. `env` gives a variable's value, nullopt when unset; set-but-empty counts as
// unset here.
using EnvLookup = std::function<std::optional<QString>(const char* name)>;
std::optional<QString> system_env(const char* name);
QString choose_early_log_dir(bool is_windows, const EnvLookup& env, const QString& base_dir);
QString choose_app_data_dir(bool is_windows, const EnvLookup& env, const QString& home_dir,
                            const QString& base_dir);

}  // namespace tk
