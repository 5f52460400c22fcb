// A real HTTP/1.1 server on 127.0.0.1 for tests: each test starts one, sets the answer for each
// path, points the code under test at url(...) and reads back what arrived. One request per
// connection ("Connection: close"), a thread per connection. The destructor stops everything,
// also connections that are still open or answers that are still waiting or streaming.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace tk::test {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    HttpHeaders headers;

    // The value of the first header of that name, compared without regard to case; "" if absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    std::string path() const;  // target without query and fragment
};

struct Response {
    Response() = default;
    Response(int status_, HttpHeaders headers_ = {}, std::string body_ = {})
        : status(status_), headers(std::move(headers_)), body(std::move(body_)) {}

    int status = 200;
    HttpHeaders headers;  // sent as given, e.g. {"Content-Type", "text/html; charset=utf-8"}
    std::string body;
    std::string body_file;  // when set, the body is streamed from this file instead of `body`

    bool content_length = true;         // false: no Content-Length, the body ends when we close
    bool chunked = false;               // Transfer-Encoding: chunked (takes precedence)
    int delay_before_headers_ms = 0;    // wait this long after the request before answering
    std::int64_t bytes_per_second = 0;  // body rate limit; 0 = as fast as possible
    // Stop after this many body bytes, though the full length was announced: close the
    // connection, reset it, or keep it open and send nothing more until the server stops.
    std::int64_t drop_after_bytes = -1;
    enum class Drop { Close, Reset, Stall } drop = Drop::Close;
    bool never_answer = false;  // read the request, then stay silent until the server stops
    // The body (or body_file) sent over and over until this many bytes went out; ENDLESS never
    // stops (use it without content_length). 0 sends the body once.
    std::int64_t repeat_body_to_bytes = 0;
    static constexpr std::int64_t ENDLESS = -1;
    // The Content-Length sent in place of the real size, for bodies that do not match it.
    std::int64_t announced_length = -1;
    // Answer "Range: bytes=N-" with 206 and the rest of the body from byte N, unless an
    // If-Range names another version than this response's ETag (or Last-Modified): then the
    // whole body comes with 200, as from a server whose file changed. A server that ignores
    // ranges is one without this.
    bool serve_ranges = false;

    static Response redirect(int status, std::string location);
    static Response html(std::string body);  // 200 with Content-Type text/html; charset=utf-8
};

using Handler = std::function<Response(const Request&)>;

// Answers the requests in turn with these responses, the last one for every request after: a
// cut, an error or another version of a file for the first tries only.
Handler in_turn(std::vector<Response> answers);

// The port of the loopback server the test build points AUDIO_CDN_BASE and COVER_CDN_BASE at; a
// test that serves what the program itself fetches starts its server there.
std::uint16_t build_servers_port();

class LoopbackHttpServer {
  public:
    // Port 0 picks a free port; `host` is any loopback address (127.0.0.2 stands for another
    // machine). Throws std::runtime_error when the port cannot be bound.
    explicit LoopbackHttpServer(std::uint16_t port = 0, std::string host = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://HOST:PORT" + path; a path without a leading "/" gets one.
    std::string url(std::string_view path) const;

    // Routes match the path exactly, the query is ignored. A later route for a path replaces
    // the earlier one. Unknown paths get 404.
    void route(std::string path, Response response);
    void route(std::string path, Handler handler);

    // Every request received so far, in order of arrival.
    std::vector<Request> requests() const;
    std::vector<Request> requests_for(std::string_view path) const;

    // For handlers that must block: waits up to `ms` (forever when negative) and returns true as
    // soon as the server is stopping, so a blocking handler never holds up the destructor.
    bool wait_for_stop(int ms) const;

  private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void accept_loop();
    void serve(int fd);
    void reap_finished_connections();

    const std::string host_;
    int listen_fd_ = -1;
    int wake_read_fd_ = -1;   // becomes readable (for good) when the server stops
    int wake_write_fd_ = -1;  // closed to wake every waiting thread
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, std::variant<Response, Handler>, std::less<>> routes_;
    std::vector<Request> requests_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

// A loopback port on which nothing listens, for refused connections. It stays bound (without
// listening) while the object lives, so no other server can take it meanwhile.
class ClosedLoopbackPort {
  public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path) const;

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace tk::test
