/*
 * Recognises playlist addresses and builds the addresses that pages are asked at. An address is
 * accepted either on the service's domain at a default web port or on an exactly matching
 * configured server origin. playlist_page_address makes the same distinction, so that only the
 * service's own hosts are moved to https.
 */
#include "download/service_address.h"

#include <QRegularExpression>

#include "download/download_request.h"
#include "resources/app_constants.h"

namespace tk {
namespace {

bool is_within_service(const QString& host, const AllowedOrigins& origins) {
    const QString domain = QString::fromLatin1(QUrl::toAce(origins.web_domain)).toLower();
    return !domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
}

bool is_server_origin(const QUrl& address, const AllowedOrigins& origins) {
    for (const QString& server : origins.servers) {
        const QUrl origin(server);
        // Ports compare as written, and port() is -1 when none is given, so an origin without a
        // port does not match an address that spells out :443.
        if (origin.isValid() && !origin.host().isEmpty() &&
            origin.scheme().compare(address.scheme(), Qt::CaseInsensitive) == 0 &&
            origin.host().compare(address.host(), Qt::CaseInsensitive) == 0 &&
            origin.port() == address.port()) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString playlist_id(const QString& address, const AllowedOrigins& origins) {
    // Only a quick filter, as the domain may stand anywhere in the text; the host itself is
    // checked below.
    if (!address.toLower().contains(origins.web_domain.toLower())) return {};
    const QUrl parsed(with_default_scheme(address), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) return {};
    const QRegularExpression path(QStringLiteral(
        "^/playlist/"
        "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})$"));
    const auto match = path.match(parsed.path(QUrl::FullyEncoded));
    if (!match.hasMatch()) return {};
    const QString scheme = parsed.scheme().toLower();
    const bool web = (scheme == QLatin1String("https") && parsed.port(443) == 443) ||
                     (scheme == QLatin1String("http") && parsed.port(80) == 80);
    if (!(web && is_within_service(parsed.host(QUrl::FullyEncoded).toLower(), origins)) &&
        !is_server_origin(parsed, origins)) {
        return {};
    }
    return match.captured(1);
}

QString playlist_page_address(const QString& address, const AllowedOrigins& origins) {
    QUrl parsed(with_default_scheme(address));
    if (parsed.scheme().toLower() == QLatin1String("http") &&
        is_within_service(parsed.host(QUrl::FullyEncoded).toLower(), origins) &&
        !is_server_origin(parsed, origins)) {
        parsed.setScheme(QStringLiteral("https"));
        // Drops a written port: http on :80 would otherwise become https on :80.
        parsed.setPort(-1);
    }
    return parsed.toString(QUrl::FullyEncoded);
}

QString song_page_address(const QUrl& on, const QString& song_id) {
    if (song_id.isEmpty() || on.host().isEmpty()) return {};
    QUrl page;
    page.setScheme(on.scheme().toLower());
    page.setHost(on.host());
    page.setPort(on.port());
    page.setPath(QStringLiteral("/song/") + song_id.toLower());
    return page.toString(QUrl::FullyEncoded);
}

}  // namespace tk
