// A tiny program around run_application, so the start-up tests can watch real processes fail:
// `startup_probe <mode>` where mode picks the failure.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "startup/startup.h"

namespace tk::test {
namespace {

ComponentCheck check(const char* name, bool works) {
    return {QString::fromUtf8(name), [name, works] {
                if (!works) throw std::runtime_error(std::string("cannot load ") + name);
            }};
}

// Runs one mode inside the start-up guard.
int run_probe(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "ok";
    const bool toolkit_ok = mode != "toolkit_missing" && mode != "both_missing";
    const bool media_ok = mode != "media_missing" && mode != "both_missing";
    const std::vector<ComponentCheck> checks = {check("Qt6", toolkit_ok),
                                                check("libcurl", media_ok)};

    return run_application(argc, argv, checks, [&mode](int app_argc, char** app_argv) {
        if (mode == "throw") {
            in_stage("MainWindow construction", [] {
                in_stage("load_config", [] { throw std::runtime_error("settings exploded"); });
            });
        }
        if (mode == "fatal") {
            // No such platform plugin: Qt reports it with a fatal message.
            qputenv("QT_QPA_PLATFORM", "no-such-platform");
            in_stage("QApplication", [&] { QGuiApplication app(app_argc, app_argv); });
        }
        startup_complete();
        std::printf("%s\n", qPrintable(QDir::currentPath()));
        return 0;
    });
}

}  // namespace
}  // namespace tk::test

int main(int argc, char** argv) {
    return tk::test::run_probe(argc, argv);
}
