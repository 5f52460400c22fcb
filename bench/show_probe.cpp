// Loaded into a Qt program by the benchmark (LD_PRELOAD), never part of the program: once the
// first window has been exposed and painted, it writes the steady-clock time to the file named
// by TK_BENCH_SHOWN_FILE and ends the process on the spot, so start-up is timed to the first
// frame and nothing after it counts. With TK_BENCH_SHOT_FILE set it also saves that first
// frame as a PNG, to compare the program's look before and after a change.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

namespace {

void report_and_exit() {
    if (qEnvironmentVariableIsSet("TK_BENCH_SHOT_FILE")) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                window->grab().save(qEnvironmentVariable("TK_BENCH_SHOT_FILE"));
    }
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    if (FILE* file = std::fopen(qgetenv("TK_BENCH_SHOWN_FILE").constData(), "w")) {
        std::fprintf(file, "%lld\n", now);
        std::fclose(file);
    }
    std::fflush(nullptr);
    _exit(0);
}

class FirstFrame : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Expose) {
            const auto* window = qobject_cast<QWindow*>(watched);
            if (window != nullptr && window->isExposed()) {
                seen_ = true;
                // Runs once this expose has been handled, that is once the frame is painted.
                QTimer::singleShot(0, &report_and_exit);
            }
        }
        return false;
    }

  private:
    bool seen_ = false;
};

void install() {
    if (qEnvironmentVariableIsSet("TK_BENCH_SHOWN_FILE"))
        QCoreApplication::instance()->installEventFilter(new FirstFrame);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
