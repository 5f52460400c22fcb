// The download history entry and the in-memory history list.
#pragma once

#include <QList>
#include <QString>

namespace tk {

struct DownloadHistoryEntry {
    QString title;          // never empty: "Suno_Track" when absent or blank
    QString artist;         // never empty: "Suno_AI" when absent or blank
    QString url;            // the track page address the user entered; may be empty
    QString downloaded_at;  // local time of recording, "%Y-%m-%d %H:%M:%S"

    friend bool operator==(const DownloadHistoryEntry&, const DownloadHistoryEntry&) = default;
};

// Newest first, at most 100 entries.
using DownloadHistory = QList<DownloadHistoryEntry>;

}  // namespace tk
