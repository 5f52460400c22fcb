// The ways a request may take, as automatic proxy configuration and the user's settings give them:
// the script's answer read in order, asked once per host, its wait bounded and cancellable, and
// each way tried in turn through the real client, against proxies and a server on 127.0.0.1.
// The settings and the script's answer stand in for Windows' (tests/windows runs the real ones).
#include "download/proxy_routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>

#include "download/http_client.h"
#include "tests/support/http_server.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/scoped_env.h"

namespace tk::test {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::vector<std::string> texts(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& each : list) out.push_back(each.toStdString());
    return out;
}

TEST(ProxyRoutes, ReadsTheScriptsAnswerInOrder) {
    const struct {
        const char* answer;
        std::vector<std::string> routes;  // "" for a direct connection
    } cases[] = {
        {"DIRECT", {""}},
        {"PROXY proxy.corp:8080", {"http://proxy.corp:8080"}},
        {"PROXY a.corp:1; PROXY b.corp:2; DIRECT", {"http://a.corp:1", "http://b.corp:2", ""}},
        {"DIRECT; PROXY a.corp:1", {"", "http://a.corp:1"}},
        {"  proxy  a.corp:1 ;;direct ", {"http://a.corp:1", ""}},
        {"PROXY a.corp", {"http://a.corp:80"}},  // the PAC default port, not libcurl's 1080
        {"PROXY [::1]:3128", {"http://[::1]:3128"}},
        {"HTTP a.corp:1", {"http://a.corp:1"}},
        // Kinds the program cannot use are passed over, the rest kept in order.
        {"SOCKS s.corp:1080; PROXY a.corp:1; DIRECT", {"http://a.corp:1", ""}},
        {"SOCKS5 s.corp:1080; HTTPS t.corp:443; QUIC u.corp:443; PROXY a.corp:1",
         {"http://a.corp:1"}},
        {"SOCKS s.corp:1080", {}},
        {"", {}},
        {"PROXY a.corp:1; PROXY a.corp:1; DIRECT; DIRECT", {"http://a.corp:1", ""}},
        // WinHTTP's form: its list of HTTP proxies.
        {"a.corp:1;b.corp:2", {"http://a.corp:1", "http://b.corp:2"}},
        {"http://a.corp:1/", {"http://a.corp:1"}},
        {"socks=s.corp:1080;a.corp:1", {"http://a.corp:1"}},
        {"socks://s.corp:1080", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(texts(proxy_routes_in(QString::fromLatin1(c.answer))), c.routes);
    }
}

// Settings and answers as Windows would give them; counts the questions asked.
struct FakeWindows {
    InternetProxySettings settings;
    std::optional<std::string> answer;  // nullopt: no script could be had
    std::map<std::string, std::string> variables;
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::vector<std::string>> asked_for =
        std::make_shared<std::vector<std::string>>();

    ProxyRouteOps ops() const {
        ProxyRouteOps ops;
        ops.env = [vars = variables](const std::string& name) -> std::optional<std::string> {
            const auto found = vars.find(name);
            if (found == vars.end()) return std::nullopt;
            return found->second;
        };
        ops.settings = [s = settings] { return std::optional<InternetProxySettings>(s); };
        ops.auto_proxy_answer = [a = answer, n = asked, urls = asked_for](
                                    const std::string& url, const std::string&, bool, long) {
            ++*n;
            urls->push_back(url);
            return a;
        };
        return ops;
    }
};

TEST(ProxyRoutes, AsksTheScriptOnlyWhenTheSettingsSayAndFallsBackAsWindowsDoes) {
    InternetProxySettings fixed;
    fixed.proxy = "fixed.corp:3128";
    InternetProxySettings script = fixed;
    script.auto_config_url = "http://wpad.corp/proxy.pac";
    InternetProxySettings detect;
    detect.auto_detect = true;
    const struct {
        const char* what;
        InternetProxySettings settings;
        std::optional<std::string> answer;
        std::map<std::string, std::string> variables;
        std::vector<std::string> routes;
        int asked;
        const char* problem;
    } cases[] = {
        {"no proxy at all", {}, "PROXY a.corp:1", {}, {""}, 0, ""},
        {"a fixed proxy alone", fixed, "PROXY a.corp:1", {}, {"http://fixed.corp:3128"}, 0, ""},
        {"a script", script, "PROXY a.corp:1; DIRECT", {}, {"http://a.corp:1", ""}, 1, ""},
        {"detection", detect, "PROXY a.corp:1", {}, {"http://a.corp:1"}, 1, ""},
        {"a script that cannot be had, beside a fixed proxy",
         script,
         std::nullopt,
         {},
         {"http://fixed.corp:3128"},
         1,
         ""},
        {"detection that finds nothing", detect, std::nullopt, {}, {""}, 1, ""},
        // The variables come first everywhere; libcurl takes them itself.
        {"a proxy variable",
         script,
         "PROXY a.corp:1",
         {{"https_proxy", "http://v:1"}},
         {""},
         0,
         ""},
        {"nothing usable",
         script,
         "SOCKS s.corp:1080",
         {},
         {},
         1,
         "The automatic proxy configuration names no proxy this program can use for "
         "cdn.example (only SOCKS or other kinds), so nothing was downloaded."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindows windows{c.settings, c.answer, c.variables};
        ProxyRouter router(windows.ops());
        const ProxyRoutes routes =
            router.routes_for(QUrl(QStringLiteral("https://cdn.example/a.mp3")), 5000);
        EXPECT_FALSE(routes.cancelled);
        EXPECT_EQ(texts(routes.proxies), c.routes);
        EXPECT_EQ(routes.problem.toStdString(), c.problem);
        EXPECT_EQ(windows.asked->load(), c.asked);
    }
}

// The answer for a host serves every address on it for the run; another scheme or port is
// another host. A way that could not be reached is tried last from then on.
TEST(ProxyRoutes, KeepsTheAnswerPerHost) {
    FakeWindows windows;
    windows.settings.auto_config_url = "http://wpad.corp/proxy.pac";
    windows.answer = "PROXY a.corp:1; PROXY b.corp:2; DIRECT";
    ProxyRouter router(windows.ops());
    const auto routes = [&router](const char* url) {
        return texts(router.routes_for(QUrl(QString::fromLatin1(url)), 5000).proxies);
    };
    const std::vector<std::string> answer{"http://a.corp:1", "http://b.corp:2", ""};
    EXPECT_EQ(routes("https://cdn.example/one.mp3"), answer);
    EXPECT_EQ(routes("https://CDN.example:443/two.mp3?x=1"), answer);
    EXPECT_EQ(windows.asked->load(), 1);
    EXPECT_EQ(*windows.asked_for, std::vector<std::string>{"https://cdn.example/one.mp3"});
    routes("http://cdn.example/one.mp3");
    routes("https://cdn.example:8443/one.mp3");
    routes("https://other.example/one.mp3");
    EXPECT_EQ(windows.asked->load(), 4);

    router.could_not_reach(QUrl(QStringLiteral("https://cdn.example/x")),
                           QStringLiteral("http://a.corp:1"));
    EXPECT_EQ(routes("https://cdn.example/three.mp3"),
              (std::vector<std::string>{"http://b.corp:2", "", "http://a.corp:1"}));
    EXPECT_EQ(routes("https://other.example/two.mp3"), answer) << "other hosts keep their order";
}

// A script (or its detection) that does not answer holds a request no longer than its wait,
// and a cancel (a closing window) ends that wait at once. The call itself is left to finish on
// its own: meanwhile the host goes the way of the fixed proxy without waiting again, and its
// answer, once it comes, is kept.
TEST(ProxyRoutes, NeitherAHangingScriptNorItsWaitHoldsTheRequest) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto asked = std::make_shared<std::atomic<int>>(0);
    ProxyRouteOps ops;
    ops.env = [](const std::string&) { return std::optional<std::string>(); };
    ops.settings = [] {
        InternetProxySettings s;
        s.auto_detect = true;
        s.proxy = "fixed.corp:3128";
        return std::optional<InternetProxySettings>(s);
    };
    ops.auto_proxy_answer = [released, asked](const std::string&, const std::string&, bool, long) {
        ++*asked;
        released.wait();
        return std::optional<std::string>("PROXY late.corp:1");
    };
    ProxyRouter router(ops);
    const QUrl url(QStringLiteral("https://cdn.example/"));
    // Waits far longer than any test: only a cancel, or no wait at all, lets these return.
    const long day = 24L * 3600 * 1000;

    std::stop_source closing;
    std::thread closer([&closing, asked] {
        while (asked->load() == 0) std::this_thread::yield();
        closing.request_stop();
    });
    const ProxyRoutes cancelled = router.routes_for(url, day, closing.get_token());
    closer.join();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.proxies.isEmpty());

    const std::vector<std::string> fixed{"http://fixed.corp:3128"};
    const ProxyRoutes waited = router.routes_for(url, 1);
    EXPECT_FALSE(waited.cancelled);
    EXPECT_EQ(texts(waited.proxies), fixed);
    EXPECT_EQ(texts(router.routes_for(url, day).proxies), fixed) << "overdue: no second wait";
    EXPECT_EQ(asked->load(), 1);

    release.set_value();
    const std::vector<std::string> late{"http://late.corp:1"};
    while (texts(router.routes_for(url, day).proxies) != late) std::this_thread::yield();
    EXPECT_EQ(asked->load(), 1);
}

