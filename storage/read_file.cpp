#include "storage/read_file.h"

#include <QFile>
#include <QFileInfo>

namespace tk {

FileRead read_file_contents(const QString& path, qint64 max_bytes) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return {};
    // Opening a FIFO for reading waits for a writer, so only regular files are opened.
    if (!info.isFile()) return {FileReadStatus::Unusable, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {FileReadStatus::Unusable, {}};
    if (file.size() > max_bytes) return {FileReadStatus::Unusable, {}};
    // Read in pieces, so a file that grows while it is read still stops at the limit.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(file.size()));
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) return {FileReadStatus::Unusable, {}};
        if (n == 0) break;
        if (bytes.size() + n > max_bytes) return {FileReadStatus::Unusable, {}};
        bytes.append(chunk, static_cast<qsizetype>(n));
    }
    return {FileReadStatus::Read, std::move(bytes)};
}

}  // namespace tk
