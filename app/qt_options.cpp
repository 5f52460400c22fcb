#include "app/qt_options.h"

#include <algorithm>
#include <iterator>

namespace tk {

QtOption qt_option(std::string_view argument) {
    // Qt's own options, as QGuiApplication, QApplication and the X11 platform read them: with
    // one dash or two, a value in the next argument or after "=".
    static constexpr std::string_view WITH_VALUE[] = {"platform",
                                                      "platformpluginpath",
                                                      "platformtheme",
                                                      "plugin",
                                                      "qwindowgeometry",
                                                      "geometry",
                                                      "qwindowtitle",
                                                      "title",
                                                      "qwindowicon",
                                                      "icon",
                                                      "session",
                                                      "style",
                                                      "stylesheet",
                                                      "display",
                                                      "name",
                                                      "visual",
                                                      "ncols"};
    static constexpr std::string_view ALONE[] = {"reverse", "widgetcount", "testability", "sync",
                                                 "nograb", "dograb", "cmap",
                                                 // only ever written with "=value"
                                                 "qmljsdebugger"};
    // macOS adds its own when it starts a program from the Finder or a debugger.
    if (argument.starts_with("-psn_") || argument.starts_with("-NS") ||
        argument.starts_with("-Apple")) {
        return QtOption::Alone;
    }
    if (argument.size() < 2 || !argument.starts_with('-') || argument == "--") {
        return QtOption::None;
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const auto in = [name](const auto& list) {
        return std::find(std::begin(list), std::end(list), name) != std::end(list);
    };
    if (in(WITH_VALUE)) {
        return equals == std::string_view::npos ? QtOption::WithValue : QtOption::Alone;
    }
    return in(ALONE) ? QtOption::Alone : QtOption::None;
}

QStringList without_qt_options(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // After "--" everything is an address, even what looks like an option.
        if (arguments.at(i) == QLatin1String("--")) {
            kept += arguments.mid(i);
            break;
        }
        const QtOption qt = i == 0 ? QtOption::None : qt_option(arguments.at(i).toStdString());
        if (qt == QtOption::WithValue) ++i;
        if (qt == QtOption::None) kept << arguments.at(i);
    }
    return kept;
}

}  // namespace tk
