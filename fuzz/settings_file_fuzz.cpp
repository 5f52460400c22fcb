// The settings file as read at start, through a real file: whatever it holds, the window gets a
// usable folder and one of the three quality labels.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fuzz/fuzz_check.h"
#include "resources/texts.h"
#include "storage/normalize_path.h"
#include "storage/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QTemporaryDir home;
    static const QString config_file = home.filePath(QStringLiteral("download_config.txt"));
    {
        QFile file(config_file);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    const tk::LoadedConfig config = tk::load_config(config_file, home.path());

    FUZZ_CHECK(config.quality_label == QString::fromUtf8(tk::TEXT.quality_low) ||
               config.quality_label == QString::fromUtf8(tk::TEXT.quality_mid) ||
               config.quality_label == QString::fromUtf8(tk::TEXT.quality_high));
    FUZZ_CHECK(!config.folder.isEmpty());
    FUZZ_CHECK(config.folder == tk::normalize_path(config.folder));
    FUZZ_CHECK(QDir(config.folder).exists());
    return 0;
}
