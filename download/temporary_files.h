// The temporary files of one download, known to the thread that owns the download too, so a
// program that must end without waiting for that thread can still remove them.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tk {

// A temporary file in the save folder is hidden: by its leading dot on Linux and macOS, and on
// Windows, where a dot hides nothing, by the hidden attribute, which reveal_file() takes off the
// result again before it gets its final name.
void hide_temporary_file(const QString& path);
void reveal_file(const QString& path);

// A temporary file nobody has changed for this long, and whose lock nobody holds, was left by a
// copy of the program that was killed or crashed: a running download writes to its files, or
// holds their lock, all along.
inline constexpr qint64 ABANDONED_AFTER_SECONDS = 24 * 60 * 60;

// How every temporary file a download makes is named: this, then QTemporaryFile's six letters
// and digits and ".part" or ".cover" (temporary_file_template), or 16 hexadecimal digits and
// ".mp3" (temporary_mp3_name). The dot hides them on Linux and macOS.
inline constexpr char TEMPORARY_NAME_PREFIX[] = ".tunekite-";
enum class TemporaryKind { Part, Cover };
// A QTemporaryFile template in `folder`.
QString temporary_file_template(const QString& folder, TemporaryKind kind);
// The name of an unfinished MP3, from a random number.
QString temporary_mp3_name(quint64 random);

// True for the names above.
bool is_own_temporary_name(const QString& name);

// Removes from `folder` the temporary files a killed copy of the program left behind: files (not
// links) with an own temporary name, unchanged since ABANDONED_AFTER_SECONDS before `now`, and
// not locked by a running copy. Anything else, and whatever cannot be removed, stays. Returns
// the paths removed.
QStringList remove_abandoned_temporary_files(const QString& folder, const QDateTime& now);

class TemporaryFiles {
  public:
    TemporaryFiles() = default;
    // Takes the lock once more: the download's thread was waited for through Qt, whose wait a
    // thread checker cannot see, and the lock shows it that the thread's last change came first.
    ~TemporaryFiles();
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // Notes a file the download made and takes its lock (hold_file_lock), which tells other
    // copies the file is in use until it is forgotten, placed or removed. False once
    // remove_all() ran: the caller then removes the file itself and stops.
    bool add(const QString& path);
    // Forgets a file that is gone or has become the result, and lets go of its lock.
    void forget(const QString& path);
    // Runs `place` (which turns `path` into the result, or throws) and then forgets `path`, both
    // before any remove_all() can come between. False, without running it, after one.
    bool place(const QString& path, const std::function<void()>& place);
    // For a program that ends while the download still runs: ends its FFmpeg (on Windows a file
    // in use cannot be removed; elsewhere its own tie to the program ends it a moment later) and
    // removes every file noted; add() refuses from then on. Any thread.
    void remove_all();

  private:
    void release(const QString& path);

    std::mutex mutex_;
    QStringList paths_;
    QHash<QString, std::intptr_t> locks_;  // of the files in `paths_` that could be locked
    bool closed_ = false;
};

}  // namespace tk
