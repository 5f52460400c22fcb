#include "download/mp3_placement.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "download/media_error.h"
#include "download/temporary_files.h"
#include "storage/saved_file_name.h"

namespace tk {
void check_folder_still_there(const QString& folder) {
    if (QFileInfo(folder).isDir()) return;
    throw MediaError(
        QStringLiteral("The folder %1 was removed during the download, so the song was not saved.")
            .arg(QDir::toNativeSeparators(folder)));
}

QString place_mp3(const QString& file, const QString& folder, const QString& base_name,
                  TemporaryFiles* temporaries) {
    check_folder_still_there(folder);
    QString error;
    std::optional<QString> target;
    const auto move = [&] {
        reveal_file(file);
        target = place_without_replacing(file, folder, base_name, QStringLiteral(".mp3"), &error);
        return target.has_value();
    };
    if (temporaries ? !temporaries->place(file, move) : !move()) {
        // No error: the program is ending, and the file was not placed.
        if (error.isEmpty()) throw_cancelled();
        throw MediaError(error);
    }
    return *target;
}

}  // namespace tk
