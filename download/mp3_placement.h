// The last step of a download: the checked MP3 takes its final name in the save folder.
#pragma once

#include <QString>

#include "storage/saved_file_name.h"

namespace tk {

class TemporaryFiles;

// Moves `file` into `save_dir` as "<stem>.mp3", or "<stem> (2).mp3" and so on when a name is
// taken (each name as numbered_file_name makes it), with a rename that never replaces a file and
// never copies, so a final name never holds part of a file; `temporaries` (may be null) forgets
// it once placed. Returns the final path; throws MediaError when the folder is gone, the move
// fails, no number is free, or the program is ending.
QString place_mp3(const QString& file, const QString& save_dir, const QString& stem,
                  TemporaryFiles* temporaries, const NameLimits& limits = PLATFORM_NAME_LIMITS);

// Throws MediaError when the save folder is no longer there: whatever else went wrong, that is
// the cause to name.
void check_folder_still_there(const QString& save_dir);

}  // namespace tk
