// The proxy of the user's Internet settings (as Windows keeps them), decided for one address.
// The settings are read on Windows only; the decision runs everywhere.
#include "download/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace tk::test {
namespace {

TEST(ProxyChoice, TakesTheEntryForTheSchemeAndHonoursTheBypassList) {
    const struct {
        const char* proxy;
        const char* bypass;
        const char* url;
        const char* expected;  // "" for a direct connection
    } cases[] = {
        {"", "", "https://cdn.example/a.mp3", ""},
        {"proxy.corp:8080", "", "https://cdn.example/a.mp3", "http://proxy.corp:8080"},
        {"proxy.corp:8080", "", "http://cdn.example/a.mp3", "http://proxy.corp:8080"},
        {"proxy.corp", "", "https://cdn.example/a.mp3", "http://proxy.corp:80"},
        {"http://proxy.corp:3128/", "", "https://cdn.example/", "http://proxy.corp:3128"},
        // One per scheme, and the entry without a scheme for the rest.
        {"http=web.corp:80;https=tls.corp:443", "", "https://cdn.example/", "http://tls.corp:443"},
        {"http=web.corp:80;https=tls.corp:443", "", "http://cdn.example/", "http://web.corp:80"},
        {"ftp=files.corp:21 any.corp:8080", "", "https://cdn.example/", "http://any.corp:8080"},
        {"ftp=files.corp:21", "", "https://cdn.example/", ""},
        {"socks=socks.corp", "", "https://cdn.example/", "socks4://socks.corp:1080"},
        {"HTTPS=tls.corp:443", "", "https://cdn.example/", "http://tls.corp:443"},
        // The bypass list: names, wildcards, <local>, a scheme or a port in an entry.
        {"p:1", "cdn.example", "https://CDN.example/", ""},
        {"p:1", "*.example", "https://cdn.example/", ""},
        {"p:1", "*.example", "https://example/", "http://p:1"},
        {"p:1", "<local>", "https://intranet/", ""},
        {"p:1", "<local>", "https://cdn.example/", "http://p:1"},
        {"p:1", "10.*;192.168.*", "http://192.168.1.5/", ""},
        {"p:1", "10.*, 192.168.*", "http://192.168.1.5/", ""},
        {"p:1", "http://cdn.example", "https://cdn.example/", "http://p:1"},
        {"p:1", "https://cdn.example", "https://cdn.example/", ""},
        {"p:1", "cdn.example:8443", "https://cdn.example:8443/", ""},
        {"p:1", "cdn.example:8443", "https://cdn.example/", "http://p:1"},
        // Loopback goes through the proxy unless the list says otherwise.
        {"p:1", "", "http://127.0.0.1:8080/", "http://p:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.proxy) + " | " + c.bypass + " | " + c.url);
        InternetProxySettings settings;
        settings.proxy = c.proxy;
        settings.bypass = c.bypass;
        EXPECT_EQ(proxy_from_settings(QUrl(QString::fromLatin1(c.url)), settings).toStdString(),
                  c.expected);
    }
}

TEST(ProxyChoice, KnowsTheVariablesLibcurlReads) {
    using Vars = std::map<std::string, std::string>;
    const struct {
        Vars vars;
        bool set;
        const char* https_proxy;  // named for an https address
        const char* http_proxy;
    } cases[] = {
        {{}, false, "", ""},
        {{{"no_proxy", "*"}}, false, "", ""},
        {{{"https_proxy", ""}}, false, "", ""},
        {{{"HTTP_PROXY", "http://p:1"}}, false, "", ""},  // never read: CGI sets it
        {{{"http_proxy", "http://p:1"}}, true, "", "p:1"},
        {{{"HTTPS_PROXY", "http://user:secret@p:2/"}}, true, "p:2", ""},
        {{{"https_proxy", "p:3"}, {"HTTPS_PROXY", "p:4"}}, true, "p:3", ""},
        {{{"all_proxy", "socks5://s:5"}, {"http_proxy", "p:1"}}, true, "s:5", "p:1"},
        {{{"ALL_PROXY", "p:6"}}, true, "p:6", "p:6"},
    };
    for (const auto& c : cases) {
        const EnvLookup env = [&c](const std::string& name) -> std::optional<std::string> {
            const auto found = c.vars.find(name);
            if (found == c.vars.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(proxy_variables_set(env), c.set);
        EXPECT_EQ(proxy_variable_for(QStringLiteral("https"), env).toStdString(), c.https_proxy);
        EXPECT_EQ(proxy_variable_for(QStringLiteral("http"), env).toStdString(), c.http_proxy);
    }
}

// A proxy variable is read as libcurl reads it; what it cannot read is never shown, only named.
TEST(ProxyChoice, ShowsAtMostHostAndPortOfAProxyVariable) {
    const struct {
        const char* value;
        const char* shown;  // "" when it cannot be read
    } cases[] = {
        {"http://user:secret@proxy.corp:3128/", "proxy.corp:3128"},
        {"user:pa%40ss@proxy.corp:3128", "proxy.corp:3128"},  // no scheme: http
        {"socks5h://proxy.corp:1080", "proxy.corp:1080"},
        {"http://proxy.corp", "proxy.corp"},
        {"http://user:S3CR@et@proxy.corp:3128", ""},
        {"http://user:S3CR#et@proxy.corp:3128", ""},
        {"http://user:S3CR?et@proxy.corp:3128", ""},
        {"http://user:S3CR et@proxy.corp:3128", ""},
        // A password ending the host early would name the user as the server.
        {"http://user:1/et@proxy.corp:3128", ""},
        {"ftp://proxy.corp:21", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const EnvLookup env = [&c](const std::string& name) -> std::optional<std::string> {
            if (name == "https_proxy") return c.value;
            return std::nullopt;
        };
        const ProxyVariable proxy = proxy_variable(QStringLiteral("https"), env);
        EXPECT_EQ(proxy.name.toStdString(), "https_proxy");
        EXPECT_EQ(proxy.shown.toStdString(), c.shown);
        const QString problem = unreadable_proxy_variable(QStringLiteral("http"), env);
        if (*c.shown) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        } else {
            EXPECT_TRUE(problem.startsWith(QStringLiteral(
                "The proxy setting https_proxy cannot be read, so nothing was downloaded.")))
                << problem.toStdString();
            EXPECT_FALSE(problem.contains(QStringLiteral("proxy.corp")));
        }
    }
}

}  // namespace
}  // namespace tk::test
