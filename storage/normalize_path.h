// Purely textual clean-up of the paths the settings file keeps.
#pragma once

#include <QString>

namespace tk {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Posix;
#endif

// Purely textual clean-up of a path: repeated separators collapse, "." components go, ".." removes
// the component before it (dropped right after a root, kept at the start of a relative path), a
// trailing separator goes, a drive or network-share prefix stays. In Windows style "/" becomes
// "\". An empty path becomes ".".
QString normalize_path(const QString& path, PathStyle style = NATIVE_PATH_STYLE);

}  // namespace tk
