/*
 * Finds the song identifier inside an address and compares two addresses by it, or by their
 * trimmed text when the first holds none.
 */
#include "storage/song_key.h"

#include <QRegularExpression>

namespace tk {

QString song_key(const QString& address) {
    const QRegularExpression pattern(QStringLiteral(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    return pattern.match(address).captured(0).toLower();
}

bool same_song(const QString& address, const QString& other) {
    const QString key = song_key(address);
    if (key.isEmpty()) return address.trimmed() == other.trimmed();
    // When only `other` names no song, its empty key differs from this one, so the answer is
    // false.
    return key == song_key(other);
}

}  // namespace tk
