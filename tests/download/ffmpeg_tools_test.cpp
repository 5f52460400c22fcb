// Processes started for FFmpeg, against real processes.
#include "download/ffmpeg_tools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <thread>

namespace tk::test {
namespace {

#ifdef Q_OS_LINUX
// The state letter of a process ("S" sleeping, "Z" ended and not yet reaped), or "" when gone.
QByteArray process_state(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1);
}

// A program that ends while its child still runs (here: the thread that started it, which is
// what the system watches) takes the child with it, instead of leaving it to finish a file.
TEST(StartFfmpegProcess, TheChildEndsWithTheThreadThatStartedIt) {
#if defined(__SANITIZE_THREAD__)
    // Qt starts the child with a vfork-style clone whose child runs ThreadSanitizer's hooks on
    // the starting thread's state; from then on that thread's synchronisation, its end and the
    // join included, is not seen, and the hand-over of the QProcess reads as a race.
    GTEST_SKIP() << "not meaningful under ThreadSanitizer";
#endif
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    qint64 pid = 0;
    // Destroyed only after the check: the QProcess would stop the child itself, which a program
    // that ends at once (std::_Exit, a crash, a kill) never does.
    std::unique_ptr<QProcess> process;
    std::thread([&] {
        process = std::make_unique<QProcess>();
        start_ffmpeg_process(*process, sleep, {QStringLiteral("60")});
        pid = process->processId();
    }).join();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray state = process_state(pid);
            return state.isEmpty() || state == "Z";
        },
        5000))
        << "the child still runs: " << process_state(pid).toStdString();
}
#endif

}  // namespace
}  // namespace tk::test
