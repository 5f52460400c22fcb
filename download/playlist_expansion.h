// What a user gave at once, as the songs the queue saves: each address in its place, a
// playlist's songs in the place of its address, each into the playlist's folder with its album
// tags. The playlist pages are read first, off the caller's thread, so that a page that fails is
// known before any song starts.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <thread>

#include "download/download_queue.h"
#include "download/playlist_reader.h"

namespace tk {

// One address as given, after its page was read when it names a playlist.
struct ReadAddress {
    QString address;
    std::optional<Playlist> playlist;  // for a playlist address whose page was read
    QString failure;                   // for one whose page was not: the sentence saying why
};

// Whether any of `addresses` names a playlist (is_playlist_address).
bool has_playlist_address(const QStringList& addresses);

// Reads the playlist pages among a list of addresses, one after another, on a thread of its
// own. Lives on, and is used from, the thread that created it, where it reports.
class PlaylistReading : public QObject {
    Q_OBJECT
  public:
    explicit PlaylistReading(QObject* parent = nullptr);
    // Cancels a reading that still runs and waits for it (a page read ends at once on cancel).
    ~PlaylistReading() override;

    bool is_running() const { return running_; }
    // Starts reading the pages of the playlist addresses among `addresses`; the others are
    // passed through as they are. False, and nothing started, while a reading runs.
    bool start(const QStringList& addresses);
    // Stops the page being read; finished() follows with `cancelled`.
    void cancel();

  signals:
    // Every address in the order given; `cancelled` when cancel() came first.
    void finished(const QList<tk::ReadAddress>& read, bool cancelled);

  private:
    void deliver(const QList<ReadAddress>& read, bool cancelled);

    std::jthread thread_;
    bool running_ = false;
};

// The songs to save, in order: an address for itself, a playlist's songs in its place (their
// page addresses, built by the program, into Playlist::folder_in(save_dir), with their album
// tags and their link titles as labels), and a playlist whose page failed as one refused song
// named by its address.
QList<QueueItem> queue_items(const QList<ReadAddress>& read, const QString& save_dir,
                             const QString& bitrate);

// Creates the folder of each song that does not exist yet (a playlist's, inside the save
// folder), once per folder; a song whose folder cannot be made is refused with the reason.
void make_song_folders(QList<QueueItem>& items);

}  // namespace tk
