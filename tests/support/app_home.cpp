/*
 * Gives a test its own folders by pointing the program's global path variables into a temporary
 * directory, and records what is handed to xdg-open. A small shell script placed first in PATH
 * appends its argument to the file named by TK_OPENED_LOG, and the reading methods parse that
 * file. The paths and the environment are shared by the whole process, so homes that overlap would
 * redirect each other.
 */
#include "tests/support/app_home.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "storage/app_folders.h"

namespace tk::test {

namespace {

// Qt remembers where it found xdg-open for the whole process, so the stand-in lives in one
// folder for the process and writes to whichever log the current test names.
void install_fake_opener() {
    static QTemporaryDir bin;
    static bool installed = false;
    // Without this guard each new home would put the same folder in front of PATH again.
    if (installed) return;
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    if (opener.open(QIODevice::WriteOnly)) {
        // The shell looks up TK_OPENED_LOG when the script runs, not when it is written, so one
        // script serves successive homes. Appending keeps earlier entries.
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$TK_OPENED_LOG\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", bin.path().toUtf8() + ':' + qgetenv("PATH"));
    installed = true;
}

}  // namespace

// The old log name is saved in the initializer list, before the body replaces it, so that the
// destructor can put it back.
AppHome::AppHome() : saved_log_(qgetenv("TK_OPENED_LOG")) {
    install_fake_opener();
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    QDir(dir_.path()).mkpath(QStringLiteral("app"));
    APP_DATA_DIR = path(QStringLiteral("data"));
    CONFIG_FILE = path(QStringLiteral("data/download_config.txt"));
    DOWNLOAD_HISTORY_FILE = path(QStringLiteral("data/download_history.json"));
    SAVED_SONGS_FILE = path(QStringLiteral("data/saved_songs.json"));
    default_dir = EARLY_BASE_DIR = path(QStringLiteral("app"));
    qputenv("TK_OPENED_LOG", path(QStringLiteral("opened.txt")).toUtf8());
}

AppHome::~AppHome() {
    qputenv("TK_OPENED_LOG", saved_log_);
}

QString AppHome::path(const QString& relative) const {
    return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
}

QStringList AppHome::opened() const {
    QFile file(path(QStringLiteral("opened.txt")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The script ends each entry with a newline, so "a\nb\n" splits into a, b and an empty last
    // part, which is dropped.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList AppHome::wait_for_opened(qsizetype count) const {
    QDeadlineTimer deadline(20000);
    QStringList seen = opened();
    while (seen.size() < count && !deadline.hasExpired()) {
        QThread::msleep(10);
        seen = opened();
    }
    // Running out of time is not reported, so callers must check the size of the list.
    return seen;
}

}  // namespace tk::test