// Through the real client: each way of the answer in turn while one cannot be reached, and the
// first that answers decides (a proxy that refuses is not passed over).
TEST(ProxyRoutes, TheClientTriesEachWayInTurn) {
    LoopbackHttpServer server;
    server.route("/song.txt", Response(200, {}, "the song"));
    const std::string url = server.url("/song.txt");
    LoggingProxy passing;
    LoggingProxy refusing(LoggingProxy::Mode::Refuse);
    ClosedLoopbackPort nobody;
    const std::string passing_at = "127.0.0.1:" + std::to_string(passing.port());
    const std::string refusing_at = "127.0.0.1:" + std::to_string(refusing.port());
    const std::string nobody_at = "127.0.0.1:" + std::to_string(nobody.port());
    const struct {
        std::string answer;
        bool through_passing;
        std::string error;  // empty: the song arrives
    } cases[] = {
        {"PROXY " + passing_at, true, ""},
        {"PROXY " + nobody_at + "; PROXY " + passing_at + "; DIRECT", true, ""},
        {"PROXY " + nobody_at + "; DIRECT", false, ""},
        {"DIRECT", false, ""},
        {"PROXY " + nobody_at, false,
         "Could not connect to the proxy server " + nobody_at + " (connection refused)."},
        {"PROXY " + refusing_at + "; PROXY " + passing_at, false,
         "The server answered HTTP 403 (Forbidden) for " + url + "."},
    };
    ScopedEnv env;  // libcurl reads the proxy variables itself
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.set(name, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        FakeWindows windows;
        windows.settings.auto_config_url = "http://wpad.corp/proxy.pac";
        windows.answer = c.answer;
        ProxyRouter router(windows.ops());
        const std::size_t seen = passing.requests().size();
        HttpRequest request;
        request.address = q(url);
        request.timeout_ms = 10000;
        request.proxy_router = &router;
        std::string body;
        request.on_data = [&body](const HttpHead&, std::string_view chunk) { body.append(chunk); };
        const HttpResult result = http_get(request);
        EXPECT_EQ(passing.requests().size() - seen, c.through_passing ? 1u : 0u);
        if (c.error.empty()) {
            EXPECT_TRUE(result.ok()) << result.error.toStdString();
            EXPECT_EQ(body, "the song");
        } else {
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(result.error.toStdString(), c.error);
        }
        // Asked once: the second request to the host starts with the way that answered.
        http_get(request);
        EXPECT_EQ(windows.asked->load(), 1);
    }
}

}  // namespace
}  // namespace tk::test
