// Handing web pages and folders to the desktop. Fire-and-forget: neither function reports
// anything to its caller, whatever happens.
#pragma once

#include <QString>

namespace tk {

// Opens a web address in a browser. Anything that is not an http or https address (empty, a
// local path, file://, anything starting with "-") opens nothing.
void open_url_safely(const QString& url);

// Shows a folder (or hands a file) to the desktop's file manager. A relative or empty path is
// taken against the working directory.
void open_folder(const QString& path);

}  // namespace tk
