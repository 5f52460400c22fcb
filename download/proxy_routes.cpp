#include "download/proxy_routes.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "download/cancel.h"

namespace tk {
namespace {

// Kinds of entry a configuration script may give besides PROXY and DIRECT.
bool is_kind(const QString& word) {
    return !word.isEmpty() &&
           std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }) &&
           !word.front().isDigit() && !word.contains(QLatin1Char('.'));
}

QString host_key(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    const int port = address.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, address.host().toLower()).arg(port);
}

QString server_of(const QUrl& address) {
    return address.port() == -1 ? address.host()
                                : QStringLiteral("%1:%2").arg(address.host()).arg(address.port());
}

// One question to the platform for one host, shared by the requests that wait for it.
struct PendingAnswer {
    std::condition_variable done_changed;  // with Memory::mutex
    bool done = false;
    bool overdue = false;  // a wait for it ran out
};

}  // namespace

QStringList proxy_routes_in(const QString& answer) {
    QStringList routes;
    const auto keep = [&routes](const QString& route) {
        if (!routes.contains(route)) routes << route;
    };
    for (const QString& entry : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = entry.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString& word = words[i];
            const QString kind = word.toUpper();
            if (kind == QLatin1String("DIRECT")) {
                keep({});
            } else if (kind == QLatin1String("PROXY") || kind == QLatin1String("HTTP")) {
                if (i + 1 < words.size())
                    keep(QLatin1String("http://") + proxy_with_port(words[++i], 80));
            } else if (is_kind(word) && i + 1 < words.size()) {
                ++i;  // SOCKS, HTTPS, QUIC and the like, with their address: passed over
            } else if (!word.contains(QLatin1Char('=')) &&
                       (!word.contains(QLatin1String("://")) ||
                        word.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))) {
                keep(QLatin1String("http://") + proxy_with_port(word, 80));  // WinHTTP's form
            }
        }
    }
    return routes;
}

struct ProxyRouter::Memory {
    std::mutex mutex;
    std::map<QString, QStringList> kept;                       // by host_key()
    std::map<QString, std::shared_ptr<PendingAnswer>> asking;  // by host_key()
};

ProxyRouter::ProxyRouter(ProxyRouteOps ops)
    : ops_(std::move(ops)), memory_(std::make_shared<Memory>()) {}

ProxyRouter& ProxyRouter::of_this_run() {
    // One for the process, like the answers it keeps: every download of the run, in whichever
    // thread, asks a host's script once. Never destroyed: a download thread still running when
    // exit() destroys statics may still ask it.
    static ProxyRouter* const router = new ProxyRouter;
    return *router;
}

ProxyRoutes ProxyRouter::routes_for(const QUrl& address, long wait_ms,
                                    const std::stop_token& cancel) {
    ProxyRoutes routes;
    if (proxy_variables_set(ops_.env)) {
        routes.proxies << QString();
        return routes;
    }
    const std::optional<InternetProxySettings> settings = ops_.settings();
    if (!settings || (!settings->auto_detect && settings->auto_config_url.empty())) {
        routes.proxies << (settings ? proxy_from_settings(address, *settings) : QString());
        return routes;
    }
    const QString fallback = proxy_from_settings(address, *settings);
    const QString key = host_key(address);
    std::unique_lock lock(memory_->mutex);
    std::shared_ptr<PendingAnswer> pending;
    if (const auto kept = memory_->kept.find(key); kept != memory_->kept.end()) {
        routes.proxies = kept->second;
    } else if (const auto asked = memory_->asking.find(key); asked != memory_->asking.end()) {
        pending = asked->second;
    } else {
        pending = std::make_shared<PendingAnswer>();
        memory_->asking.emplace(key, pending);
        // The call's own limit matches the wait, so a call left behind ends soon after it where
        // the platform can bound it.
        std::thread([memory = memory_, pending, key, fallback, ask = ops_.auto_proxy_answer,
                     asked = address.toString(QUrl::FullyEncoded).toStdString(),
                     script = settings->auto_config_url, detect = settings->auto_detect, wait_ms] {
            std::optional<std::string> answer;
            try {
                answer = ask(asked, script, detect, wait_ms);
            } catch (...) {
                // No answer, as when the script cannot be had.
            }
            const QStringList ways =
                answer ? proxy_routes_in(QString::fromStdString(*answer)) : QStringList{fallback};
            const std::lock_guard done(memory->mutex);
            memory->kept.emplace(key, ways);
            memory->asking.erase(key);
            pending->done = true;
            pending->done_changed.notify_all();
        }).detach();
    }
    if (pending) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!pending->done && !pending->overdue) {
            if (cancel.stop_requested()) {
                routes.cancelled = true;
                return routes;
            }
            const qint64 left = wait_ms - elapsed.elapsed();
            if (left <= 0) {
                pending->overdue = true;
                break;
            }
            pending->done_changed.wait_for(
                lock, std::chrono::milliseconds(std::min<qint64>(left, CANCEL_POLL_MS)));
        }
        if (pending->done)
            routes.proxies = memory_->kept[key];
        else
            routes.proxies << fallback;
    }
    if (routes.proxies.isEmpty())
        routes.problem = QStringLiteral(
                             "The automatic proxy configuration names no proxy this program can "
                             "use for %1 (only SOCKS or other kinds), so nothing was downloaded.")
                             .arg(server_of(address));
    return routes;
}

void ProxyRouter::could_not_reach(const QUrl& address, const QString& proxy) {
    const std::lock_guard lock(memory_->mutex);
    const auto kept = memory_->kept.find(host_key(address));
    if (kept == memory_->kept.end() || !kept->second.removeOne(proxy)) return;
    kept->second << proxy;
}

}  // namespace tk
