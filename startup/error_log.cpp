#include "startup/error_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "platform/platform.h"
#include "startup/failure_report.h"
#include "storage/app_folders.h"
#include "storage/text_rules.h"

namespace tk {

namespace {

QString runtime_line() {
    return QStringLiteral("Runtime: Qt ") + QString::fromLatin1(qVersion()) +
           QStringLiteral(" (built with Qt " QT_VERSION_STR ")");
}

// Throws on a failed write so the entry stops there, as the caller expects. A message that
// spans lines still gets the platform's line end on each of them.
void write_line(QFile& file, const QString& line) {
    QByteArray bytes;
    for (const QString& part : split_lines(line)) bytes += part.toUtf8() + platform_line_break();
    if (bytes.isEmpty()) bytes = platform_line_break();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error("log write failed");
    }
}

}  // namespace

QString log_time_text(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<microseconds>(now.time_since_epoch());
    const auto seconds = floor<std::chrono::seconds>(since_epoch);
    const auto micros = (since_epoch - seconds).count();
    QString text = QDateTime::fromSecsSinceEpoch(seconds.count())
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (micros != 0) text += QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
    return text;
}

void write_error_log(const QString& title, std::exception_ptr failure) {
    write_error_log(title, failure, std::chrono::system_clock::now());
}

void write_error_log(const QString& title, std::exception_ptr failure,
                     std::chrono::system_clock::time_point now) {
    try {
        QFile file(ERROR_LOG_FILE);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        write_line(file, QString(70, u'='));
        write_line(file, log_time_text(now));
        write_line(file, title);
        write_line(file, runtime_line());
        write_line(file, QStringLiteral("Executable: ") +
                             QDir::toNativeSeparators(QString::fromStdString(executable_path())));
        write_line(file, QStringLiteral("Packaged: ") +
                             (is_packaged() ? QStringLiteral("True") : QStringLiteral("False")));
        write_line(file, QStringLiteral("Base dir: ") + EARLY_BASE_DIR);
        try {
            write_line(file, QStringLiteral("Resource dir: ") + separate_resource_dir());
        } catch (...) {
            // The resource line is a courtesy; the failure report below is what matters.
        }
        write_line(file, QString());
        for (const QString& line : failure_report(failure)) write_line(file, line);
        write_line(file, QString());
    } catch (...) {
        // The log is the last resort; a log that cannot be written is given up silently.
    }
}

void show_windows_error_message(const QString& message) {
    try {
        show_error_box("Tunekite startup error", message.toStdString());
    } catch (...) {
    }
}

}  // namespace tk
