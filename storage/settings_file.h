// The settings file: the save folder on line 1, the quality label on line 2.
#pragma once

#include <QString>

struct LoadedConfig {
    QString folder;
    QString quality;
};

// Reads the settings file. Never fails: anything unusable gives the defaults (`default_dir`
// normalised, "Standard Quality (192kbps)"). Never changes the file.
LoadedConfig load_config(const QString& config_file, const QString& default_dir);

// Replaces the settings file with `path` and `quality`, unchanged, joined by the platform's line
// break. Failures are silent and leave the previous file as it was. On Windows the file is made
// visible before the write and exactly hidden after it.
void save_config(const QString& config_file, const QString& path, const QString& quality);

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
