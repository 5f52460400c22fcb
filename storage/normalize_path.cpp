#include "storage/normalize_path.h"

#include <QStringList>

namespace tk {

namespace {

// Length of a leading "X:" drive or "\\server\share" prefix (separators already "\").
qsizetype windows_prefix_length(const QString& path) {
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter()) return 2;
    if (path.startsWith(QStringLiteral("\\\\")) && path.size() > 2 && path.at(2) != u'\\') {
        const qsizetype server_end = path.indexOf(u'\\', 2);
        if (server_end < 0 || server_end + 1 >= path.size() || path.at(server_end + 1) == u'\\') {
            return 0;  // "\\server" without a share is no share prefix
        }
        const qsizetype share_end = path.indexOf(u'\\', server_end + 1);
        return share_end < 0 ? path.size() : share_end;
    }
    return 0;
}

}  // namespace

QString normalize_path(const QString& path, PathStyle style) {
    const bool windows = style == PathStyle::Windows;
    const QChar separator = windows ? u'\\' : u'/';
    QString rest = path;
    if (windows) rest.replace(u'/', u'\\');

    const qsizetype prefix_length = windows ? windows_prefix_length(rest) : 0;
    const QString prefix = rest.left(prefix_length);
    rest = rest.mid(prefix_length);
    // A share prefix always stands for a rooted path.
    const bool rooted = rest.startsWith(separator) || (windows && prefix.startsWith(u'\\'));

    QStringList parts;
    for (const QString& part : rest.split(separator, Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".")) continue;
        if (part == QStringLiteral("..")) {
            if (!parts.isEmpty() && parts.last() != QStringLiteral("..")) {
                parts.removeLast();
                continue;
            }
            if (rooted) continue;  // nothing lies above a root
        }
        parts.append(part);
    }

    QString result = prefix;
    // A share is a root of its own: "\\server\share" needs no separator after it, whereas
    // "C:" without one means the drive's current folder.
    const bool share = windows && prefix.startsWith(u'\\');
    if (rooted && !(share && parts.isEmpty())) result += separator;
    result += parts.join(separator);
    return result.isEmpty() ? QStringLiteral(".") : result;
}

}  // namespace tk
