// The save folder as a user types it into the folder field.
#pragma once

#include <QString>
#include <optional>

#include "storage/normalize_path.h"

namespace tk {

// The full path the folder field's text names, normalised: "~" alone or before "/" (and, in
// Windows style, before "\") stands for `home`; anything else must already be a full path (on
// Windows a drive with its root, or a network share). Empty stays empty. Nothing for a relative
// name: it would be read against the program's folder, which the user never sees.
std::optional<QString> folder_from_field(const QString& text, const QString& home,
                                         PathStyle style = NATIVE_PATH_STYLE);

// Whether `path` is a full path in `style`, by its text alone.
bool is_full_path(const QString& path, PathStyle style = NATIVE_PATH_STYLE);

}  // namespace tk
