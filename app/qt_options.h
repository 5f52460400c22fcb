// Qt's own options for a windowed program (-platform, -style, -display, ...), which the window
// takes and the command line must step over.
#pragma once

#include <QStringList>
#include <string_view>

namespace tk {

// Whether an argument is one of Qt's own options, with one dash or two, and whether the next
// argument is its value.
enum class QtOption { None, Alone, WithValue };
QtOption qt_option(std::string_view argument);

// `arguments` (the program's name first) without Qt's options and their values, which the
// command line's own parser would otherwise read as bundled one-letter options.
QStringList without_qt_options(const QStringList& arguments);

}  // namespace tk
