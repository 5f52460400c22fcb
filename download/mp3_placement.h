// The last step of a download: the checked MP3 takes its final name in the save folder.
#pragma once

#include <QString>

namespace tk {

class TemporaryFiles;

// Moves `file` to "<base_name>.mp3" in `folder`, or "<base_name> (2).mp3" and so on when that
// name is taken, never replacing a file that is there; `temporaries` (may be null) forgets it
// once placed. Returns the final path; throws MediaError when the folder is gone, the move
// fails, or the program is ending.
QString place_mp3(const QString& file, const QString& folder, const QString& base_name,
                  TemporaryFiles* temporaries);

// Throws MediaError when the save folder is no longer there: whatever else went wrong, that is
// the cause to name.
void check_folder_still_there(const QString& folder);

}  // namespace tk
