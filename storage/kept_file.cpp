#include "storage/kept_file.h"

#include <QFileInfo>

#include "platform/platform.h"

namespace tk {

namespace {

// How long a read or save waits for another copy of the program to finish its own.
constexpr int LOCK_WAIT_MS = 5000;

QString unreadable_name(const QString& file, const QDateTime& now, int attempt) {
    QString name =
        file + QStringLiteral(".unreadable-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (attempt > 0) name += QLatin1Char('-') + QString::number(attempt);
    return name;
}

}  // namespace

KeptFileLock::KeptFileLock(const QString& file) : lock_(file + QStringLiteral(".lock")) {
    lock_.tryLock(LOCK_WAIT_MS);
}

bool set_aside_unreadable(const QString& file, const QDateTime& now) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = unreadable_name(file, now, attempt);
        const QFileInfo info(target);
        if (info.exists() || info.isSymLink()) continue;
        return rename_without_replacing(file.toStdString(), target.toStdString());
    }
    return false;
}

}  // namespace tk
