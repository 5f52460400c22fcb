/*
 * Decides where the log, data, resource and download files go. The choose_ functions take the
 * folders they judge as arguments, and the other functions call them with the real environment and
 * folders. Where a preferred folder cannot be used, the choice falls back to another one instead
 * of reporting an error. EARLY_BASE_DIR and default_dir start empty, and their readers here take
 * empty as not set yet, so these functions also work before run_application has filled them.
 */
#include "storage/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include "platform/platform.h"
#include "resources/app_constants.h"

namespace tk {

QString EARLY_BASE_DIR;
QString ERROR_LOG_FILE;
QString APP_DATA_DIR;
QString CONFIG_FILE;
QString DOWNLOAD_HISTORY_FILE;
QString SAVED_SONGS_FILE;
QString default_dir;

namespace {

// The first of two variables that is set and not empty.
QString first_set(const EnvLookup& env, const char* first, const char* second) {
    for (const char* name : {first, second}) {
        const std::optional<QString> value = env(name);
        if (value && !value->isEmpty()) return *value;
    }
    return {};
}

// True when `folder` exists as a folder afterwards; a file standing in its place is a failure.
bool make_folder(const QString& folder) {
    // The result of mkpath is not needed: the test below decides, and a folder that already
    // existed passes too.
    QDir().mkpath(folder);
    return QFileInfo(folder).isDir();
}

}  // namespace

// Only the folder is converted to native separators; the name is passed on as given.
QString join_path(const QString& folder, const QString& name) {
    return QString::fromStdString(
        join_path(QDir::toNativeSeparators(folder).toStdString(), name.toStdString()));
}

std::optional<QString> system_env(const char* name) {
    const std::optional<std::string> value = env_value(name);
    if (!value) return std::nullopt;
    return QString::fromStdString(*value);
}

QString get_app_base_dir() {
    const QString executable = QString::fromStdString(executable_path());
    // Without a known executable path, the current working folder stands in for the program's
    // folder.
    if (executable.isEmpty()) return QDir::toNativeSeparators(QDir::currentPath());
    return QDir::toNativeSeparators(QFileInfo(executable).absolutePath());
}

QString application_folder() {
    return default_dir.isEmpty() ? get_app_base_dir() : default_dir;
}

QString choose_early_log_dir(bool is_windows, const EnvLookup& env, const QString& base_dir) {
    if (!is_windows) return base_dir;
    // The log prefers LOCALAPPDATA and the data folder prefers APPDATA, so the two can end up in
    // different places.
    const QString root = first_set(env, "LOCALAPPDATA", "APPDATA");
    if (root.isEmpty()) return base_dir;
    const QString candidate = join_path(root, QString::fromUtf8(APP_DATA_DIR_NAME));
    return make_folder(candidate) ? candidate : base_dir;
}

QString choose_app_data_dir(bool is_windows, const EnvLookup& env, const QString& home_dir,
                            const QString& base_dir) {
    QString candidate;
    if (is_windows) {
        const QString root = first_set(env, "APPDATA", "LOCALAPPDATA");
        // With neither variable set, the data folder is made directly in the home folder.
        candidate =
            join_path(root.isEmpty() ? home_dir : root, QString::fromUtf8(APP_DATA_DIR_NAME));
    } else {
        candidate = join_path(home_dir, QString::fromUtf8(UNIX_DATA_DIR_NAME));
    }
    if (make_folder(candidate)) return candidate;
    make_folder(base_dir);  // a failure here is ignored: the files then simply cannot be written
    return base_dir;
}

QString get_early_log_dir() {
    const QString base = EARLY_BASE_DIR.isEmpty() ? get_app_base_dir() : EARLY_BASE_DIR;
    const QString folder = choose_early_log_dir(IS_WINDOWS, system_env, base);
    // An installed copy cannot write beside its executable; its log goes to the data folder.
    if (folder == base && (!choose_resource_dir(base).isEmpty() || !QFileInfo(base).isWritable())) {
        // Reached only when the log would land in the base folder itself. A separate Windows log
        // folder was already created, so it is returned without these tests.
        return get_writable_app_data_dir();
    }
    return folder;
}

QString get_writable_app_data_dir() {
    return choose_app_data_dir(IS_WINDOWS, system_env, QDir::toNativeSeparators(QDir::homePath()),
                               get_app_base_dir());
}

// For /opt/app/bin this looks in /opt/app/share/tunekite. cleanPath resolves the ".." in the text
// alone, without following links.
QString choose_resource_dir(const QString& app_dir) {
    // An installed copy keeps its files in <prefix>/share/tunekite beside <prefix>/bin.
    const QString shared = QDir::cleanPath(app_dir + QStringLiteral("/../share/tunekite"));
    // The icon file is the marker: a shared folder without it counts as no installed copy, and the
    // result is empty.
    return QFileInfo(join_path(shared, QStringLiteral("icon.ico"))).isFile()
               ? QDir::toNativeSeparators(shared)
               : QString();
}

QString separate_resource_dir() {
    return choose_resource_dir(application_folder());
}

QString choose_default_save_dir(const QString& app_dir, const QString& music_dir) {
    const bool installed = !choose_resource_dir(app_dir).isEmpty();
    // Being installed outweighs being writable, so an installed copy saves to the music folder
    // even when its own folder could be written.
    if (!installed && QFileInfo(app_dir).isWritable()) return app_dir;
    // The result is ignored: the path is returned even when the folder could not be created.
    make_folder(music_dir);
    return QDir::toNativeSeparators(music_dir);
}

QString default_save_dir() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QDir::home().filePath(QStringLiteral("Music"));
    return choose_default_save_dir(application_folder(), music);
}

QString resource_path(const QString& relative_path) {
    QString folder = separate_resource_dir();
    if (folder.isEmpty()) folder = application_folder();
    return join_path(folder, relative_path);
}

// Either sign is enough: the bundled toolkit folder beside the program, or the installed layout's
// resource folder.
bool is_packaged() {
    const QString base = application_folder();
    return QFileInfo(join_path(base, QString::fromUtf8(TOOLKIT_DIR_NAME))).isDir() ||
           !choose_resource_dir(base).isEmpty();
}

}  // namespace tk
