/*
 * Names, hides, tracks and removes a download's temporary files. The free functions make the names
 * and recognise them again, which lets a later sweep delete leftovers and nothing else.
 * TemporaryFiles keeps the paths and locks of a running download under one mutex: add() notes a
 * file, place() or forget() lets it go, and remove_all() deletes what remains and closes the list
 * for good.
 */
#include "download/temporary_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/platform.h"

namespace tk {

QString temporary_file_template(const QString& folder, TemporaryKind kind) {
    return QDir(folder).filePath(QString::fromLatin1(TEMPORARY_NAME_PREFIX) +
                                 (kind == TemporaryKind::Part ? QStringLiteral("XXXXXX.part")
                                                              : QStringLiteral("XXXXXX.cover")));
}

QString temporary_mp3_name(quint64 random) {
    // Padded to 16 digits, so 255 gives 00000000000000ff; is_own_temporary_name() accepts no
    // shorter name.
    return QString::fromLatin1(TEMPORARY_NAME_PREFIX) +
           QStringLiteral("%1.mp3").arg(random, 16, 16, QLatin1Char('0'));
}

bool is_own_temporary_name(const QString& name) {
    // The prefix, then six letters or digits and ".part" or ".cover" (QTemporaryFile's names),
    // or sixteen lower-case hexadecimal digits and ".mp3".
    const QLatin1String prefix(TEMPORARY_NAME_PREFIX);
    if (!name.startsWith(prefix)) return false;
    const QStringView rest = QStringView(name).mid(prefix.size());
    const auto all = [](QStringView text, auto is) {
        return std::all_of(text.begin(), text.end(), [&is](QChar c) { return is(c.unicode()); });
    };
    const auto alnum = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    const auto hex = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    };
    for (const QLatin1String end : {QLatin1String(".part"), QLatin1String(".cover")})
        if (rest.size() == 6 + end.size() && rest.endsWith(end) && all(rest.left(6), alnum))
            return true;
    return rest.size() == 16 + 4 && rest.endsWith(QLatin1String(".mp3")) && all(rest.left(16), hex);
}

QStringList remove_abandoned_temporary_files(const QString& folder, const QDateTime& now) {
    const QDateTime changed_before = now.addSecs(-ABANDONED_AFTER_SECONDS);
    QStringList removed;
    // Hidden: on Linux by the leading dot, on Windows by the attribute.
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QString::fromLatin1(TEMPORARY_NAME_PREFIX) + QLatin1Char('*')},
                                   QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        // The wildcard above checks only the prefix, so a file such as .tunekite-notes.txt is
        // spared here.
        if (!is_own_temporary_name(entry.fileName())) continue;
        if (entry.lastModified() >= changed_before) continue;
        const QString path = entry.absoluteFilePath();
        // Age alone is not enough: a file unchanged for over a day may still be locked by a
        // running copy.
        if (!file_lock_is_free(path.toStdString())) continue;
        if (QFile::remove(path)) removed << path;
    }
    return removed;
}

void hide_temporary_file([[maybe_unused]] const QString& path) {
#ifdef _WIN32
    set_file_attributes(path.toStdString(), HIDDEN_FILE_ATTRIBUTE);
#endif
}

void reveal_file([[maybe_unused]] const QString& path) {
#ifdef _WIN32
    set_file_attributes(path.toStdString(), NORMAL_FILE_ATTRIBUTE);
#endif
}

TemporaryFiles::~TemporaryFiles() {
    const std::lock_guard lock(mutex_);
    for (const std::intptr_t file_lock : std::as_const(locks_)) release_file_lock(file_lock);
}

bool TemporaryFiles::add(const QString& path) {
    const std::lock_guard lock(mutex_);
    // Tested under the same mutex that remove_all() holds, so no file can be noted after its
    // sweep.
    if (closed_) return false;
    paths_ << path;
    const std::intptr_t file_lock = hold_file_lock(path.toStdString());
    // Without a lock the file is still safe from other copies for a day, by its age.
    if (file_lock != -1) locks_.insert(path, file_lock);
    return true;
}

// Under the mutex.
void TemporaryFiles::release(const QString& path) {
    // Takes no lock itself, because its callers hold mutex_ and a std::mutex cannot be locked
    // twice by one thread.
    paths_.removeAll(path);
    if (const auto found = locks_.constFind(path); found != locks_.constEnd()) {
        release_file_lock(*found);
        locks_.erase(found);
    }
}

void TemporaryFiles::forget(const QString& path) {
    const std::lock_guard lock(mutex_);
    release(path);
}

bool TemporaryFiles::place(const QString& path, const std::function<void()>& place) {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    // Runs with the mutex held, so the callback must not call this object's methods. If it throws,
    // release() is skipped and the file stays noted for remove_all().
    place();
    release(path);
    return true;
}

void TemporaryFiles::remove_all() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    end_tied_child_processes();
    // The locks go first: Windows removes a file only once every handle on it is closed.
    for (const std::intptr_t file_lock : std::as_const(locks_)) release_file_lock(file_lock);
    // Emptied so that the destructor does not release the same locks again.
    locks_.clear();
    for (const QString& path : paths_) QFile::remove(path);
    paths_.clear();
}

}  // namespace tk
