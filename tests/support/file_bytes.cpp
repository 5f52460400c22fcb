/*
 * Moves whole files through QFile in one call; the flush in the write makes an error held back by
 * buffering count as failure.
 */
#include "tests/support/file_bytes.h"

#include <QFile>

namespace tk::test {

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace tk::test
