/*
 * Answers from earlier downloads whether a song was already fetched, and notes each finished one.
 * saved_copy looks up the key and bitrate that record_download stored, then checks the disk, since
 * a record may outlive its file. find_previous_download searches the history instead and never
 * looks at the disk.
 */
#include "download/same_song.h"

#include <QDir>
#include <QFileInfo>

#include "download/download_worker.h"
#include "storage/song_key.h"

namespace tk {

namespace {

// The folder's own path with links resolved; empty when it does not exist.
QString real_folder(const QString& folder) {
    return QFileInfo(folder).canonicalFilePath();
}

bool same_folder(const QString& a, const QString& b) {
#ifdef _WIN32
    constexpr Qt::CaseSensitivity CASE = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity CASE = Qt::CaseSensitive;
#endif
    // Two missing folders both resolve to empty paths, which would compare equal without the first
    // test.
    return !a.isEmpty() && a.compare(b, CASE) == 0;
}

}  // namespace

std::optional<DownloadHistoryEntry> find_previous_download(const DownloadHistory& history,
                                                           const QString& address) {
    // The first match is returned, so the result is the newest only while the history lists newest
    // entries first.
    for (const DownloadHistoryEntry& entry : history) {
        if (same_song(address, entry.url)) return entry;
    }
    return std::nullopt;
}

std::optional<QString> saved_copy(const SavedSongs& record, const QString& song_id,
                                  const QString& folder, const QString& bitrate) {
    const QString key = song_key(song_id);
    if (key.isEmpty()) return std::nullopt;
    const auto found = record.constFind(key);
    if (found == record.cend() || found->bitrate != bitrate) return std::nullopt;
    const QFileInfo file(found->path);
    if (!file.isFile()) return std::nullopt;
    // Both sides have links resolved, so a folder reached through a link still matches; a file in
    // a subfolder does not.
    if (!same_folder(real_folder(file.absolutePath()), real_folder(folder))) return std::nullopt;
    return file.absoluteFilePath();
}

void record_download(const QString& record_file, const QMap<QString, QString>& outcome,
                     const QDateTime& now) {
    const QString key = song_key(outcome.value(OUTCOME_URL));
    const QString path = outcome.value(OUTCOME_PATH);
    const QString bitrate = outcome.value(OUTCOME_BITRATE);
    if (key.isEmpty() || path.isEmpty() || bitrate.isEmpty()) return;
    // The path is stored absolute, so a later lookup does not depend on the working directory.
    record_saved_song(record_file, key,
                      {QFileInfo(path).absoluteFilePath(), outcome.value(OUTCOME_TITLE),
                       outcome.value(OUTCOME_ARTIST),
                       now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), bitrate},
                      now);
}

}  // namespace tk
