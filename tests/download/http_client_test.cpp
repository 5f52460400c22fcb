// The HTTP client against a real server on 127.0.0.1.
#include "download/http_client.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "download/media_error.h"
#include "tests/support/http_server.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/scoped_env.h"

namespace tk::test {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// What one transfer left behind: the result http_get returned and what its callbacks were given on
// the way. data_calls is counted apart from the body, so a test can tell that nothing was
// delivered at all from a delivery that added no bytes.
struct Fetched {
    HttpResult result;
    std::string body;
    int data_calls = 0;
    // Pairs of bytes received so far and total, in the order they were reported. The total is 0
    // when the server announced none.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

// Runs a request and records what it delivers. It replaces on_data and on_progress, so a test that
// needs a callback of its own has to call http_get directly. When http_get throws, as it does for
// a cancel, the record is lost with the exception.
Fetched fetch(HttpRequest request) {
    Fetched f;
    // Both callbacks hold a reference to the local record, which is enough because the request is
    // a parameter of this function and is used only for the one http_get call below.
    request.on_data = [&f](const HttpHead&, std::string_view chunk) {
        ++f.data_calls;
        f.body.append(chunk);
    };
    request.on_progress = [&f](std::int64_t now, std::int64_t total) {
        f.progress.emplace_back(now, total);
    };
    f.result = http_get(request);
    return f;
}

// The plain case: an address and a time limit, with the other fields of the request left at their
// defaults.
Fetched fetch(const std::string& url, long timeout_ms = 10000) {
    HttpRequest request;
    request.address = q(url);
    request.timeout_ms = timeout_ms;
    return fetch(std::move(request));
}

// Makes a body that can be worked out again from its size alone. Letters step by 7, and i / 251
// moves the sequence on by one letter every 251 bytes, so it does not simply repeat every 26: byte
// 251 is (1757 + 1) % 26 = 16, a "q", where the step alone would give "p". A shorter text is
// always the beginning of a longer one, which the range test relies on.
std::string pattern_text(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// Runs the openssl program; false when it failed.
bool openssl(const QString& folder, const QStringList& args) {
    QProcess process;
    process.setWorkingDirectory(folder);
    // With no input to read, a question from openssl meets the end of the input instead of waiting
    // for someone at the terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("openssl"), args);
    // The order matters: waitForFinished is false when the program could not start or is still
    // running after 30 seconds, and an exit code means something only after a normal exit, not
    // after a crash.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Certificates made for one test in `folder`: a self-signed one for 127.0.0.1, and one for
// 127.0.0.1 issued by a certificate authority of our own.
bool make_certificates(const QString& folder) {
    // Shared by the three calls that create a key. "-nodes" leaves the key file without a
    // passphrase, so the server can load it later with nobody there to type one.
    const QStringList key = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The address stands in subjectAltName as an IP entry because that is where a client looks
    // when the host is an address and not a name.
    const QStringList for_loopback = {QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                      QStringLiteral("-addext"),
                                      QStringLiteral("subjectAltName=IP:127.0.0.1")};
    // The calls build on each other and stop at the first failure: the last one signs issued.csr
    // from the third with ca.pem and ca.key from the second. It needs "-copy_extensions copy",
    // because signing a request otherwise drops its extensions, and the issued certificate would
    // lose the subjectAltName with 127.0.0.1. The first call stands alone and makes the
    // certificate that nobody else vouches for.
    return openssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509"),
                                       QStringLiteral("-days"), QStringLiteral("2"),
                                       QStringLiteral("-keyout"), QStringLiteral("self.key"),
                                       QStringLiteral("-out"), QStringLiteral("self.pem")}
                               << key << for_loopback) &&
           openssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509"),
                                       QStringLiteral("-days"), QStringLiteral("2"),
                                       QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                       QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                       QStringLiteral("-subj"), QStringLiteral("/CN=Test CA")}
                               << key) &&
           openssl(folder, QStringList{QStringLiteral("req"), QStringLiteral("-keyout"),
                                       QStringLiteral("issued.key"), QStringLiteral("-out"),
                                       QStringLiteral("issued.csr")}
                               << key << for_loopback) &&
           openssl(folder,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("issued.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-copy_extensions"),
                    QStringLiteral("copy"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-out"), QStringLiteral("issued.pem")});
}

// `openssl s_server -WWW`: serves the files of its folder over HTTPS on a free loopback port.
class TlsFileServer {
  public:
    // `mode` "-HTTP" serves each file as a whole response, status line and headers included.
    TlsFileServer(const QString& folder, const QString& name,
                  const QString& mode = QStringLiteral("-WWW")) {
        // The certificate, the key and the served files are all named relative to this folder, so
        // it has to be set before the start.
        server_.setWorkingDirectory(folder);
        server_.setStandardInputFile(QProcess::nullDevice());
        server_.start(
            QStringLiteral("openssl"),
            {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
             QStringLiteral("-cert"), name + ".pem", QStringLiteral("-key"), name + ".key", mode});
        // It names its port once it listens: "ACCEPT 127.0.0.1:PORT".
        while (port_ == 0 && server_.waitForReadyRead(10000)) {
            // Only whole lines are read, so a port number that arrives in two pieces is not cut
            // short. When the program ends early or stays silent for 10 seconds, the outer loop
            // gives up and the port stays 0.
            while (server_.canReadLine()) {
                const QByteArray line = server_.readLine().trimmed();
                if (line.startsWith("ACCEPT ")) port_ = line.mid(line.lastIndexOf(':') + 1).toInt();
            }
        }
    }
    ~TlsFileServer() {
        // The server runs until it is stopped. Waiting after the kill makes sure the process has
        // ended before its QProcess is destroyed, and before a folder declared earlier in the test
        // is removed.
        server_.kill();
        server_.waitForFinished();
    }
    // 0 means that the server never said it was listening. Tests check this first, since every
    // address they build needs the port.
    int port() const { return port_; }

  private:
    QProcess server_;
    int port_ = 0;
};

class HttpClientTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so routes and the list of received requests
    // start afresh and counts of requests are not disturbed by another test.
    LoopbackHttpServer server;
};

TEST_F(HttpClientTest, DeliversTheBodyWhateverItsFraming) {
    QTemporaryDir dir;
    // 3145745 bytes: several megabytes, so the body comes in many pieces, and 17 more, so that it
    // does not end on a round buffer size.
    const std::string big = pattern_text(3 * 1024 * 1024 + 17);
    const std::string big_path = dir.filePath("big.bin").toStdString();
    std::ofstream(big_path, std::ios::binary) << big;
    const std::string text = pattern_text(70000);
    // qCompress puts the uncompressed length in four bytes before the data. Without them a plain
    // zlib stream is left, which is what the content coding "deflate" stands for in HTTP.
    const QByteArray deflated = qCompress(QByteArray::fromStdString(text)).mid(4);  // zlib stream

    struct Case {
        const char* name;
        Response response;
        std::string expected;
        // The length the head must report: -1 when the answer carries none, as with chunks or a
        // body that ends with the connection. For the encoded case it is the compressed size,
        // although the caller receives all 70000 decoded bytes.
        std::int64_t announced;
    };
    // Builds a response from the common content type plus one change, so that the check of the
    // content type below holds for each case.
    auto with = [](auto change) {
        Response r;
        r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        change(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"content-length", with([&](Response& r) { r.body = text; }), text, 70000},
        {"closed-at-end", with([&](Response& r) {
             r.body = text;
             r.content_length = false;
         }),
         text, -1},
        {"chunked", with([&](Response& r) {
             r.body = text;
             r.chunked = true;
         }),
         text, -1},
        {"empty", with([](Response&) {}), "", 0},
        {"streamed-file", with([&](Response& r) { r.body_file = big_path; }), big,
         static_cast<std::int64_t>(big.size())},
        {"deflate-encoded", with([&](Response& r) {
             r.body = deflated.toStdString();
             r.headers.emplace_back("Content-Encoding", "deflate");
         }),
         text, deflated.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/") + c.name;
        server.route(path, c.response);
        const Fetched f = fetch(server.url(path));
        EXPECT_TRUE(f.result.ok()) << f.result.error.toStdString();
        EXPECT_TRUE(f.result.error.isEmpty());
        // The size is compared on its own, so a short body shows as two numbers.
        EXPECT_EQ(f.body.size(), c.expected.size());
        // Compared as a plain bool, because EXPECT_EQ would print megabytes of text on a
        // difference.
        EXPECT_TRUE(f.body == c.expected);
        EXPECT_EQ(f.result.head.status, 200);
        EXPECT_EQ(f.result.head.final_address.toStdString(), server.url(path));
        EXPECT_EQ(f.result.head.content_type.toStdString(), "text/plain; charset=utf-8");
        EXPECT_EQ(f.result.head.content_length, c.announced);
    }
}

TEST_F(HttpClientTest, SendsOnlyTheBrowserUserAgentAndAcceptsCompression) {
    server.route("/page", Response::html("<p>hi</p>"));
    ASSERT_TRUE(fetch(server.url("/page?x=1")).result.ok());
    const auto requests = server.requests();
    // Exactly one request: the client does not ask for the head first to learn the size. The query
    // is part of what it sends, while the route is found by the path alone.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/page?x=1");
    EXPECT_EQ(requests[0].header("user-agent"), "Mozilla/5.0");
    EXPECT_FALSE(requests[0].header("Accept-Encoding").empty());
}

// A piece of a file is asked for by its own bytes, so without compression, and the headers
// that say which piece of which version arrived reach the caller.
TEST_F(HttpClientTest, AsksForTheRestOfAFileAndSaysWhatCame) {
    Response file(200, {{"ETag", "\"v7\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}},
                  pattern_text(1000));
    // Makes the server honour Range. The 206 and the content range expected below depend on it.
    file.serve_ranges = true;
    server.route("/file", file);
    HttpRequest request;
    request.address = q(server.url("/file"));
    request.range_from = 600;
    // The quotes belong to the entity tag and are sent along. If-Range asks for the piece only
    // while the file is still this version; otherwise a server sends the whole file, and a caller
    // must not append that to what it already has.
    request.if_range = QStringLiteral("\"v7\"");

    const Fetched f = fetch(request);

    ASSERT_TRUE(f.result.ok()) << f.result.error.toStdString();
    // Only the piece is delivered: bytes 600 to 999, which is 400 of the 1000. Joining it to the
    // first 600 is up to the caller.
    EXPECT_EQ(f.body, pattern_text(1000).substr(600));
    EXPECT_EQ(f.result.head.status, 206);
    EXPECT_EQ(f.result.head.content_range, QStringLiteral("bytes 600-999/1000"));
    EXPECT_EQ(f.result.head.etag, QStringLiteral("\"v7\""));
    EXPECT_EQ(f.result.head.last_modified, QStringLiteral("Tue, 15 Dec 2026 10:00:00 GMT"));
    const Request sent = server.requests_for("/file").back();
    EXPECT_EQ(sent.header("Range"), "bytes=600-");
    EXPECT_EQ(sent.header("If-Range"), "\"v7\"");
    EXPECT_FALSE(sent.has_header("Accept-Encoding"));
}

TEST_F(HttpClientTest, FollowsRedirectsToTheFinalAddress) {
    // Each hop writes its Location in another way: a path with a query, a whole address, and a
    // bare "fourth", which is resolved against /third and so becomes /fourth. Four different
    // redirect codes are used as well.
    server.route("/start", Response::redirect(301, "/second?q=1"));
    server.route("/second", Response::redirect(302, server.url("/third")));
    server.route("/third", Response::redirect(307, "fourth"));
    server.route("/fourth", Response::redirect(308, "/end"));
    server.route("/end", Response::html("arrived"));

    const Fetched f = fetch(server.url("/start"));
    ASSERT_TRUE(f.result.ok()) << f.result.error.toStdString();
    EXPECT_EQ(f.body, "arrived");
    EXPECT_EQ(f.result.head.final_address.toStdString(), server.url("/end"));
    std::vector<std::string> targets;
    for (const Request& r : server.requests()) {
        targets.push_back(r.target);
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0") << r.target;
    }
    // The list is compared in order, so a hop that is skipped, repeated or asked without its query
    // fails the test.
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/start", "/second?q=1", "/third", "/fourth", "/end"}));
}

TEST_F(HttpClientTest, FailuresAreSentencesNamingTheAddress) {
    ClosedLoopbackPort closed;
    const std::string refused_url = closed.url("/x");
    // Messages about a connection name only host and port, while messages about an answer name the
    // whole address.
    const std::string host = "127.0.0.1:" + std::to_string(server.port());

    Response silent;
    silent.never_answer = true;
    Response dropped;
    dropped.body = pattern_text(100000);
    // 30000 of the announced 100000 bytes arrive before the connection closes, so the missing part
    // shows by the length. The chunked copy has no length to compare; there it is the missing last
    // chunk that shows the body is not complete.
    dropped.drop_after_bytes = 30000;
    Response dropped_chunked = dropped;
    dropped_chunked.chunked = true;
    Response teapot;
    teapot.status = 599;
    teapot.body = "strange";
    server.route("/missing-after-redirect", Response::redirect(302, "/gone"));
    server.route("/loop", Response::redirect(302, "/loop"));
    server.route("/broken", Response(500, {}, "<h1>oops</h1>"));
    server.route("/silent", silent);
    server.route("/dropped", dropped);
    server.route("/dropped-chunked", dropped_chunked);
    server.route("/odd-status", teapot);
    server.route("/busy", Response(429, {{"Retry-After", "7"}}, "later"));
    server.route("/to-file", Response::redirect(302, "file:///etc/passwd"));
    server.route("/to-ftp", Response::redirect(301, "ftp://127.0.0.1/song.mp3"));
    // Framing that disagrees with itself (RFC 9112, 6.3), with bodies that end properly by one
    // of the two: neither is taken.
    Response length_and_chunks(200, {{"Content-Length", "200000"}}, pattern_text(100000));
    length_and_chunks.chunked = true;
    // Keeps the server from adding a length of its own, so the 200000 written by hand is the only
    // one that stands beside the chunks.
    length_and_chunks.content_length = false;
    server.route("/length-and-chunks", length_and_chunks);
    // The disagreement comes in two spellings, a list in one header and the same header twice.
    // Both must lead to the same sentence. In the second, the length 0 even fits the empty body,
    // and the answer is still refused.
    Response two_lengths(200, {{"Content-Length", "100000, 200000"}}, pattern_text(100000));
    two_lengths.content_length = false;
    server.route("/two-lengths", two_lengths);
    Response two_length_headers(200, {{"Content-Length", "7"}, {"Content-Length", "0"}});
    two_length_headers.content_length = false;
    server.route("/two-length-headers", two_length_headers);

    const std::string two_lengths_said =
        "The server " + host +
        " gave two different lengths for the same answer, so where it ends cannot be known and "
        "the download was stopped.";
    struct Case {
        std::string url;
        std::string expected;
        HttpFailure kind;  // whether asking again may help
        // Only the silent server gets a shorter limit, 300 ms, which the message gives as 0.3
        // seconds. It keeps the test from waiting the full ten.
        long timeout_ms = 10000;
    };
    const std::vector<Case> cases = {
        {server.url("/nothing-here"),
         "The server answered HTTP 404 (Not Found) for " + server.url("/nothing-here") + ".",
         HttpFailure::Final},
        {server.url("/missing-after-redirect"),
         "The server answered HTTP 404 (Not Found) for " + server.url("/gone") + ".",
         HttpFailure::Final},
        {server.url("/broken"),
         "The server answered HTTP 500 (Internal Server Error) for " + server.url("/broken") + ".",
         HttpFailure::ServerBusy},
        {server.url("/busy"),
         "The server answered HTTP 429 (Too Many Requests) for " + server.url("/busy") + ".",
         HttpFailure::ServerBusy},
        {server.url("/odd-status"),
         // The reason phrase is the one the server sent.
         "The server answered HTTP 599 (Status) for " + server.url("/odd-status") + ".",
         HttpFailure::ServerBusy},
        {refused_url,
         "Could not connect to 127.0.0.1:" + std::to_string(closed.port()) +
             " (connection refused).",
         HttpFailure::Unreachable},
        {server.url("/silent"),
         "The server did not answer within 0.3 seconds: " + server.url("/silent"),
         HttpFailure::Interrupted, 300},
        {server.url("/dropped"),
         "The connection to " + host + " was closed before the transfer was complete.",
         HttpFailure::Interrupted},
        {server.url("/dropped-chunked"),
         "The connection to " + host + " was closed before the transfer was complete.",
         HttpFailure::Interrupted},
        {server.url("/loop"), "The address redirected more than 10 times: " + server.url("/loop"),
         HttpFailure::Final},
        {server.url("/length-and-chunks"),
         "The server " + host +
             " gave both a length and chunks for the same answer, so where it ends cannot be "
             "known and the download was stopped.",
         HttpFailure::Final},
        {server.url("/two-lengths"), two_lengths_said, HttpFailure::Final},
        {server.url("/two-length-headers"), two_lengths_said, HttpFailure::Final},
        {server.url("/to-file"),
         "Redirected to an address that is not http or https: file:///etc/passwd",
         HttpFailure::Final},
        {server.url("/to-ftp"),
         "Redirected to an address that is not http or https: ftp://127.0.0.1/song.mp3",
         HttpFailure::Final},
        {"ftp://127.0.0.1/song.mp3",
         "Only http and https addresses can be downloaded: ftp://127.0.0.1/song.mp3",
         HttpFailure::Final},
        {"file:///etc/passwd",
         "Only http and https addresses can be downloaded: file:///etc/passwd", HttpFailure::Final},
        {"127.0.0.1/song", "Only http and https addresses can be downloaded: 127.0.0.1/song",
         HttpFailure::Final},
        {"http:///nohost", "The address is not valid: http:///nohost", HttpFailure::Final},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched f = fetch(c.url, c.timeout_ms);
        EXPECT_EQ(f.result.error.toStdString(), c.expected);
        // The kind is checked beside the sentence because a caller can decide by it whether to try
        // again. A 404 is final, while 429, 500 and 599 count as a busy server.
        EXPECT_EQ(f.result.failure, c.kind);
        // Only the two dropped transfers may have delivered something, since their first bytes
        // came with a good status before the break. For each other case the callback must not have
        // run at all.
        EXPECT_EQ(f.data_calls == 0 || c.url.find("dropped") != std::string::npos, true)
            << "the body of a failed response reached the caller";
    }
    // The first request and the ten redirects that are followed make 11. The redirect in the
    // eleventh answer is the one too many.
    EXPECT_EQ(server.requests_for("/loop").size(), 11u);
    // The header is passed on as the server wrote it, and is there to read although the transfer
    // failed.
    EXPECT_EQ(fetch(server.url("/busy")).result.head.retry_after, QStringLiteral("7"));
}

TEST(HttpClientTls, ChecksCertificatesAgainstTheTrustedAuthorities) {
    QTemporaryDir folder;
    ASSERT_TRUE(make_certificates(folder.path()));
    std::ofstream(folder.filePath("song.txt").toStdString()) << "the song";
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    // Given as the trusted file, the self-signed certificate vouches for itself. It does not vouch
    // for the issued one, which needs ca.pem; the last case checks that a trusted file which does
    // not hold the issuer is of no help.
    const QString self = folder.filePath(QStringLiteral("self.pem"));
    const struct {
        const char* server;
        QString trusted;  // empty: the system's authorities
        // nullptr means that the connection is accepted and the song arrives.
        const char* expected_error;
    } cases[] = {
        {"self", {}, "its certificate is self-signed"},
        {"self", self, nullptr},
        {"issued", {}, "its certificate was not issued by a trusted authority"},
        {"issued", ca, nullptr},
        {"issued", self, "its certificate was not issued by a trusted authority"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " trusting " + c.trusted.toStdString());
        // Each case starts its own server, because openssl is given its certificate on the command
        // line. Leaving the loop body stops it again.
        TlsFileServer server(folder.path(), QString::fromLatin1(c.server));
        ASSERT_NE(server.port(), 0);
        HttpRequest request;
        request.address = QStringLiteral("https://127.0.0.1:%1/song.txt").arg(server.port());
        request.timeout_ms = 10000;
        request.ca_file = c.trusted;
        const Fetched f = fetch(request);
        if (c.expected_error == nullptr) {
            EXPECT_TRUE(f.result.ok()) << f.result.error.toStdString();
            EXPECT_EQ(f.body, "the song");
        } else {
            EXPECT_FALSE(f.result.ok());
            // The certificate is checked before the request is sent, so not a byte of the file may
            // reach the caller.
            EXPECT_EQ(f.data_calls, 0);
            EXPECT_EQ(f.result.error,
                      QStringLiteral("The secure connection to 127.0.0.1:%1 cannot be trusted: %2.")
                          .arg(server.port())
                          .arg(QString::fromLatin1(c.expected_error)));
        }
    }
}

// An address a page named, and each of its redirects, must be the service's: each hop is checked
// before it is asked, so nothing reaches another machine or another port.
TEST_F(HttpClientTest, ChecksEachRedirectOfAPageNamedAddressBeforeAskingIt) {
    // The two servers differ from the allowed one in one thing each: this one in its address, the
    // next only in its port. Both would answer if they were asked, so their empty request lists at
    // the end show that the client held back.
    LoopbackHttpServer elsewhere(0, "127.0.0.2");
    LoopbackHttpServer other_port;
    elsewhere.route("/internal", Response(200, {}, "internal"));
    other_port.route("/internal", Response(200, {}, "internal"));
    server.route("/hop1", Response::redirect(302, "hop2?x=1"));
    server.route("/hop2", Response::redirect(307, server.url("/end")));
    server.route("/end", Response(200, {}, "arrived"));
    server.route("/to-elsewhere", Response::redirect(302, elsewhere.url("/internal")));
    server.route("/to-other-port", Response::redirect(301, other_port.url("/internal")));
    // Here the first redirect stays within the service and the second leaves it. The message must
    // name the hop that led away, /to-other-port, and not the address the download began with.
    server.route("/via-own", Response::redirect(302, "/to-other-port"));
    server.route("/loop", Response::redirect(302, "/loop"));
    const std::string not_followed =
        ", which is not an address of the service, so it was not followed.";
    const struct {
        std::string url;
        std::string error;  // "" when it arrives
    } cases[] = {
        {server.url("/hop1"), ""},
        {server.url("/to-elsewhere"), server.url("/to-elsewhere") + " redirected to " +
                                          elsewhere.url("/internal") + not_followed},
        {server.url("/via-own"), server.url("/to-other-port") + " redirected to " +
                                     other_port.url("/internal") + not_followed},
        {other_port.url("/internal"),
         other_port.url("/internal") +
             " is not an address of the service, so it was not asked for."},
        {"http://127.1:" + std::to_string(other_port.port()) + "/internal",
         other_port.url("/internal") +
             " is not an address of the service, so it was not asked for."},
        {server.url("/loop"), "The address redirected more than 10 times: " + server.url("/loop")},
    };
    // The address with "127.1" is a short way to write 127.0.0.1. Its expected message has the
    // long form, so the address is brought into its normal form before it is compared, and another
    // spelling does not change the outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.address = QString::fromStdString(c.url);
        request.timeout_ms = 10000;
        // The allowed entry ends in /covers/, yet /hop1 and /end are accepted: what counts is the
        // origin, which is scheme, host and port, and not the path.
        request.only_origins = AllowedOrigins{QStringLiteral("suno.com"),
                                              {QString::fromStdString(server.url("/covers/"))}};
        const Fetched f = fetch(request);
        EXPECT_EQ(f.result.error.toStdString(), c.error);
        EXPECT_EQ(f.result.ok(), c.error.empty());
        if (f.result.ok()) {
            EXPECT_EQ(f.body, "arrived");
            EXPECT_EQ(f.result.head.final_address.toStdString(), server.url("/end"));
        } else {
            // Asking again would lead to the same refusal, so the failure is final, as it is for
            // the endless redirect.
            EXPECT_EQ(f.result.failure, HttpFailure::Final);
        }
    }
    // The error text alone would not prove that the check came first. That neither server received
    // a request does.
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(other_port.requests().empty());
    std::vector<std::string> hops;
    // The relative "hop2?x=1" must arrive with its query, and only once, so the check itself does
    // not ask for the address.
    for (const Request& r : server.requests_for("/hop2")) hops.push_back(r.target);
    EXPECT_EQ(hops, std::vector<std::string>{"/hop2?x=1"});
}

// libcurl's words for a refused certificate differ with the TLS library. Those of Windows'
// Schannel cannot be produced here, so its texts (as libcurl words them) are read from a table.
TEST(HttpClientTls, NamesTheCertificateProblemInEachLibrarysWords) {
    // Several texts share one expected answer, and similar ones must stay apart: a revoked
    // certificate is not the same as a revocation that could not be looked up. The last text
    // speaks of a failed handshake without naming a certificate problem, so it must give an empty
    // answer and not a guess.
    const struct {
        const char* detail;
        const char* expected;
    } cases[] = {
        {"SSL certificate problem: certificate has expired", "its certificate has expired"},
        {"schannel: next InitializeSecurityContext failed: SEC_E_CERT_EXPIRED (0x80090328) - The "
         "received certificate has expired.",
         "its certificate has expired"},
        {"schannel: CertGetCertificateChain trust error CERT_TRUST_IS_NOT_TIME_VALID",
         "its certificate has expired"},
        {"schannel: SNI or certificate check failed: SEC_E_WRONG_PRINCIPAL (0x80090322) - The "
         "target principal name is incorrect.",
         "its certificate belongs to a different address"},
        {"schannel: server certificate name verification failed",
         "its certificate belongs to a different address"},
        {"schannel: CertGetNameString() failed to match connection hostname (localhost) against "
         "server certificate names",
         "its certificate belongs to a different address"},
        {"SSL: no alternative certificate subject name matches target host name '127.0.0.1'",
         "its certificate belongs to a different address"},
        {"schannel: SEC_E_UNTRUSTED_ROOT (0x80090325) - The certificate chain was issued by an "
         "authority that is not trusted.",
         "its certificate was not issued by a trusted authority"},
        {"schannel: CertGetCertificateChain trust error CERT_TRUST_IS_UNTRUSTED_ROOT",
         "its certificate was not issued by a trusted authority"},
        {"schannel: CertGetCertificateChain trust error CERT_TRUST_IS_PARTIAL_CHAIN",
         "its certificate was not issued by a trusted authority"},
        {"SSL certificate problem: unable to get local issuer certificate",
         "its certificate was not issued by a trusted authority"},
        {"schannel: next InitializeSecurityContext failed: CRYPT_E_REVOKED (0x80092010) - The "
         "certificate is revoked.",
         "its certificate has been revoked"},
        {"schannel: next InitializeSecurityContext failed: Unknown error (0x80092012) - The "
         "revocation function was unable to check revocation for the certificate.",
         "whether its certificate was revoked could not be checked"},
        {"schannel: failed to receive handshake, SSL/TLS connection failed", ""},
    };
    // The detail is printed with a failure, since many rows expect the same words and the expected
    // text alone would not tell which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(certificate_problem_in(QString::fromLatin1(c.detail)).toStdString(), c.expected)
            << c.detail;
}

// What started secure stays secure: a redirect to http is refused before any request goes there;
// one to https is followed.
TEST(HttpClientTls, NeverFollowsARedirectFromHttpsToHttp) {
    // The insecure target of the redirect. It would deliver a song if it were asked, so a client
    // that followed would succeed and fail the test.
    LoopbackHttpServer plain;
    plain.route("/song.txt", Response(200, {}, "the song, in the clear"));
    QTemporaryDir folder;
    ASSERT_TRUE(make_certificates(folder.path()));
    // In this mode the file is the whole answer, so it has to begin with a status line and have an
    // empty line before the body.
    std::ofstream(folder.filePath("song.txt").toStdString()) << "HTTP/1.0 200 OK\r\n\r\nthe song";
    const std::string insecure = plain.url("/song.txt");
    std::ofstream(folder.filePath("to-http").toStdString())
        << "HTTP/1.0 302 Found\r\nLocation: " << insecure << "\r\n\r\n";
    TlsFileServer server(folder.path(), QStringLiteral("self"), QStringLiteral("-HTTP"));
    ASSERT_NE(server.port(), 0);
    // Written only now because it names the port, which is known once the server listens. That
    // works because the server opens a file when it is asked for. The other redirect points to the
    // plain server, whose port was known before.
    std::ofstream(folder.filePath("to-https").toStdString())
        << "HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1:" << server.port()
        << "/song.txt\r\n\r\n";
    const auto fetch_from = [&](const char* name) {
        HttpRequest request;
        request.address = QStringLiteral("https://127.0.0.1:%1/%2").arg(server.port()).arg(name);
        request.timeout_ms = 10000;
        // With the certificate trusted, a failure of the first download can come only from the
        // redirect and not from the secure connection.
        request.ca_file = folder.filePath(QStringLiteral("self.pem"));
        return fetch(request);
    };

    const Fetched refused = fetch_from("to-http");
    EXPECT_FALSE(refused.result.ok());
    EXPECT_EQ(
        refused.result.error.toStdString(),
        "The secure address redirected to an insecure one, which is not followed: " + insecure);
    // No request at all may have gone out in the clear; refusing the answer afterwards would
    // already have shown the address to others on the way.
    EXPECT_TRUE(plain.requests_for("/song.txt").empty());

    // The counterpart: same server, same certificate, but a secure target. It shows that the
    // refusal above is about the change to http and not about redirects from this server in
    // general.
    const Fetched followed = fetch_from("to-https");
    EXPECT_TRUE(followed.result.ok()) << followed.result.error.toStdString();
    EXPECT_EQ(followed.body, "the song");
}

TEST_F(HttpClientTest, ErrorPageBodiesAreNotDelivered) {
    server.route("/missing", Response(404, {}, std::string(50000, 'x')));
    const Fetched f = fetch(server.url("/missing"));
    EXPECT_FALSE(f.result.ok());
    // The head is filled in although the download failed, so a caller can still look at the
    // status.
    EXPECT_EQ(f.result.head.status, 404);
    EXPECT_EQ(f.data_calls, 0);
    // Progress stays silent too; otherwise the 50000 bytes of the error page would be counted as
    // part of the file.
    EXPECT_TRUE(f.progress.empty());
}

// A cancel ends http_get the one way a cancel ends anything in a download.
void expect_cancelled(const std::function<void()>& get) {
    // A normal return is a failure here, even one with an error in its result. An exception of
    // another type is not caught and fails the test through GoogleTest.
    try {
        get();
        ADD_FAILURE() << "not cancelled";
    } catch (const MediaError& e) {
        // MediaError also carries other failures, so the message has to be compared to tell a
        // cancel from them.
        EXPECT_EQ(e.message(), cancelled_message());
    }
}

TEST_F(HttpClientTest, CancelStopsTransfersThatAreReceivingOrWaiting) {
    Response slow;
    slow.body = pattern_text(1000000);
    slow.bytes_per_second = 20000;  // would take 50 s
    server.route("/slow", slow);
    // Declared out here and not in the block that uses it, because the handler of the route below
    // refers to it.
    std::stop_source cancel_while_waiting;
    server.route("/silent", [&](const Request&) {
        // The cancel is requested by the handler, so it comes after the request has reached the
        // server and while the client waits for an answer. No sleep is needed to hit that moment.
        cancel_while_waiting.request_stop();
        Response r;
        r.never_answer = true;
        return r;
    });

    {
        SCOPED_TRACE("cancelled after the first data");
        std::stop_source cancel;
        HttpRequest request;
        request.address = q(server.url("/slow"));
        // Longer than the 50 seconds the whole body would take, so the time limit cannot be what
        // ends the transfer.
        request.timeout_ms = 60000;
        request.cancel = cancel.get_token();
        Fetched f;
        // Set by hand and passed to http_get directly, since fetch would replace it. The cancel
        // comes from inside the callback, at the first chunk, so data has certainly arrived by
        // then.
        request.on_data = [&](const HttpHead&, std::string_view chunk) {
            f.body.append(chunk);
            cancel.request_stop();
        };
        expect_cancelled([&] { http_get(request); });
        // How many bytes come through before the stop depends on the timing. The test only asks
        // that it is not the whole body.
        EXPECT_LT(f.body.size(), slow.body.size());
    }
    {
        SCOPED_TRACE("cancelled while the server says nothing");
        HttpRequest request;
        request.address = q(server.url("/silent"));
        request.timeout_ms = 60000;
        request.cancel = cancel_while_waiting.get_token();
        expect_cancelled([&] { fetch(request); });
    }
    {
        SCOPED_TRACE("on_data refuses more, with its reason");
        HttpRequest request;
        request.address = q(server.url("/slow"));
        request.timeout_ms = 60000;
        int calls = 0;
        request.on_data = [&calls](const HttpHead&, std::string_view) {
            // A MediaError from on_data is not thrown on by http_get. It becomes a normal result
            // of the kind Receiver with the same text, unlike a cancel, which is thrown, and
            // unlike the foreign exceptions in the next test.
            if (++calls == 2) throw MediaError(QStringLiteral("enough"));
        };
        const HttpResult result = http_get(request);
        EXPECT_EQ(result.failure, HttpFailure::Receiver);
        EXPECT_EQ(result.error, QStringLiteral("enough"));
        // The second call threw, and there must be no third: once the receiver has refused, no
        // more data is handed to it.
        EXPECT_EQ(calls, 2);
    }
    {
        SCOPED_TRACE("cancelled before the start");
        std::stop_source cancel;
        // The stop is requested before the download begins, so http_get has to look at the token
        // before it connects. The empty request list below shows that it did.
        cancel.request_stop();
        HttpRequest request;
        request.address = q(server.url("/never-asked"));
        request.cancel = cancel.get_token();
        expect_cancelled([&] { fetch(request); });
        EXPECT_TRUE(server.requests_for("/never-asked").empty());
    }
}

// What a callback throws that is not one of our failures stops the transfer and comes out of
// http_get as it was thrown, so its text is never passed off as a sentence about the download.
TEST_F(HttpClientTest, ACallbacksOtherFailurePassesThroughUnchanged) {
    Response slow;
    slow.body = pattern_text(1000000);
    slow.bytes_per_second = 20000;  // would take 50 s
    server.route("/slow", slow);
    // A type that the client has no reason to know. The code is kept, so the test can check that
    // the same error comes out and not one made anew.
    const std::system_error failure(
        std::make_error_code(std::errc::resource_unavailable_try_again));
    // One turn for each callback, as each of them is called on its own way through the transfer.
    for (const bool in_progress : {false, true}) {
        SCOPED_TRACE(in_progress ? "from on_progress" : "from on_data");
        HttpRequest request;
        request.address = q(server.url("/slow"));
        request.timeout_ms = 60000;
        if (in_progress)
            request.on_progress = [&](std::int64_t received, std::int64_t) {
                // A report with nothing received yet is let pass, so the exception comes in the
                // middle of a running transfer.
                if (received > 0) throw failure;
            };
        else
            request.on_data = [&](const HttpHead&, std::string_view) { throw failure; };
        try {
            http_get(request);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::system_error& e) {
            // Only this type is caught. Had the client wrapped the exception or turned it into a
            // MediaError, it would pass this handler and fail the test.
            EXPECT_EQ(e.code(), failure.code());
        }
    }
}

TEST_F(HttpClientTest, ProgressCountsUpToTheAnnouncedTotal) {
    const std::string body = pattern_text(400000);
    Response known;
    known.body = body;
    known.bytes_per_second = 2000000;  // a few hundred ms, so progress is reported on the way
    Response unknown = known;
    // Chunks carry no total, so the same body at the same speed is sent once with a known size and
    // once without.
    unknown.chunked = true;
    server.route("/known", known);
    server.route("/unknown", unknown);

    // An unknown total is reported as 0 here, although the head gives an unknown length as -1. The
    // two conventions must not be mixed up.
    for (const auto& [path, total] :
         {std::pair<std::string, std::int64_t>{"/known", 400000}, {"/unknown", 0}}) {
        SCOPED_TRACE(path);
        const Fetched f = fetch(server.url(path));
        ASSERT_TRUE(f.result.ok());
        // At least one report on the way and one at the end. The loop and the call to back() below
        // also need the list not to be empty.
        ASSERT_GE(f.progress.size(), 2u);
        for (std::size_t i = 0; i < f.progress.size(); ++i) {
            EXPECT_EQ(f.progress[i].second, total);
            if (i > 0) {
                // Equal neighbours are allowed, because a report may come when no new bytes have
                // arrived. Only going back is wrong.
                EXPECT_GE(f.progress[i].first, f.progress[i - 1].first);
            }
        }
        // The last report must have the full 400000 bytes, so a display does not stop short of the
        // end. For the unknown size the total stays 0 even then.
        EXPECT_EQ(f.progress.back(), std::make_pair(std::int64_t{400000}, total));
    }
}

TEST_F(HttpClientTest, GetBodyEnforcesItsLimit) {
    const std::string body = pattern_text(5000);
    Response with_length;
    with_length.body = body;
    Response without_length = with_length;
    // Without a length the client learns the size only by counting what arrives, while with one it
    // can know beforehand. The result must be the same either way.
    without_length.content_length = false;
    server.route("/with-length", with_length);
    server.route("/without-length", without_length);

    for (const char* path : {"/with-length", "/without-length"}) {
        SCOPED_TRACE(path);
        // The limit is inclusive: 5000 bytes fit into a limit of 5000, and the call below with
        // 4999 is one byte too few.
        const HttpText fits = http_get_body(q(server.url(path)), 10000, 5000);
        EXPECT_TRUE(fits.result.ok());
        EXPECT_EQ(fits.body.toStdString(), body);

        const HttpText over = http_get_body(q(server.url(path)), 10000, 4999);
        EXPECT_EQ(over.result.failure, HttpFailure::TooLarge);
        // What had arrived before the limit was passed is not handed out, so a cut-off body cannot
        // be taken for a whole one.
        EXPECT_TRUE(over.body.isEmpty());
        EXPECT_EQ(over.result.error.toStdString(), "The download from " + server.url(path) +
                                                       " is larger than the limit of 4999 bytes.");
    }
}

// The proxy variables, as libcurl reads them: plain http goes to the proxy as a whole address,
// https through a CONNECT tunnel, no_proxy is honoured, and a proxy that refuses or is not there
// is named in the message.
TEST(HttpClientProxy, GoesThroughTheProxyTheEnvironmentNames) {
    QTemporaryDir folder;
    ASSERT_TRUE(make_certificates(folder.path()));
    std::ofstream(folder.filePath("song.txt").toStdString()) << "the song";
    // Serves with the issued certificate, which the requests below accept through ca.pem. In the
    // tunnelled case the check is still made against this server, since the proxy only passes the
    // encrypted bytes on.
    TlsFileServer secure(folder.path(), QStringLiteral("issued"));
    ASSERT_NE(secure.port(), 0);
    LoopbackHttpServer plain;
    plain.route("/song.txt", Response(200, {}, "the song"));
    // A tunnel is asked for by host and port alone, so this is all the proxy's log can show of a
    // secure download. For plain http the log shows the whole address.
    const std::string secure_host = "127.0.0.1:" + std::to_string(secure.port());
    const std::string plain_url = plain.url("/song.txt");
    const std::string secure_url = "https://" + secure_host + "/song.txt";

    LoggingProxy proxy;
    LoggingProxy refusing(LoggingProxy::Mode::Refuse);
    ClosedLoopbackPort nobody;
    const std::string nobody_proxy = "http://127.0.0.1:" + std::to_string(nobody.port());
    const std::string nobody_name = "127.0.0.1:" + std::to_string(nobody.port());
    const std::string refusing_name = "127.0.0.1:" + std::to_string(refusing.port());
    const struct {
        const char* what;
        std::string proxy;
        const char* no_proxy;
        std::string url;
        std::vector<std::string> logged;  // by the passing proxy
        std::string error;                // empty: the song arrives
    } cases[] = {
        {"http", proxy.address(), nullptr, plain_url, {"GET " + plain_url}, ""},
        {"https", proxy.address(), nullptr, secure_url, {"CONNECT " + secure_host}, ""},
        {"bypassed", proxy.address(), "localhost,127.0.0.1", secure_url, {}, ""},
        {"refusing",
         refusing.address(),
         nullptr,
         secure_url,
         {},
         "The proxy server " + refusing_name + " refused to connect to " + secure_host +
             " (it answered 403)."},
        {"unreachable",
         nobody_proxy,
         nullptr,
         secure_url,
         {},
         "Could not connect to the proxy server " + nobody_name + " (connection refused)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env;
        // Clears what the machine itself may have set, since these could send a request elsewhere
        // or past the proxy. HTTP_PROXY is not among them because libcurl reads that one only in
        // lower case.
        for (const char* name : {"all_proxy", "ALL_PROXY", "HTTPS_PROXY", "NO_PROXY"})
            env.set(name, nullptr);
        env.set("http_proxy", c.proxy.c_str());
        env.set("https_proxy", c.proxy.c_str());
        env.set("no_proxy", c.no_proxy);
        // The passing proxy lives through all the cases and its log keeps growing, so the entries
        // before this case are counted here and skipped below.
        const std::size_t seen = proxy.requests().size();
        HttpRequest request;
        request.address = q(c.url);
        request.timeout_ms = 10000;
        request.ca_file = folder.filePath(QStringLiteral("ca.pem"));
        const Fetched f = fetch(request);
        const std::vector<std::string> all = proxy.requests();
        // Compared for each case, also the failing ones. An empty list shows that the request took
        // another way, as in the bypassed case, where the song arrives without the proxy seeing
        // anything.
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(seen), all.end()),
                  c.logged);
        if (c.error.empty()) {
            EXPECT_TRUE(f.result.ok()) << f.result.error.toStdString();
            EXPECT_EQ(f.body, "the song");
        } else {
            EXPECT_FALSE(f.result.ok());
            EXPECT_EQ(f.result.error.toStdString(), c.error);
            EXPECT_EQ(f.data_calls, 0);
        }
    }
    // Only one case uses this proxy, so one entry means that the refused connection was not tried
    // a second time.
    EXPECT_EQ(refusing.requests(), std::vector<std::string>{"CONNECT " + secure_host});
}

// Whoever breaks a transfer is named: a proxy in the way that refuses, asks for a sign-in,
// answers garbage or closes without answering, and a server that does not answer in HTTP.
TEST(HttpClientProxy, NamesTheProxyWhenTheFaultIsThere) {
    LoopbackHttpServer plain;
    plain.route("/song.txt", Response(200, {}, "the song"));
    const std::string plain_url = plain.url("/song.txt");
    // The port speaks plain http, which does not matter: the secure address is used only through
    // proxies that fail before a tunnel stands, so no handshake with this server takes place.
    const std::string secure_url =
        "https://127.0.0.1:" + std::to_string(plain.port()) + "/song.txt";
    const std::string server = "127.0.0.1:" + std::to_string(plain.port());
    LoggingProxy asks(LoggingProxy::Mode::AskSignIn);
    LoggingProxy garbage(LoggingProxy::Mode::Garbage);
    LoggingProxy closes(LoggingProxy::Mode::Close);
    const auto name = [](const LoggingProxy& p) { return "127.0.0.1:" + std::to_string(p.port()); };
    const struct {
        const char* what;
        const LoggingProxy* proxy;  // nullptr: none, the address is asked directly
        std::string url;
        std::string error;
    } cases[] = {
        {"407 for http", &asks, plain_url,
         "The proxy server " + name(asks) + " refused to connect to " + server +
             " (it answered 407)."},
        {"407 for https", &asks, secure_url,
         "The proxy server " + name(asks) + " refused to connect to " + server +
             " (it answered 407)."},
        {"garbage for http", &garbage, plain_url,
         "The proxy server " + name(garbage) + " did not answer in HTTP."},
        {"garbage for https", &garbage, secure_url,
         "The proxy server " + name(garbage) + " did not answer in HTTP."},
        {"closed for http", &closes, plain_url,
         "The proxy server " + name(closes) + " closed the connection without answering."},
        {"closed for https", &closes, secure_url,
         "The proxy server " + name(closes) + " closed the connection without answering."},
        {"a server answering garbage", nullptr, "http://" + name(garbage) + "/song.mp3",
         "The server " + name(garbage) + " did not answer in HTTP."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env;
        for (const char* n : {"all_proxy", "ALL_PROXY", "HTTPS_PROXY", "NO_PROXY", "no_proxy"})
            env.set(n, nullptr);
        const std::string proxy = c.proxy ? c.proxy->address() : std::string();
        // The last case has no proxy and asks the garbage listener directly, as if it were the
        // server. The same bytes must then be blamed on "the server", so the wording follows from
        // how the connection was made and not from the answer.
        env.set("http_proxy", c.proxy ? proxy.c_str() : nullptr);
        env.set("https_proxy", c.proxy ? proxy.c_str() : nullptr);
        const Fetched f = fetch(c.url);
        EXPECT_FALSE(f.result.ok());
        EXPECT_EQ(f.result.error.toStdString(), c.error);
    }
    // No case may fall back to a direct connection when its proxy fails, although this server
    // would have delivered the song.
    EXPECT_TRUE(plain.requests().empty());
}

// A password in a proxy variable, spelled any way a user might write it: a value libcurl cannot
// read fails the download without a direct connection and names only the variable; one it can
// read is named by host and port. The password shows nowhere.
TEST(HttpClientProxy, NeverShowsThePasswordOfAProxyVariable) {
    LoopbackHttpServer plain;
    plain.route("/song.txt", Response(200, {}, "the song"));
    LoggingProxy refusing(LoggingProxy::Mode::Refuse);
    LoggingProxy asks(LoggingProxy::Mode::AskSignIn);
    const std::string urls[] = {plain.url("/song.txt"),
                                "https://127.0.0.1:" + std::to_string(plain.port()) + "/song.txt"};
    // Characters that divide the parts of an address or may not stand in it unescaped. With "@" or
    // "/" it becomes unclear where the host begins, and "%et" is not a valid escape, because "t"
    // is no hexadecimal digit.
    for (const char* mark : {"[", "]", "#", "/", "?", "@", "%", " ", "\\", "^", "|"}) {
        // The mark stands in the middle, so a reader that splits there tears the password in two.
        // The search further down looks for the part before the mark, which also finds such a
        // half.
        const std::string password = std::string("S3CR") + mark + "et";
        // With 11 marks, two proxies and two addresses this makes 44 downloads, each with an
        // environment of its own.
        for (const LoggingProxy* proxy : {&refusing, &asks}) {
            for (const std::string& url : urls) {
                SCOPED_TRACE(password + " via " + std::to_string(proxy->port()) + " for " + url);
                ScopedEnv env;
                for (const char* n :
                     {"all_proxy", "ALL_PROXY", "HTTPS_PROXY", "NO_PROXY", "no_proxy"})
                    env.set(n, nullptr);
                // The password goes in as it is, without percent-encoding, the way a user might
                // type it.
                const std::string value =
                    "http://user:" + password + "@127.0.0.1:" + std::to_string(proxy->port());
                env.set("http_proxy", value.c_str());
                env.set("https_proxy", value.c_str());
                // The test does not fix which marks libcurl can read. Whether the proxy was asked
                // during this download tells it, and decides which message is expected.
                const std::size_t asked = proxy->requests().size();
                const Fetched f = fetch(url);
                const std::string error = f.result.error.toStdString();
                EXPECT_FALSE(f.result.ok());
                EXPECT_EQ(error.find("S3CR"), std::string::npos) << error;
                if (proxy->requests().size() == asked) {
                    // rfind from position 0 is a test for how the text starts: it gives 0 only
                    // when the message begins with these words.
                    EXPECT_EQ(error.rfind("The proxy setting ", 0), 0u) << error;
                    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
                } else {
                    // Nor is the user named as if it were the server.
                    EXPECT_EQ(error.find("user"), std::string::npos) << error;
                }
            }
        }
    }
    // Whether the setting could not be read or the proxy turned the request down, nothing may have
    // gone to the server directly.
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace tk::test
