/*
 * Gives a finished file its final name in the save folder. The folder is checked first, then
 * numbered names are tried until a rename succeeds. With a TemporaryFiles the rename runs through
 * its place(), and a refusal there ends the download as cancelled.
 */
#include "download/mp3_placement.h"

#include <QDir>
#include <QFileInfo>

#include "download/media_error.h"
#include "download/temporary_files.h"
#include "platform/platform.h"

namespace tk {
namespace {

QString move_to_free_name(const QString& file, const QString& save_dir, const QString& stem,
                          const NameLimits& limits) {
    const QString extension = QStringLiteral(".mp3");
    const QDir dir(save_dir);
    // For the stem "Song", 1 tries "Song.mp3" and 2 tries "Song (2).mp3". The rename itself tests
    // whether a name is free, which leaves no gap between a check and the move.
    for (int n = 1; n <= MAX_NAME_NUMBER; ++n) {
        const QString target =
            dir.filePath(numbered_file_name(stem, n, save_dir, extension, limits));
        if (rename_without_replacing(file.toStdString(), target.toStdString())) return target;
        // Read straight after the failed rename, before the file checks below can change the
        // system's last error.
        const QString reason = qt_error_string();
        // Taken, by a file or anything else: the next number. Checked after the failed move, so
        // a name taken meanwhile is skipped as well.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) continue;
        // The name is free, so another number would not help.
        throw MediaError(
            QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(target), reason));
    }
    throw MediaError(QStringLiteral("Could not find a free file name for %1 in %2.")
                         .arg(stem, QDir::toNativeSeparators(save_dir)));
}

}  // namespace

void check_folder_still_there(const QString& save_dir) {
    if (QFileInfo(save_dir).isDir()) return;
    throw MediaError(
        QStringLiteral("The folder %1 was removed during the download, so the song was not saved.")
            .arg(QDir::toNativeSeparators(save_dir)));
}

QString place_mp3(const QString& file, const QString& save_dir, const QString& stem,
                  TemporaryFiles* temporaries, const NameLimits& limits) {
    check_folder_still_there(save_dir);
    QString target;
    // Hands the new path out through the captured `target`, as place() only reports whether it
    // went ahead.
    const auto move = [&] {
        reveal_file(file);
        target = move_to_free_name(file, save_dir, stem, limits);
    };
    if (!temporaries) {
        move();
    } else if (!temporaries->place(file, move)) {
        throw_cancelled();  // the program is ending
    }
    return target;
}

}  // namespace tk
