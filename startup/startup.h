// The start-up statements and the start-up guard around the program's entry point.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "startup/stage_error.h"

namespace tk {

// One component the program cannot run without. `load` throws when the component is unusable.
struct ComponentCheck {
    QString name;
    std::function<void()> load;
};

// Fixes the folders and file paths, runs the component checks in order, makes the application
// folder the working directory, then runs `body` inside the start-up guard. Returns the process
// exit status: the body's own, or 1 when a check fails or a failure escapes the body. Fatal Qt
// messages before startup_complete() take the same way as a failure (log entry, box, status 1)
// instead of a bare abort.
int run_application(int argc, char** argv, const std::vector<ComponentCheck>& checks,
                    const std::function<int(int, char**)>& body);

// Registers the first existing Qt plugin folder of the package with Qt and, unless the user set
// it, in QT_PLUGIN_PATH. Call before the QApplication exists. Never throws.
void prepare_qt_runtime();

// Called by the body once the window is shown: from then on Qt's fatal messages behave as usual.
void startup_complete();

// What a fatal Qt message during start-up becomes in the failure report.
class QtFatalMessage : public std::runtime_error {
  public:
    explicit QtFatalMessage(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace tk
