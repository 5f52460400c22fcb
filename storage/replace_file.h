// Writing a whole file so that a crash, power cut or full disk never leaves it empty or
// half-written: the bytes go to a temporary file beside it, which then replaces it.
#pragma once

#include <QByteArray>
#include <QString>

namespace tk {

// True when `path` now holds exactly `bytes`. On failure the previous file is untouched and no
// temporary file is left behind.
bool replace_file_contents(const QString& path, const QByteArray& bytes);

}  // namespace tk
