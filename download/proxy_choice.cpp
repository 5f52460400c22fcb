#include "download/proxy_choice.h"

#include <curl/curl.h>

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <memory>

namespace tk {
namespace {

std::optional<QString> variable(const EnvLookup& env, const char* name) {
    const std::optional<std::string> value = env(name);
    if (!value || value->empty()) return std::nullopt;
    return QString::fromStdString(*value);
}

// "http://user:secret@host:8080/" -> "host:8080", read as libcurl reads a proxy (its URL
// parser, guessing the scheme, any scheme accepted, then the scheme checked); empty when libcurl
// would refuse it. QUrl reads some of these values differently (an unencoded "@" in a password).
QString proxy_shown(const QString& proxy) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    const QByteArray bytes = proxy.toUtf8();
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, bytes.constData(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK)
        return {};
    const auto part = [&handle](CURLUPart which) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || !text) return QString();
        const QString value = QString::fromUtf8(text);
        curl_free(text);
        return value;
    };
    const QString scheme = part(CURLUPART_SCHEME).toLower();
    static constexpr const char* known[] = {"http",    "https",  "socks4",
                                            "socks4a", "socks5", "socks5h"};
    if (std::none_of(std::begin(known), std::end(known),
                     [&scheme](const char* name) { return scheme == QLatin1String(name); }))
        return {};
    // An "@" after the host means a password with "#", "/" or "?" in it ended the host early
    // ("http://user:pa/ss@host" would name the server "user").
    for (const CURLUPart rest : {CURLUPART_PATH, CURLUPART_QUERY, CURLUPART_FRAGMENT})
        if (part(rest).contains(QLatin1Char('@'))) return {};
    const QString host = part(CURLUPART_HOST);
    const QString port = part(CURLUPART_PORT);
    if (host.isEmpty()) return {};
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}

// The pieces of a list between any of `separators`, empty ones left out. (No regular expression:
// this runs in each download's thread, and Qt keeps a JIT stack per thread for those.)
QStringList split_list(const QString& list, QLatin1String separators) {
    QStringList pieces;
    QString piece;
    for (const QChar c : list) {
        if (!separators.contains(c)) {
            piece += c;
        } else if (!piece.isEmpty()) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty()) pieces << piece;
    return pieces;
}

// One proxy entry's address without the entry's scheme, with the Internet settings' default port
// when none is given (libcurl's own default differs).
QString with_port(QString address, int default_port) {
    if (const qsizetype scheme = address.indexOf(QLatin1String("://")); scheme >= 0)
        address = address.mid(scheme + 3);
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    const bool bracketed = address.startsWith(QLatin1Char('['));
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    const bool has_port = bracketed ? colon > address.indexOf(QLatin1Char(']')) : colon >= 0;
    return has_port ? address : QStringLiteral("%1:%2").arg(address).arg(default_port);
}

// `pattern` against all of `text`, without regard to case; "*" stands for any run of characters.
bool wildcard_match(QStringView pattern, QStringView text) {
    if (pattern.isEmpty()) return text.isEmpty();
    if (pattern.front() == QLatin1Char('*')) {
        for (qsizetype skip = 0; skip <= text.size(); ++skip)
            if (wildcard_match(pattern.mid(1), text.mid(skip))) return true;
        return false;
    }
    return !text.isEmpty() && pattern.front().toLower() == text.front().toLower() &&
           wildcard_match(pattern.mid(1), text.mid(1));
}

bool bypassed(const QUrl& address, const QString& bypass) {
    const QString host = address.host();
    const int port = address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
    for (QString entry : split_list(bypass, QLatin1String("; ,\t"))) {
        if (entry == QLatin1String("<local>")) {
            if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':'))) return true;
            continue;
        }
        if (const qsizetype scheme = entry.indexOf(QLatin1String("://")); scheme >= 0) {
            if (entry.left(scheme).compare(address.scheme(), Qt::CaseInsensitive) != 0) continue;
            entry = entry.mid(scheme + 3);
        }
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        const bool names_port =
            colon >= 0 && !entry.endsWith(QLatin1Char(']')) && entry.count(QLatin1Char(':')) == 1;
        if (names_port ? wildcard_match(entry, QStringLiteral("%1:%2").arg(host).arg(port))
                       : wildcard_match(entry, host))
            return true;
    }
    return false;
}

}  // namespace

bool proxy_variables_set(const EnvLookup& env) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if (variable(env, name)) return true;
    return false;
}

ProxyVariable proxy_variable(const QString& scheme, const EnvLookup& env) {
    // libcurl's order; it never reads HTTP_PROXY, which a web server's CGI environment sets
    // from a request header.
    const QString lower = scheme.toLower() + QLatin1String("_proxy");
    QStringList names{lower};
    if (lower != QLatin1String("http_proxy")) names << lower.toUpper();
    names << QStringLiteral("all_proxy") << QStringLiteral("ALL_PROXY");
    for (const QString& name : names)
        if (const std::optional<QString> value = variable(env, name.toLatin1().constData()))
            return {name, proxy_shown(*value)};
    return {};
}

QString proxy_variable_for(const QString& scheme, const EnvLookup& env) {
    return proxy_variable(scheme, env).shown;
}

QString unreadable_proxy_variable(const QString& scheme, const EnvLookup& env) {
    const bool secure = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    for (const char* each : {secure ? "https" : "http", secure ? "http" : "https"}) {
        const ProxyVariable proxy = proxy_variable(QLatin1String(each), env);
        if (!proxy.readable())
            // Joined, not arg()ed: "%40" would read as a place marker.
            return QStringLiteral("The proxy setting ") + proxy.name +
                   QStringLiteral(
                       " cannot be read, so nothing was downloaded. Write it as "
                       "http://host:port; a special character in its user name or password must "
                       "be percent-encoded (%40 for @).");
    }
    return {};
}

QString proxy_from_settings(const QUrl& address, const InternetProxySettings& settings) {
    const QString scheme = address.scheme().toLower();
    QString for_scheme, for_all, socks;
    for (const QString& entry :
         split_list(QString::fromStdString(settings.proxy), QLatin1String("; \t"))) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0) {
            if (for_all.isEmpty()) for_all = entry;
            continue;
        }
        const QString name = entry.left(equals).toLower();
        const QString address = entry.mid(equals + 1);
        if (address.isEmpty()) continue;
        if (name == scheme && for_scheme.isEmpty()) for_scheme = address;
        if (name == QLatin1String("socks") && socks.isEmpty()) socks = address;
    }
    QString proxy;
    if (!for_scheme.isEmpty())
        proxy = QLatin1String("http://") + with_port(for_scheme, 80);
    else if (!for_all.isEmpty())
        proxy = QLatin1String("http://") + with_port(for_all, 80);
    else if (!socks.isEmpty())
        proxy = QLatin1String("socks4://") + with_port(socks, 1080);
    if (proxy.isEmpty() || bypassed(address, QString::fromStdString(settings.bypass))) return {};
    return proxy;
}

QString proxy_with_port(QString address, int default_port) {
    return with_port(std::move(address), default_port);
}

}  // namespace tk
