// The temporary files of one download, known to the thread that owns the download too, so a
// program that must end without waiting for that thread can still remove them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

namespace tk {

// A temporary file in the save folder is hidden: by its leading dot on Linux and macOS, and on
// Windows, where a dot hides nothing, by the hidden attribute, which reveal_file() takes off the
// result again before it gets its final name.
void hide_temporary_file(const QString& path);
void reveal_file(const QString& path);

class TemporaryFiles {
  public:
    TemporaryFiles() = default;
    // Takes the lock once more: the download's thread was waited for through Qt, whose wait a
    // thread checker cannot see, and the lock shows it that the thread's last change came first.
    ~TemporaryFiles();
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // Notes a file the download made. False once remove_all() ran: the caller then removes the
    // file itself and stops.
    bool add(const QString& path);
    // Forgets a file that is gone or has become the result.
    void forget(const QString& path);
    // Runs `place` (which turns `path` into the result) and forgets `path` when it succeeded,
    // both before any remove_all() can come between. False, without running it, after one.
    bool place(const QString& path, const std::function<bool()>& place);
    // For a program that ends while the download still runs: ends its FFmpeg (on Windows a file
    // in use cannot be removed; elsewhere its own tie to the program ends it a moment later) and
    // removes every file noted; add() refuses from then on. Any thread.
    void remove_all();

  private:
    std::mutex mutex_;
    QStringList paths_;
    bool closed_ = false;
};

}  // namespace tk
