// The songs of one request (one address, a list, a playlist's songs) saved one after another, up
// to a number at once, for the window and the command line alike. The queue starts each song on
// a download worker in turn, passes its reports on with its place in the list, and ends with a
// summary; one cancel stops the running songs and starts no other.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "download/song_tags.h"

namespace tk {

class DownloadController;

// One song to save. Made by a front end and handed to the queue, which keeps its own copy on
// the thread that owns it; the worker gets the values, never the item.
struct QueueItem {
    QString address;   // the song page address, trimmed and without white space inside
    QString save_dir;  // exists when the queue starts
    QString bitrate;   // "128", "192" or "320"
    QString label;     // names the song before its page is read; the address when empty
    std::optional<AlbumTags> album_tags;  // for a song of a playlist
    // Why the song cannot be saved, from the front end's checks: the queue reports it in its
    // turn, as a failure, and starts nothing for it.
    std::optional<QString> refused;

    // The label, or the address when there is none.
    QString shown_name() const { return label.isEmpty() ? address : label; }
};

// How one song ended.
enum class SongEnd {
    Saved,
    Skipped,     // the folder has it already: `metadata` names its file (OUTCOME_PATH)
    Failed,      // refused, or the download failed: `message` says why
    Cancelled,   // it was running when the queue was cancelled
    NotStarted,  // the queue was cancelled before its turn
};

// One song's end, as the queue reports it. Lives on the thread that owns the queue.
struct SongResult {
    int index = 0;  // 0-based place in the list
    SongEnd end = SongEnd::Failed;
    QString message;                  // the worker's or the check's text; empty when saved
    QMap<QString, QString> metadata;  // the worker's outcome when saved (OUTCOME_*)
};

// The end of the whole list. Lives on the thread that owns the queue.
struct QueueSummary {
    int count = 0;  // songs in the list
    int saved = 0;  // skipped songs included: the folder has them
    bool cancelled = false;
    QList<SongResult> not_saved;  // in list order, every song that was not saved
};

// Lives on, and is used only from, the thread that created it (the user-interface thread, or
// the command line's main thread); the workers report to it there through queued signals.
class DownloadQueue : public QObject {
    Q_OBJECT
  public:
    // `jobs`: how many songs may download at once (at least 1).
    explicit DownloadQueue(int jobs = 1, QObject* parent = nullptr);
    ~DownloadQueue() override;

    // True from start() until finished() has been emitted.
    bool is_running() const { return running_; }
    int jobs() const { return int(slots_.size()); }

    // Starts the list: the first songs begin before this returns, in list order, up to jobs()
    // at once (a list of refused songs may even have ended by then). False, and nothing
    // started, while a list runs or when `items` is empty.
    bool start(QList<QueueItem> items);

    // Asked when a song's turn comes, so that an earlier song of the same list counts: the file
    // the folder already has for it, or nothing. Such a song is not downloaded; it ends as
    // skipped. None by default (every song is saved).
    using SavedCheck = std::function<std::optional<QString>(const QueueItem&)>;
    void set_saved_check(SavedCheck check) { saved_check_ = std::move(check); }

    // Stops the running songs (each removes its temporary files and stops FFmpeg, then reports
    // as cancelled) and starts no other; the rest are reported as not started, then finished()
    // follows. Does nothing when no list runs.
    void cancel();

    // For closing, bounded as DownloadController::finish_for_close says, per running song (they
    // are waited for side by side, so the bound holds for all). No song starts after this; the
    // running songs' outcomes are delivered before it returns. True when none runs any more.
    bool finish_for_close(int grace_ms, int stop_ms);

  signals:
    // Song `index` of `count` begins; its reports follow, then song_finished.
    void song_started(int index, int count, const tk::QueueItem& item);
    void status_changed(int index, const QString& message);
    void progress_changed(int index, int value, const QString& message);
    void song_finished(const tk::SongResult& result);
    // After the last song_finished, or at once for a cancel with nothing running.
    void finished(const tk::QueueSummary& summary);

  private:
    struct Slot {
        DownloadController* controller = nullptr;  // a child of the queue
        int index = -1;                            // the song it runs, -1 when free
    };

    void schedule_next();
    void next();
    void on_finished(std::size_t slot, bool success, const QString& message,
                     const QMap<QString, QString>& metadata);
    void record(SongResult result);
    void end();

    std::vector<Slot> slots_;
    QList<QueueItem> items_;
    int next_index_ = 0;  // the first song not begun
    bool running_ = false;
    bool cancelled_ = false;
    bool closing_ = false;
    QueueSummary summary_;
    SavedCheck saved_check_;
};

}  // namespace tk
