// The start-up guard: failures in a real process (the probe program runs from a temporary
// application folder with a temporary home folder, as a user's copy of the program would), and
// the Qt plugin folder it registers.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "storage/app_folders.h"
#include "tests/support/scoped_env.h"

namespace tk::test {
namespace {

// run() fills the members by position, so their order must match its return statement.
struct ProbeRun {
    int exit_code = -1;
    QProcess::ExitStatus exit_status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Each test gets its own temporary tree: app/ holds a copy of the probe and home/ stands in for
// the user's home folder. A test lets run() finish first and only then reads the log that the
// process left behind.
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        app_dir = temp.path() + "/app";
        home = temp.path() + "/home";
        QDir().mkpath(app_dir);
        QDir().mkpath(home);
        probe = app_dir + "/startup_probe";
        // The log is expected beside the executable, so each test starts its own copy and finds
        // only its own entries. app_dir has to exist before this copy.
        ASSERT_TRUE(QFile::copy(QStringLiteral(STARTUP_PROBE), probe));
    }

    ProbeRun run(const QString& mode) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        // Lets the probe run without a display. Its fatal mode replaces this value inside its own
        // process before it creates the application object.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        // This is not app_dir: the ok mode prints its current folder, so it can print app_dir only
        // if the start-up code changed folder.
        process.setWorkingDirectory(temp.path());
        process.start(probe, {mode});
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    QString log_path() const { return app_dir + "/tunekite_error_log.txt"; }

    // A missing log gives an empty list. split() keeps the empty piece after a final newline, so
    // "a\n" counts as two lines.
    QStringList log_lines() const {
        QFile file(log_path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n');
    }

    // Titles of all entries, in order: the line two after each line of equals signs.
    QStringList titles() const {
        const QStringList lines = log_lines();
        QStringList found;
        for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
            if (lines.at(i) == QString(70, u'=')) found.append(lines.at(i + 2));
        }
        return found;
    }

    QTemporaryDir temp;
    QString app_dir, home, probe;
};

TEST_F(Startup, ANormalRunLogsNothingAndWorksInTheApplicationFolder) {
    const ProbeRun r = run("ok");
    EXPECT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, app_dir.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(log_path()));
    EXPECT_TRUE(QFileInfo(home + "/.tunekite_mp3_downloader").isDir());
}

TEST_F(Startup, AFailureInTheBodyIsLoggedWithItsStagesAndEndsWithStatusOne) {
    const ProbeRun r = run("throw");
    EXPECT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("std::runtime_error: settings exploded")) << r.err.toStdString();

    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 16) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), QString(70, u'='));
    EXPECT_EQ(lines.at(2), "Application startup failed");
    EXPECT_EQ(lines.at(4), "Executable: " + probe);
    EXPECT_EQ(lines.at(6), "Base dir: " + app_dir);
    EXPECT_EQ(lines.mid(8), QStringList({"", "Failure chain (outermost first):", "  in main",
                                         "  in MainWindow construction", "  in load_config",
                                         "std::runtime_error: settings exploded", "", ""}));
}

TEST_F(Startup, TwoFailedStartsLeaveTwoEntriesInOneLog) {
    run("throw");
    run("throw");
    EXPECT_EQ(titles(), QStringList({"Application startup failed", "Application startup failed"}));
}

TEST_F(Startup, AFailedCheckPrintsTwoLinesAndLogsOnlyTheFirstFailure) {
    const struct {
        const char* mode;
        const char* title;
        const char* out;
    } cases[] = {
        {"media_missing", "libcurl import failed",
         "libcurl is missing or broken.\ncannot load libcurl\n"},
        {"both_missing", "Qt6 import failed", "Qt6 is missing or broken.\ncannot load Qt6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both cases share one application folder and the log grows by appending, so without this
        // the second case would find two titles.
        QFile::remove(log_path());
        const ProbeRun r = run(c.mode);
        EXPECT_EQ(r.exit_status, QProcess::NormalExit);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(titles(), QStringList{c.title});
        const QStringList out = QString::fromUtf8(c.out).split(u'\n');
        // The expected chain is derived from the printed text: the first word of "libcurl is
        // missing or broken." gives the stage "libcurl load check", and the second printed line is
        // the exception's message. Unlike a failure in the body, this chain has no "in main" line.
        EXPECT_EQ(log_lines().mid(8, 4),
                  QStringList({"", "Failure chain (outermost first):",
                               "  in " + out.at(0).section(u' ', 0, 0) + " load check",
                               "std::runtime_error: " + out.at(1)}));
    }
}

TEST_F(Startup, AMissingQtPlatformPluginIsLoggedInsteadOfABareAbort) {
    const ProbeRun r = run("fatal");
    // A process ended by abort() would report CrashExit; NormalExit with status 1 shows that the
    // fatal message was turned into an ordinary exit.
    EXPECT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(titles(), QStringList{"Application startup failed"});
    const QStringList lines = log_lines();
    ASSERT_GE(lines.size(), 14);
    EXPECT_EQ(lines.mid(9, 3),
              QStringList({"Failure chain (outermost first):", "  in main", "  in QApplication"}));
    EXPECT_TRUE(lines.at(12).startsWith("QtFatalMessage: ")) << lines.at(12).toStdString();
    EXPECT_TRUE(lines.at(12).contains("platform plugin")) << lines.at(12).toStdString();
}

TEST(QtRuntime, PrepareQtRuntimeRegistersTheFirstPluginFolderAndKeepsTheUsersVariable) {
    QTemporaryDir temp;
    // default_dir and Qt's library paths belong to the whole process, so this test puts both back
    // by hand for the tests that run after it.
    const QString saved = default_dir;
    default_dir = temp.path();
    const QString preferred = temp.path() + "/qt6/Qt/plugins";
    QDir().mkpath(preferred);
    QDir().mkpath(temp.path() + "/qt6/plugins");

    {
        ScopedEnv env;
        env.set("QT_PLUGIN_PATH", nullptr);
        prepare_qt_runtime();
        EXPECT_EQ(qgetenv("QT_PLUGIN_PATH"), preferred.toLocal8Bit());
        EXPECT_TRUE(QCoreApplication::libraryPaths().contains(preferred));
    }
    QCoreApplication::removeLibraryPath(preferred);
    // With the preferred folder gone, qt6/plugins is the first one left to find, so the second
    // half exercises the fallback.
    QDir(preferred).removeRecursively();
    {
        ScopedEnv env;
        // Set but empty still counts as the user's choice: the variable must stay empty, while the
        // folder is registered with Qt all the same.
        env.set("QT_PLUGIN_PATH", "");
        prepare_qt_runtime();
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
        EXPECT_EQ(qgetenv("QT_PLUGIN_PATH"), QByteArray());
        EXPECT_TRUE(QCoreApplication::libraryPaths().contains(temp.path() + "/qt6/plugins"));
    }
    QCoreApplication::removeLibraryPath(temp.path() + "/qt6/plugins");
    default_dir = saved;
}

}  // namespace
}  // namespace tk::test
