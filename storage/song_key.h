// Which song an address names, for the questions asked before a download: the history's "was
// already downloaded" and the record of saved songs both compare songs this way.
#pragma once

#include <QString>

namespace tk {

// The song identifier an address or a record names (its first 8-4-4-4-12 hexadecimal run) in
// lower case, so that two spellings of one song compare equal; empty when it names none.
QString song_key(const QString& address);

// True when both addresses name the same song identifier, letter case aside. An address that
// names none (a short share link) is only the same as itself, white space around it aside.
bool same_song(const QString& address, const QString& other);

}  // namespace tk
