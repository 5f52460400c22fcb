/*
 * Reads playlist pages on a thread of their own and turns the result into queue items. start()
 * launches the thread, which collects one entry per address and posts the list back to the owner's
 * thread, where deliver() emits it. running_ is touched on the owner's thread alone and so needs
 * no lock. queue_items() then expands the entries, and make_song_folders() prepares the folders of
 * the items not yet refused.
 */
#include "download/playlist_expansion.h"

#include <QDir>
#include <QHash>
#include <QMetaObject>
#include <exception>

#include "download/download_request.h"
#include "download/media_error.h"
#include "download/service_address.h"

namespace tk {

bool has_playlist_address(const QStringList& addresses) {
    for (const QString& address : addresses)
        if (is_playlist_address(address)) return true;
    return false;
}

PlaylistReading::PlaylistReading(QObject* parent) : QObject(parent) {}

// The thread's function uses `this`, so it has to end before the object does; the stop request
// comes first to keep the join short.
PlaylistReading::~PlaylistReading() {
    // The report the thread may still post is dropped with this object.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

bool PlaylistReading::start(const QStringList& addresses) {
    if (running_) return false;
    if (thread_.joinable()) thread_.join();  // the last reading, which has reported already
    // Stays true until deliver() runs, not merely until the thread ends, so a new start() cannot
    // overtake a report still in the event queue.
    running_ = true;
    thread_ = std::jthread([this, addresses](std::stop_token cancel) {
        QList<ReadAddress> read;
        for (const QString& address : addresses) {
            // An entry with neither playlist nor failure stands for a plain address. Playlist
            // addresses skipped after a cancel look the same, so `cancelled` has to be considered
            // along with the list.
            ReadAddress entry{address, std::nullopt, {}};
            if (is_playlist_address(address) && !cancel.stop_requested()) {
                ResolverOptions options;
                options.cancel = cancel;
                try {
                    // A failure is kept in its entry and the next address is still read; an
                    // exception leaving the thread's function would end the program.
                    entry.playlist = read_playlist(address, options);
                } catch (const std::exception& error) {
                    entry.failure = QString::fromStdString(error.what());
                }
            }
            read << entry;
        }
        const bool cancelled = cancel.stop_requested();
        // Queued to the thread that owns this object; deliver() runs there.
        QMetaObject::invokeMethod(
            this, [this, read, cancelled] { deliver(read, cancelled); }, Qt::QueuedConnection);
    });
    return true;
}

void PlaylistReading::cancel() {
    if (running_) thread_.request_stop();
}

void PlaylistReading::deliver(const QList<ReadAddress>& read, bool cancelled) {
    // Cleared before the signal, so that a slot connected directly can call start() again.
    running_ = false;
    emit finished(read, cancelled);
}

QList<QueueItem> queue_items(const QList<ReadAddress>& read, const QString& save_dir,
                             const QString& bitrate) {
    QList<QueueItem> items;
    for (const ReadAddress& entry : read) {
        if (!entry.playlist && entry.failure.isEmpty()) {
            items << QueueItem{entry.address, save_dir, bitrate, {}, {}, {}};
            continue;
        }
        QString failure = entry.failure;
        QString folder;
        if (entry.playlist) {
            try {
                // Can throw, which refuses this playlist as one item and leaves the other entries
                // alone.
                folder = entry.playlist->folder_in(save_dir);
            } catch (const MediaError& error) {
                failure = QString::fromStdString(error.what());
            }
        }
        if (!failure.isEmpty()) {
            items << QueueItem{entry.address, save_dir, bitrate, {}, {}, failure};
            continue;
        }
        const QList<PlaylistSong>& songs = entry.playlist->songs;
        // A plain address followed by a playlist of three songs gives four items, in that order.
        for (qsizetype i = 0; i < songs.size(); ++i) {
            items << QueueItem{songs.at(i).page_address,      folder, bitrate, songs.at(i).title,
                               entry.playlist->album_tags(i), {}};
        }
    }
    return items;
}

void make_song_folders(QList<QueueItem>& items) {
    QHash<QString, QString> failures;  // per folder, empty when it is there
    for (QueueItem& item : items) {
        if (item.refused) continue;
        // Twelve songs of one playlist cause a single prepare_save_folder() call, and its failure,
        // if there is one, refuses all twelve.
        if (!failures.contains(item.save_dir)) {
            const auto problem = prepare_save_folder(item.save_dir);
            failures.insert(item.save_dir, problem ? problem->text : QString());
        }
        if (const QString failure = failures.value(item.save_dir); !failure.isEmpty())
            item.refused = failure;
    }
}

}  // namespace tk
