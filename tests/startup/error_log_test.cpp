/*
 * Checks how a startup failure becomes text: the timestamp, the lines that unfold a nested
 * exception, and the entries appended to the log on disk. One helper throws through two stages,
 * and its exception feeds both the report test and the log tests. The exact report wording is
 * pinned once, so the layout test can build its expected entry from the report function itself.
 * The log path and base folder are globals, so tests that write point them into a temporary folder
 * and then put the old values back.
 */
#include "startup/error_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "startup/failure_report.h"
#include "startup/stage_error.h"
#include "storage/app_folders.h"

namespace tk::test {
namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

// Builds the instant from local wall-clock fields, so the expected texts hold in whatever time
// zone the tests run. Qt counts milliseconds here, hence the factor 1000 before the extra
// microseconds are added: an extra of 7 ends up as ".000007".
system_clock::time_point local_time(int year, int month, int day, int h, int m, int s,
                                    long long extra_micros) {
    const QDateTime local(QDate(year, month, day), QTime(h, m, s));
    return system_clock::time_point(microseconds(local.toMSecsSinceEpoch() * 1000 + extra_micros));
}

std::exception_ptr staged_failure() {
    try {
        in_stage("main", [] {
            in_stage("MainWindow construction",
                     [] { throw std::invalid_argument("the quality label is unknown"); });
        });
    } catch (...) {
        // The returned pointer keeps the exception alive after this handler ends.
        return std::current_exception();
    }
    return nullptr;
}

TEST(ErrorLog, TimeLineHasMicrosecondsUnlessTheyAreZero) {
    EXPECT_EQ(log_time_text(local_time(2024, 1, 2, 3, 4, 5, 0)), "2024-01-02 03:04:05");
    EXPECT_EQ(log_time_text(local_time(2024, 1, 2, 3, 4, 5, 123456)), "2024-01-02 03:04:05.123456");
    EXPECT_EQ(log_time_text(local_time(2024, 12, 31, 23, 59, 59, 7)), "2024-12-31 23:59:59.000007");
}

TEST(ErrorLog, ReportNamesTheStagesOutermostFirstThenKindAndMessage) {
    EXPECT_EQ(failure_report(staged_failure()),
              QStringList({"Failure chain (outermost first):", "  in main",
                           "  in MainWindow construction",
                           "std::invalid_argument: the quality label is unknown"}));
    EXPECT_EQ(failure_message(staged_failure()), "the quality label is unknown");

    // Context a caller added with std::throw_with_nested is kept with its kind.
    std::exception_ptr wrapped;
    try {
        try {
            throw std::out_of_range("index 7");
        } catch (...) {
            // Must run inside the handler: it attaches the exception being handled, here the
            // out_of_range, to the new runtime_error.
            std::throw_with_nested(std::runtime_error("reading the history"));
        }
    } catch (...) {
        wrapped = std::current_exception();
    }
    EXPECT_EQ(failure_report(wrapped), QStringList({"Failure chain (outermost first):",
                                                    "  in reading the history (std::runtime_error)",
                                                    "std::out_of_range: index 7"}));

    // An int has no what(), so only its type can be reported.
    EXPECT_EQ(failure_report(std::make_exception_ptr(42)).last(), "int: (no message)");
}

TEST(ErrorLog, EntriesAreAppendedInTheFixedLayout) {
    QTemporaryDir temp;
    const QString saved_log = ERROR_LOG_FILE;
    const QString saved_base = EARLY_BASE_DIR;
    ERROR_LOG_FILE = temp.path() + "/tunekite_error_log.txt";
    EARLY_BASE_DIR = temp.path();

    const auto when = local_time(2024, 1, 2, 3, 4, 5, 0);
    write_error_log("Application startup failed", staged_failure(), when);
    write_error_log("libcurl import failed",
                    std::make_exception_ptr(std::runtime_error("no TLS support")), when);

    QFile file(ERROR_LOG_FILE);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\n\n"));
    // The file was opened without text translation, so a carriage return on disk would show up
    // here.
    ASSERT_FALSE(bytes.contains('\r'));
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // Splitting "a\n\n" gives "a", "" and "". Only the last is dropped; the other is the blank
    // line that closes an entry.
    lines.removeLast();  // after the final line break

    const QStringList head = {QString(70, u'='), "2024-01-02 03:04:05"};
    const auto fixed = [&](const QString& title) {
        return head + QStringList{title} +
               QStringList{lines.at(3),
                           "Executable: " +
                               QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
                           "Packaged: False",
                           "Base dir: " + temp.path(),
                           "Resource dir: ",
                           ""};
    };
    const QStringList first =
        fixed("Application startup failed") + failure_report(staged_failure()) + QStringList{""};
    const QStringList second =
        fixed("libcurl import failed") +
        QStringList{"Failure chain (outermost first):", "std::runtime_error: no TLS support", ""};
    EXPECT_TRUE(lines.at(3).startsWith("Runtime: Qt 6.")) << lines.at(3).toStdString();
    EXPECT_EQ(lines, first + second);

    ERROR_LOG_FILE = saved_log;
    EARLY_BASE_DIR = saved_base;
}

TEST(ErrorLog, ALogThatCannotBeWrittenIsGivenUpQuietly) {
    QTemporaryDir temp;
    const QString saved_log = ERROR_LOG_FILE;
    ERROR_LOG_FILE = temp.path() + "/missing folder/tunekite_error_log.txt";
    write_error_log("Application startup failed", staged_failure());
    EXPECT_FALSE(QFileInfo::exists(ERROR_LOG_FILE));
    // Unlike the missing folder, this path can be opened, so the failure comes from writing. The
    // test passes if no exception escapes.
    ERROR_LOG_FILE = "/dev/full";  // every write fails with "no space"
    write_error_log("Application startup failed", staged_failure());
    ERROR_LOG_FILE = saved_log;
}

}  // namespace
}  // namespace tk::test
