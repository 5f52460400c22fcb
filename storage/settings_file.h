// The settings file: the save folder on line 1, the quality label on line 2.
#pragma once

#include <QString>

namespace tk {

// A settings file past this size is not read: two lines are far smaller.
inline constexpr qint64 MAX_SETTINGS_FILE_BYTES = 1024 * 1024;

struct LoadedConfig {
    QString folder;
    QString quality_label;
};

// Reads the settings file. Never fails: anything unusable gives the defaults (`default_dir`
// normalised, "Standard Quality (192kbps)"). Never changes the file.
LoadedConfig load_config(const QString& config_file, const QString& default_dir);

// Replaces the settings file with `path` and `quality`, unchanged, joined by the platform's line
// break; a file that already holds exactly those bytes is left in place. Failures are silent and
// leave the previous file as it was. On Windows the file is made visible before a write and is
// exactly hidden afterwards.
void save_config(const QString& config_file, const QString& path, const QString& quality);

}  // namespace tk
