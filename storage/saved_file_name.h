// The name a download gets in the save folder: made of the title and the artist, safe on every
// file system the program runs on, short enough for it, and never taken from a file that is
// already there.
#pragma once

#include <QString>
#include <optional>

namespace tk {

// How a file system measures a name: Linux and macOS count UTF-8 bytes, Windows UTF-16 units.
enum class NameUnit { Utf8Bytes, Utf16Units };

struct NameLimits {
    NameUnit unit;
    qsizetype max_name;  // one name, in `unit`
    qsizetype max_path;  // the whole path, in `unit`; 0 for no limit of its own
};

#ifdef Q_OS_WIN
// MAX_PATH less its terminating zero: what every program, FFmpeg and Explorer included, can open.
inline constexpr NameLimits PLATFORM_NAME_LIMITS{NameUnit::Utf16Units, 255, 259};
#else
inline constexpr NameLimits PLATFORM_NAME_LIMITS{NameUnit::Utf8Bytes, 255, 0};
#endif

// The most " (N)" a name is tried with before the folder counts as full of namesakes.
inline constexpr int MAX_NAME_NUMBER = 9999;

// `text` cut to at most `max` units, at the end of a user-perceived character, so no combining
// sequence, emoji sequence or surrogate pair is split.
QString shorten_text(const QString& text, qsizetype max, NameUnit unit);

// "<title>_<artist>" for a file in `folder` that ends in `extension` (".mp3"): with the
// extension added it fits `limits`. When it would not, the longer part is cut first, so a short
// artist stays whole; room for a " (N)" is made only by the name that needs one
// (numbered_file_name). It never starts with a dot (a hidden file) and is never a name Windows
// keeps for a device (CON, NUL, COM1...): those get a "_". Title and artist come already cleaned
// by sanitize_file_part.
QString saved_file_stem(const QString& title, const QString& artist, const QString& folder,
                        const QString& extension, const NameLimits& limits = PLATFORM_NAME_LIMITS);

// The name of the `n`th try for `stem` in `folder`: "<stem><extension>" for the first,
// "<stem> (n)<extension>" after; when that would not fit `limits`, the stem is cut as
// saved_file_stem cuts it, taking what follows its last "_" for the artist.
QString numbered_file_name(const QString& stem, int n, const QString& folder,
                           const QString& extension,
                           const NameLimits& limits = PLATFORM_NAME_LIMITS);

// The most UTF-16 units a folder the program names (a playlist's) may have.
inline constexpr qsizetype MAX_FOLDER_NAME_UNITS = 100;

// A folder's name made of `name` (already cleaned by sanitize_file_part): at most
// MAX_FOLDER_NAME_UNITS and within `limits`, cut as shorten_text cuts; never starting with a dot
// nor a device name (as saved_file_stem has it), and never ending with a dot or a space, which
// Windows drops, so the folder would go by another name than the one asked for. `fallback` when
// nothing is left, and for "." and "..".
QString saved_folder_name(const QString& name, const QString& fallback,
                          const NameLimits& limits = PLATFORM_NAME_LIMITS);

}  // namespace tk
