// Reading a whole small file the program keeps (settings, history) that anyone may have edited,
// replaced or swapped for something else.
#pragma once

#include <QByteArray>
#include <QString>

namespace tk {

enum class FileReadStatus {
    Missing,   // nothing at all at the path
    Read,      // a regular file, read whole
    Unusable,  // something is there, but not a readable regular file within the size limit
};

struct FileRead {
    FileReadStatus status = FileReadStatus::Missing;
    QByteArray bytes;  // only for Read
};

// Reads the regular file at `path` (a symbolic link to one counts) if it holds at most
// `max_bytes`. A FIFO, device, socket or folder is never opened, so the call cannot block
// waiting for a writer; a file over the limit is not read at all. A dangling symbolic link is
// Unusable, not Missing: it is something the user put there.
FileRead read_file_contents(const QString& path, qint64 max_bytes);

}  // namespace tk
