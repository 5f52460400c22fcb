/*
 * Decides whether an address may be fetched in two passes: an exact match of scheme, host and port
 * against each server, then, for https on port 443 only, a match by domain suffix.
 */
#include "download/allowed_origins.h"

#include <algorithm>

namespace tk {
namespace {

QString host_of(const QUrl& address) {
    return address.host(QUrl::FullyEncoded).toLower();
}

int port_of(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return address.port(scheme == QLatin1String("https")  ? 443
                        : scheme == QLatin1String("http") ? 80
                                                          : -1);
}

// The added dot keeps badexample.ai from passing as a host under example.ai; an empty domain
// matches nothing.
bool is_within(const QString& host, const QString& domain) {
    return !domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
}

bool names_an_address(const QString& host) {
    return host.contains(QLatin1Char(':')) || std::all_of(host.begin(), host.end(), [](QChar c) {
               return c.isDigit() || c == QLatin1Char('.');
           });
}

// cdn2.example.ai -> example.ai, example.ai -> example.ai; nothing for an IP address.
QString domain_of_server(const QString& host) {
    if (host.isEmpty() || names_an_address(host)) return {};
    // Drops just the first label: a.b.example.ai gives b.example.ai.
    return host.count(QLatin1Char('.')) >= 2 ? host.section(QLatin1Char('.'), 1) : host;
}

}  // namespace

bool AllowedOrigins::allows(const QUrl& address) const {
    if (!address.isValid() || address.host().isEmpty()) return false;
    const QString scheme = address.scheme().toLower();
    const QString host = host_of(address);
    const int port = port_of(address);
    for (const QString& server : servers) {
        const QUrl origin(server);
        if (origin.isValid() && !origin.host().isEmpty() && origin.scheme().toLower() == scheme &&
            host_of(origin) == host && port_of(origin) == port) {
            return true;
        }
    }
    if (scheme != QLatin1String("https") || port != 443) return false;
    // The ASCII form is needed because host_of() returns encoded hosts.
    if (is_within(host, QString::fromLatin1(QUrl::toAce(web_domain)).toLower())) return true;
    return std::any_of(servers.begin(), servers.end(), [&](const QString& server) {
        return is_within(host, domain_of_server(host_of(QUrl(server))));
    });
}

}  // namespace tk
