#include "storage/typed_folder.h"

namespace tk {

bool is_full_path(const QString& path, PathStyle style) {
    if (style == PathStyle::Posix) return path.startsWith(u'/');
    const auto separator = [](QChar c) { return c == u'/' || c == u'\\'; };
    // "C:\..." but not "C:music", which is relative to that drive's current folder, nor
    // "\music", which is relative to the current drive.
    if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':' && separator(path.at(2)))
        return true;
    return path.size() >= 3 && separator(path.at(0)) && separator(path.at(1)) &&
           !separator(path.at(2));
}

std::optional<QString> folder_from_field(const QString& text, const QString& home,
                                         PathStyle style) {
    if (text.isEmpty()) return QString();
    QString path = text;
    const bool windows = style == PathStyle::Windows;
    if (path == QStringLiteral("~")) {
        path = home;
    } else if (path.startsWith(QStringLiteral("~/")) ||
               (windows && path.startsWith(QStringLiteral("~\\")))) {
        path = home + path.mid(1);
    }
    if (!is_full_path(path, style)) return std::nullopt;
    return normalize_path(path, style);
}

}  // namespace tk
