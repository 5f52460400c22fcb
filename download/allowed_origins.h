// Where an address a web page names may take the program: the page's cover picture, the audio the
// page names, and every redirect of those. A page can name any address, the user's own network
// included, so only the service's own are asked.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include "resources/app_constants.h"

namespace tk {

struct AllowedOrigins {
    // https on its default port to this domain or a host under it ...
    QString web_domain = QString::fromUtf8(SERVICE_WEB_DOMAIN);
    // ... or to the domain of one of these servers (cdn2.example.ai -> example.ai; a server named
    // by its IP address names no domain) or a host under it, or exactly a server's own origin
    // (scheme, host and port), whatever its scheme and port.
    QStringList servers = {QString::fromUtf8(AUDIO_CDN_BASE), QString::fromUtf8(COVER_CDN_BASE)};

    // True when `address` may be asked. Hosts are compared as QUrl spells them (127.1 and
    // 2130706433 become 127.0.0.1), which is also what is handed to libcurl.
    bool allows(const QUrl& address) const;
};

}  // namespace tk
