#include "storage/replace_file.h"

#include <QSaveFile>

namespace tk {

bool replace_file_contents(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Writing in place would defeat the purpose; better to fail and keep the old file.
    file.setDirectWriteFallback(false);
    // Unbuffered on purpose: with Qt's write buffer a write that fails only when the buffer is
    // flushed (disk full) goes unnoticed by commit(), which then puts an empty file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // commit() flushes, syncs to disk and renames; on failure it removes the temporary file.
    return file.commit();
}

}  // namespace tk
