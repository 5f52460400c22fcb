// The two versions of each file the saving probe alternates between.
#pragma once

#include <QString>
#include <array>

#include "storage/download_history.h"

namespace tk::test {

struct SavedVersion {
    QString folder;
    QString quality;
    DownloadHistory history;
    const char* marker;  // a text only this version's workbook holds
};

inline const std::array<SavedVersion, 2> SAVED_VERSIONS = {{
    {QStringLiteral("/music/old"),
     QStringLiteral("Low Quality (128kbps)"),
     {{QStringLiteral("Old Song"), QStringLiteral("Old Artist"),
       QStringLiteral("https://suno.com/song/old"), QStringLiteral("2025-01-01 10:00:00")}},
     "Old Song"},
    {QStringLiteral("/music/new folder"),
     QStringLiteral("High Quality (320kbps)"),
     {{QStringLiteral("New Song"), QStringLiteral("New Artist"),
       QStringLiteral("https://suno.com/song/new"), QStringLiteral("2025-02-02 20:00:00")},
      {QStringLiteral("Old Song"), QStringLiteral("Old Artist"),
       QStringLiteral("https://suno.com/song/old"), QStringLiteral("2025-01-01 10:00:00")}},
     "New Song"},
}};

}  // namespace tk::test
