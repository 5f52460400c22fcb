// Whole-file reads and writes for tests.
#pragma once

#include <QByteArray>
#include <QString>

namespace tk::test {

// The file's bytes; empty when it cannot be read.
QByteArray read_file(const QString& path);
// Replaces the file's content; false when it cannot be written.
bool write_file(const QString& path, const QByteArray& bytes);

}  // namespace tk::test
