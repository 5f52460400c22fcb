#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QVersionNumber>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/application_identity.h"
#include "app/command_line.h"
#include "app/command_line_arguments.h"
#include "app/main_window.h"
#include "download/component_checks.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "storage/app_folders.h"

namespace tk {
namespace {

// The Qt libraries found at run time must be Qt 6 and at least the version the program was
// built with; an older copy beside the executable fails in confusing ways later.
void check_gui_toolkit() {
    const QVersionNumber running = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
    const QVersionNumber built = QVersionNumber::fromString(QStringLiteral(QT_VERSION_STR));
    if (running.majorVersion() != 6 || running < built) {
        throw std::runtime_error("Qt " + running.toString().toStdString() + " was found, but Qt " +
                                 built.toString().toStdString() + " or a later Qt 6 is needed");
    }
}

// The window's entry point inside the start-up guard: the application object, then the window.
int run_window(int argc, char** argv, const QString& launch_dir) {
    in_stage("registering the Qt plugin folder", [] { prepare_qt_runtime(); });
    // The commonest start-up failure, a missing platform plugin, happens in here.
    const auto app = in_stage("creating the Qt application",
                              [&] { return std::make_unique<QApplication>(argc, argv); });
    set_application_identity();
    const QString icon = resource_path(QStringLiteral("icon.ico"));
    if (QFileInfo::exists(icon)) QApplication::setWindowIcon(QIcon(icon));
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));

    const auto window =
        in_stage("building the main window", [] { return std::make_unique<MainWindow>(); });
    // Addresses given without --download wait in the field; nothing starts by itself.
    window->set_addresses(addresses_for_window(QApplication::arguments(), launch_dir));
    in_stage("showing the main window", [&] { window->show(); });
    startup_complete();
    const int status = QApplication::exec();
    // A download that did not stop when the window closed is not waited for. Ending here keeps
    // its thread from running into libraries that are being torn down; the settings and the
    // history were saved at close.
    if (window->left_download_running()) std::_Exit(status);
    return status;
}

}  // namespace
}  // namespace tk

int main(int argc, char** argv) {
    // Before anything loads a DLL by name (Qt's plugins and the system parts they ask for): from
    // here on only the program's folder and System32 are searched, never PATH or the folder the
    // program was started in.
    tk::restrict_dll_search();
    // Start-up makes the program's folder the working folder; the command line reads a relative
    // folder against the one it was started in.
    const QString launch_dir = QDir::currentPath();
    return tk::run_application(argc, argv,
                               {{QStringLiteral("Qt 6"), tk::check_gui_toolkit},
                                {QStringLiteral("libcurl"), tk::check_media_facility}},
                               [&](int body_argc, char** body_argv) {
                                   if (tk::wants_command_line(body_argc, body_argv)) {
                                       tk::attach_parent_console();
                                       const int status =
                                           tk::run_command_line(body_argc, body_argv, launch_dir);
                                       tk::end_finished_run(status);
                                       return status;
                                   }
                                   return tk::run_window(body_argc, body_argv, launch_dir);
                               });
}
