#include "download/temporary_files.h"

#include <QFile>

#include "platform/platform.h"

namespace tk {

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
}

bool TemporaryFiles::add(const QString& path) {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    paths_ << path;
    return true;
}

void TemporaryFiles::forget(const QString& path) {
    const std::lock_guard lock(mutex_);
    paths_.removeAll(path);
}

bool TemporaryFiles::place(const QString& path, const std::function<bool()>& place) {
    const std::lock_guard lock(mutex_);
    if (closed_ || !place()) return false;
    paths_.removeAll(path);
    return true;
}

void TemporaryFiles::remove_all() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    end_tied_child_processes();
    for (const QString& path : paths_) QFile::remove(path);
    paths_.clear();
}

}  // namespace tk
