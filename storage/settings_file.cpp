#include "storage/settings_file.h"

#include <QFileInfo>

#include "platform/platform.h"
#include "resources/texts.h"
#include "storage/normalize_path.h"
#include "storage/read_file.h"
#include "storage/replace_file.h"
#include "storage/text_rules.h"

namespace tk {

namespace {

// Line 2 is matched by content, so older or hand-edited labels still map to a bitrate.
QString quality_label_from_line(const QString& line) {
    const QString text = trim_text(line);
    if (text.contains(QStringLiteral("128"))) return QString::fromUtf8(TEXT.quality_low);
    if (text.contains(QStringLiteral("320"))) return QString::fromUtf8(TEXT.quality_high);
    return QString::fromUtf8(TEXT.quality_mid);
}

}  // namespace

LoadedConfig load_config(const QString& config_file, const QString& default_dir) {
    LoadedConfig config{normalize_path(default_dir), QString::fromUtf8(TEXT.quality_mid)};
    const FileRead read = read_file_contents(config_file, MAX_SETTINGS_FILE_BYTES);
    if (read.status != FileReadStatus::Read) return config;
    // One bad byte anywhere discards the whole file: a damaged file is not half trusted.
    const std::optional<QString> text = decode_utf8_strict(read.bytes);
    if (!text) return config;

    const QList<QString> lines = split_lines(*text);
    if (!lines.isEmpty()) {
        const QString folder = trim_text(lines.at(0));
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) config.folder = normalize_path(folder);
    }
    if (lines.size() >= 2) config.quality_label = quality_label_from_line(lines.at(1));
    return config;
}

void save_config(const QString& config_file, const QString& path, const QString& quality) {
    const std::string native_path = config_file.toStdString();
    const QByteArray bytes = path.toUtf8() + platform_line_break() + quality.toUtf8();
    // Every start saves the settings it has just read, and most closes save them unchanged: a
    // file that already holds them is left as it is, since replacing it waits for the disk (tens
    // of milliseconds on a slow or busy one, before the window could show).
    const FileRead current = read_file_contents(config_file, MAX_SETTINGS_FILE_BYTES);
    if (current.status != FileReadStatus::Read || current.bytes != bytes) {
#ifdef _WIN32
        // A hidden file cannot be replaced; make it normal first and hide it again afterwards.
        if (QFileInfo::exists(config_file)) {
            set_file_attributes(native_path, NORMAL_FILE_ATTRIBUTE);
        }
#endif
        if (!replace_file_contents(config_file, bytes)) return;
    }
#ifdef _WIN32
    set_file_attributes(native_path, HIDDEN_FILE_ATTRIBUTE);
#else
    (void)native_path;
#endif
}

}  // namespace tk
