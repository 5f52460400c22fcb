/*
 * Runs start-up as a guarded sequence: the file paths are fixed, the component checks run, the
 * working folder is set, and the body runs last. A failure arrives either as an exception caught
 * in run_application or as a fatal Qt message caught by startup_message_handler, and both lead to
 * fail_check or fail_startup. The two routes share one StartupState. Once the body calls
 * startup_complete, fatal messages go back to the earlier handler, while an exception that escapes
 * the body is still reported.
 */
#include "startup/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "startup/error_log.h"
#include "startup/failure_report.h"
#include "storage/app_folders.h"

namespace tk {

namespace {

// Start-up state for the fatal-message handler, which Qt calls without any context of ours.
struct StartupState {
    // Points into the caller's list of checks. Null outside the check loop, which makes a fatal
    // message count as a general start-up failure.
    const ComponentCheck* running_check = nullptr;
    bool finished = false;
    QtMessageHandler previous_handler = nullptr;
};

StartupState& state() {
    static StartupState instance;
    return instance;
}

void print_line(FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The log entry and the printed lines come before the box, because the box holds the program until
// the user closes it.
int fail_check(const ComponentCheck& check, std::exception_ptr failure) {
    write_error_log(check.name + QStringLiteral(" import failed"), failure);
    print_line(stdout, check.name + QStringLiteral(" is missing or broken."));
    print_line(stdout, failure_message(failure));
    show_windows_error_message(check.name + QStringLiteral(" could not be loaded."));
    return 1;
}

// For failures that belong to no single component, so the whole report goes to stderr, where
// fail_check prints only the failure's own message.
int fail_startup(std::exception_ptr failure) {
    write_error_log(QStringLiteral("Application startup failed"), failure);
    show_windows_error_message(
        QStringLiteral("Tunekite could not start.\n\nA diagnostic file was created:\n") +
        ERROR_LOG_FILE);
    print_line(stderr, QStringLiteral("Application startup failed"));
    for (const QString& line : failure_report(failure)) print_line(stderr, line);
    return 1;
}

void startup_message_handler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    StartupState& s = state();
    // The earlier handler sees every message first, so ordinary output is unchanged while this
    // handler is installed.
    if (s.previous_handler != nullptr) s.previous_handler(type, context, message);
    if (type != QtFatalMsg || s.finished) return;
    // Qt aborts once this handler returns; end with the start-up failure's status instead.
    const std::exception_ptr failure =
        within_active_stages(std::make_exception_ptr(QtFatalMessage(message)));
    const int status =
        s.running_check != nullptr ? fail_check(*s.running_check, failure) : fail_startup(failure);
    // _Exit runs no destructors or exit handlers and may leave buffered output unwritten, so every
    // open stream is flushed by hand.
    std::fflush(nullptr);
    std::_Exit(status);
}

// Clearing the saved handler turns a second call into a no-op. run_application calls this again
// after a body that called startup_complete, and a handler installed in between must not be
// replaced.
void restore_message_handler() {
    StartupState& s = state();
    if (s.previous_handler != nullptr) {
        qInstallMessageHandler(s.previous_handler);
        s.previous_handler = nullptr;
    }
}

}  // namespace

void prepare_qt_runtime() {
    try {
        const QString toolkit = QString::fromUtf8(TOOLKIT_DIR_NAME);
        const QString app_dir = application_folder();
        // The order decides which plugins win: the separate resource folder is tried before the
        // application folder.
        QStringList roots;
        if (!separate_resource_dir().isEmpty()) roots << separate_resource_dir();
        roots << app_dir;
        QStringList candidates;
        for (const QString& root : roots) {
            const QString qt_dir = join_path(root, toolkit);
            // For a root R this tries R/qt6/Qt/plugins first, then R/qt6/plugins.
            candidates << join_path(join_path(qt_dir, QStringLiteral("Qt")),
                                    QStringLiteral("plugins"))
                       << join_path(qt_dir, QStringLiteral("plugins"));
        }
        for (const QString& candidate : candidates) {
            if (candidate.isEmpty() || !QFileInfo(candidate).isDir()) continue;
            // A value the user set, even an empty one, is theirs to keep.
            if (!qEnvironmentVariableIsSet("QT_PLUGIN_PATH")) {
                qputenv("QT_PLUGIN_PATH", candidate.toLocal8Bit());
            }
            // Qt's library paths use forward slashes, while the candidate is in native form.
            QCoreApplication::addLibraryPath(QDir::fromNativeSeparators(candidate));
            return;
        }
    } catch (...) {
        // A failure here is only logged, so start-up goes on with Qt's own search paths.
        write_error_log(QStringLiteral("prepare_qt_runtime warning"), std::current_exception());
    }
}

void startup_complete() {
    // Set before the handler is swapped, so a fatal message that still reaches ours in between is
    // passed on and nothing more.
    state().finished = true;
    restore_message_handler();
}

int run_application(int argc, char** argv, const std::vector<ComponentCheck>& checks,
                    const std::function<int(int, char**)>& body) {
    // The order counts: get_early_log_dir reads EARLY_BASE_DIR, and the last three paths are built
    // on APP_DATA_DIR.
    EARLY_BASE_DIR = get_app_base_dir();
    ERROR_LOG_FILE = join_path(get_early_log_dir(), QString::fromUtf8(ERROR_LOG_FILE_NAME));
    APP_DATA_DIR = get_writable_app_data_dir();
    CONFIG_FILE = join_path(APP_DATA_DIR, QString::fromUtf8(CONFIG_FILE_NAME));
    DOWNLOAD_HISTORY_FILE = join_path(APP_DATA_DIR, QString::fromUtf8(DOWNLOAD_HISTORY_FILE_NAME));
    SAVED_SONGS_FILE = join_path(APP_DATA_DIR, QString::fromUtf8(SAVED_SONGS_FILE_NAME));

    StartupState& s = state();
    s.finished = false;
    // Installed only after ERROR_LOG_FILE is set, because the handler's failure path writes to
    // that file.
    s.previous_handler = qInstallMessageHandler(startup_message_handler);

    // The first check that fails ends the process; later checks would only repeat the news.
    for (const ComponentCheck& check : checks) {
        s.running_check = &check;
        try {
            const std::string stage = check.name.toStdString() + " load check";
            in_stage(stage.c_str(), check.load);
        } catch (...) {
            s.running_check = nullptr;
            // Restored before reporting, so a fatal message raised while the failure is reported
            // cannot start a second report.
            restore_message_handler();
            return fail_check(check, std::current_exception());
        }
    }
    s.running_check = nullptr;

    // From here on application_folder() returns this value instead of asking for the executable's
    // folder.
    default_dir = get_app_base_dir();
    if (!QDir::setCurrent(default_dir)) {
        restore_message_handler();
        print_line(stderr, QStringLiteral("Cannot make the program's folder the working folder: ") +
                               default_dir);
        return 1;
    }

    int status = 1;
    try {
        status = in_stage("main", [&] { return body(argc, argv); });
    } catch (...) {
        status = fail_startup(std::current_exception());
    }
    restore_message_handler();
    return status;
}

}  // namespace tk
