// Addresses of the service's pages the program tells apart or builds: a playlist page, and the
// canonical page of one song.
#pragma once

#include <QString>
#include <QUrl>

#include "download/allowed_origins.h"

namespace tk {

// The playlist's identifier when `address` (trimmed, as the address check takes it; without a
// scheme it means https) names a playlist page: it contains the service's domain, its path is
// "/playlist/<id>" with an id of the song identifier's pattern, and it is on the service's domain
// or a host under it (http or https, default port), or exactly on an origin `origins` names
// (in the test builds, the loopback server of AUDIO_CDN_BASE). Empty otherwise.
QString playlist_id(const QString& address, const AllowedOrigins& origins = {});
inline bool is_playlist_address(const QString& address, const AllowedOrigins& origins = {}) {
    return !playlist_id(address, origins).isEmpty();
}

// The address a playlist page is asked at: `address` with the scheme it means, and https on the
// service's own domain, which answers on nothing else (and which the allowed-origins rule asks
// for every address to be on).
QString playlist_page_address(const QString& address, const AllowedOrigins& origins = {});

// The canonical page of a song: the origin (scheme, host, port) of `on`, "/song/" and the
// identifier in lower case, no query and no fragment; ASCII only (an international host in its
// ACE form). Empty when `song_id` is empty or `on` names no host.
QString song_page_address(const QUrl& on, const QString& song_id);

}  // namespace tk
