// Which addresses a page may send the program to.
#include "download/allowed_origins.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

// Each row hands one address to allows() of one of the two configurations and compares the answer.
// A listed server name admits its parent domain too: cdn1.example.ai lets example.ai pass, while
// notexample.ai fails because the match has to begin at a dot. Hosts matched by name pass only
// over https on the default port.
TEST(AllowedOrigins, TheServicesHostsOverHttpsOrExactlyItsServersOrigins) {
    AllowedOrigins production;
    production.web_domain = QStringLiteral("suno.com");
    production.servers = {QStringLiteral("https://cdn1.example.ai/"),
                          QStringLiteral("https://cdn2.example.ai/")};
    AllowedOrigins loopback;
    loopback.web_domain = QStringLiteral("suno.com");
    // The paths play no part in the decision: a row under /files/ passes although these entries
    // end in /cdn/ and /covers/. Scheme, host and port must all agree.
    loopback.servers = {QStringLiteral("http://127.0.0.1:18931/cdn/"),
                        QStringLiteral("http://127.0.0.1:18931/covers/")};
    const struct {
        const char* address;
        // A reference, so the rows share the two objects above, which must outlive the table.
        const AllowedOrigins& origins;
        bool allowed;
    } cases[] = {
        {"https://cdn2.example.ai/other.jpeg", production, true},
        {"https://cdn1.example.ai/a.mp3", production, true},
        {"https://example.ai/a.jpeg", production, true},
        {"https://suno.com/a.jpeg", production, true},
        {"https://img.suno.com/a.jpeg", production, true},
        {"HTTPS://IMG.SUNO.COM:443/a.jpeg", production, true},
        // Another port is another service, whatever the host.
        {"https://img.suno.com:8443/a.jpeg", production, false},
        {"https://cdn2.example.ai:444/a.jpeg", production, false},
        {"http://cdn2.example.ai/a.jpeg", production, false},
        {"http://suno.com/a.jpeg", production, false},
        {"https://notexample.ai/a.jpeg", production, false},
        {"https://example.ai.evil.test/a.jpeg", production, false},
        {"https://suno.com@evil.test/a.jpeg", production, false},
        {"https://suno.com.evil.test/a.jpeg", production, false},
        {"https://img.example/a.jpeg", production, false},
        {"https://192.168.1.1/a.jpeg", production, false},
        {"http://localhost:631/a.jpeg", production, false},
        {"file:///etc/passwd", production, false},
        {"ftp://suno.com/a.mp3", production, false},
        // A server named by its address is allowed as exactly that origin.
        {"http://127.0.0.1:18931/files/a.jpeg", loopback, true},
        {"http://127.1:18931/a.jpeg", loopback, true},
        {"http://127.0.0.1:8080/a.jpeg", loopback, false},
        {"http://127.1:8080/a.jpeg", loopback, false},
        {"http://2130706433:8080/a.jpeg", loopback, false},
        {"HTTP://127.0.0.1:8080/a.jpeg", loopback, false},
        {"http://127.0.0.1/a.jpeg", loopback, false},
        {"https://127.0.0.1:18931/a.jpeg", loopback, false},
        {"http://127.0.0.2:18931/a.jpeg", loopback, false},
        {"https://0.0.1/a.jpeg", loopback, false},
        {"https://www.suno.com/a.jpeg", loopback, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // QUrl lowercases scheme and host and expands short IPv4 forms, so 127.1 on port 18931
        // equals the listed server, and 2130706433 (0x7F000001) is that same host on the wrong
        // port. The 0.0.1 row makes sure a numeric address does not get a parent the way a name
        // does.
        EXPECT_EQ(c.origins.allows(QUrl(QString::fromLatin1(c.address))), c.allowed);
    }
}

}  // namespace
}  // namespace tk::test
