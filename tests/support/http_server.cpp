/*
 * Answers HTTP requests on real sockets with fixed or computed responses, and can delay, slow,
 * cut, stall or reset them as a test asks. An acceptor thread gives each connection a thread of
 * its own, which reads one request head, parses and records it, copies the matching route out and
 * streams the answer. Blocking waits also poll a wake pipe; the destructor closes its write end,
 * joins the acceptor, then the connection threads, and closes the other descriptors last. The
 * mutex guards the routes and the recorded requests, not the connection list.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "resources/app_constants.h"

namespace tk::test {
namespace {

// Checked before each read, so a head can pass this by up to one read buffer before the connection
// is given up.
constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;
// Largest part of a body read and sent at once, so a big body file or an endless body is not built
// up in memory.
constexpr std::size_t PIECE = 16 * 1024;

// The four-iterator std::equal returns false for different lengths, so "ETag" does not match
// "ETags".
bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // std::tolower is undefined for negative values, which a plain char can hold for bytes
        // above 127; hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The result is a view into the caller's text and lives only as long as that; parse_request copies
// it into strings at once.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 410:
            return "Gone";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        // Clients go by the number, so a status not listed here still works with this filler.
        default:
            return "Status";
    }
}

// One accepted socket. Every wait also watches the server's wake pipe, so a stopping server
// interrupts reads, writes and pauses alike.
class Socket {
  public:
    // Takes over `fd`, which the destructor closes on every way out of serve(); `wake_fd` stays
    // the server's.
    Socket(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Waits for `events` on the socket; false on stop, timeout or error.
    bool wait(short events, int timeout_ms) {
        pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            // A closed pipe shows as POLLHUP, which poll reports unasked, so any non-zero value
            // means stop. A hang-up or error on the socket itself returns true, and the recv or
            // send that follows reports it.
            if (n <= 0 || fds[1].revents != 0) return false;
            return true;
        }
    }

    // Sleeps up to `ms`; false when the server began stopping meanwhile.
    bool pause(int ms) {
        pollfd fd = {wake_fd_, POLLIN, 0};
        for (;;) {
            int n = ::poll(&fd, 1, ms);
            if (n < 0 && errno == EINTR) continue;
            // Only a timeout gives 0. With ms = -1 there is none, so the call lasts until the
            // server stops (or poll fails) and returns false.
            return n == 0;
        }
    }

    // Ends the connection with a reset (RST) instead of an orderly close.
    void reset() {
        // Linger switched on with zero seconds makes close() send the reset. This only sets the
        // option; the reset goes out when the destructor closes the socket.
        const linger abort_on_close{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    }

    bool send_all(std::string_view data) {
        while (!data.empty()) {
            if (!wait(POLLOUT, -1)) return false;
            // MSG_DONTWAIT keeps the blocking in wait(), where the wake pipe is watched too.
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the test process.
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return false;
            }
            // send() may take only part of the data; the rest goes out in the next round.
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads up to the blank line that ends the request head.
    bool read_head(std::string& head) {
        char buffer[4096];
        // The last recv can bring bytes from beyond the blank line. They stay in `head`, and
        // parse_request stops before them.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (head.size() > MAX_REQUEST_HEAD || !wait(POLLIN, -1)) return false;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // Zero means the client closed before its head was complete.
            if (n <= 0) return false;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends FIN and waits briefly for the client to close, so unread input left in our socket
    // does not turn the close into a reset that could discard data the client has not read yet.
    void close_gracefully() {
        ::shutdown(fd_, SHUT_WR);
        char buffer[4096];
        // Ends when the client closes (recv gives 0), on an error, after one second of silence, or
        // at once when the server is stopping.
        while (wait(POLLIN, 1000)) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) break;
        }
    }

  private:
    int fd_;
    int wake_fd_;
};

Request parse_request(const std::string& head) {
    Request request;
    std::string_view rest(head);
    auto next_line = [&rest]() {
        std::size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        // Without a further CRLF the line is all that was left, and emptying `rest` makes the next
        // call return an empty line, which ends the header loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        return line;
    };
    std::string_view line = next_line();
    std::size_t first = line.find(' ');
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4 on: "/a?b=1". Without a second space, substr clips the huge length and the target runs to
    // the end of the line.
    std::size_t second = line.find(' ', first == std::string_view::npos ? first : first + 1);
    request.method = std::string(line.substr(0, first));
    if (first != std::string_view::npos)
        request.target = std::string(line.substr(first + 1, second - first - 1));
    while (!(line = next_line()).empty()) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    }
    return request;
}

// The body, read piece by piece from memory or from a file, once or repeated.
class BodySource {
  public:
    explicit BodySource(const Response& response)
        : text_(response.body), repeat_(response.repeat_body_to_bytes != 0) {
        if (!response.body_file.empty()) {
            file_.open(response.body_file, std::ios::binary);
            // Thrown before any byte of the answer is sent, so serve() just closes the connection.
            if (!file_) throw std::runtime_error("cannot open body file " + response.body_file);
            size_ = static_cast<std::int64_t>(std::filesystem::file_size(response.body_file));
            from_file_ = true;
        } else {
            size_ = static_cast<std::int64_t>(text_.size());
        }
        // Starting over would yield nothing again, so read() could never reach the requested size.
        if (repeat_ && size_ == 0) throw std::runtime_error("an empty body cannot be repeated");
        // Practically without end: the send loop stops only when a send fails, a drop limit is
        // reached or the server stops.
        if (response.repeat_body_to_bytes == Response::ENDLESS)
            size_ = std::numeric_limits<std::int64_t>::max();
        else if (repeat_)
            size_ = response.repeat_body_to_bytes;
    }
    std::int64_t size() const { return size_; }
    // Drops the first `count` bytes, for a range that starts further on.
    void skip(std::int64_t count) {
        while (count > 0) {
            // Reads and discards rather than seeks, so memory, file and repeated bodies all move
            // on in the same way.
            const std::string piece = read(static_cast<std::size_t>(
                std::min<std::int64_t>(count, static_cast<std::int64_t>(PIECE))));
            if (piece.empty()) return;
            count -= static_cast<std::int64_t>(piece.size());
        }
    }
    std::string read(std::size_t max) {
        std::string piece = read_once(max);
        // A repeated body starts over only after an empty read, so the piece before it may be
        // short: 10 bytes read 4 at a time come as 4, 4, 2, then 4 again.
        if (piece.empty() && repeat_) {
            offset_ = 0;
            // The read that hit the end left the stream in a failed state, in which seekg would do
            // nothing.
            file_.clear();
            file_.seekg(0);
            piece = read_once(max);
        }
        return piece;
    }

  private:
    std::string read_once(std::size_t max) {
        std::string piece;
        if (from_file_) {
            piece.resize(max);
            file_.read(piece.data(), static_cast<std::streamsize>(max));
            // gcount is what the read really delivered: less than `max` at the end of the file,
            // then 0.
            piece.resize(static_cast<std::size_t>(file_.gcount()));
        } else {
            // `offset_` grows only by what was returned, so it stops at the text's size, where
            // substr still gives an empty piece instead of throwing.
            piece = std::string(text_.substr(offset_, max));
            offset_ += piece.size();
        }
        return piece;
    }

    // Points into the Response given to the constructor, which must outlive this object.
    std::string_view text_;
    bool repeat_;
    std::size_t offset_ = 0;
    std::ifstream file_;
    bool from_file_ = false;
    // Bytes to deliver in total, repeats included, not the length of one pass.
    std::int64_t size_ = 0;
};

// Where a range asked of a response that serves ranges starts; -1 for the whole body.
std::int64_t range_start(const Request& request, const Response& response) {
    const std::string range = request.header("Range");
    // An absent header gives "", which fails the prefix test before back() is reached; back() on
    // an empty string is undefined. A range with an end, such as "bytes=0-5", gets the whole body.
    if (!response.serve_ranges || range.rfind("bytes=", 0) != 0 || range.back() != '-') return -1;
    if (request.has_header("If-Range")) {
        // Takes the first non-empty ETag or Last-Modified in list order. A response with neither
        // leaves this empty, so a client's version does not match and the whole body is sent.
        std::string version;
        for (const auto& [name, value] : response.headers)
            if (version.empty() && (iequals(name, "ETag") || iequals(name, "Last-Modified")))
                version = value;
        if (request.header("If-Range") != version) return -1;
    }
    // For "bytes=100-" the size is 10, so this takes 3 characters from position 6: 100. Text that
    // is no number throws, and serve() closes the connection without an answer.
    return std::stoll(range.substr(6, range.size() - 7));
}

void send_response(Socket& socket, const Request& request, const Response& response) {
    if (response.delay_before_headers_ms > 0 && !socket.pause(response.delay_before_headers_ms))
        return;
    // Built before the head is sent, so that a missing body file leaves no half answer behind.
    BodySource body(response);
    const std::int64_t from = range_start(request, response);
    const int status = from >= 0 ? 206 : response.status;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    std::int64_t size = body.size();
    // For a 1000-byte body asked from byte 100 on, this announces "bytes 100-999/1000" and leaves
    // a size of 900 for Content-Length.
    if (from >= 0) {
        head += "Content-Range: bytes " + std::to_string(from) + "-" +
                std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
        body.skip(from);
        size -= from;
    }
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (response.content_length)
        head += "Content-Length: " +
                std::to_string(response.announced_length >= 0 ? response.announced_length : size) +
                "\r\n";
    head += "Connection: close\r\n\r\n";
    // HEAD gets the same head as GET, including the length, but no body.
    if (!socket.send_all(head) || request.method == "HEAD") return;

    // Counts body bytes only, from the start of the range and without chunk framing. The head has
    // already announced the full length, so the client can tell that the body was cut.
    const std::int64_t limit =
        response.drop_after_bytes >= 0 ? std::min(size, response.drop_after_bytes) : size;
    std::size_t piece = PIECE;
    // About 50 ms worth of data per piece: 100000 bytes per second gives 5000. At 10 per second
    // the division gives 0, which is raised to 1 so the loop still advances.
    if (response.bytes_per_second > 0)
        piece = static_cast<std::size_t>(
            std::clamp<std::int64_t>(response.bytes_per_second / 20, 1, PIECE));
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sent = 0;
    while (sent < limit) {
        std::string data =
            body.read(static_cast<std::size_t>(std::min<std::int64_t>(piece, limit - sent)));
        // Reached when a body file delivers less than its size at opening; the client then gets
        // fewer bytes than planned.
        if (data.empty()) break;
        sent += static_cast<std::int64_t>(data.size());
        if (response.chunked) {
            char size[32];
            // Chunk sizes are hexadecimal: a full piece of 16384 bytes goes out under "4000".
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            data = size + data + "\r\n";
        }
        if (!socket.send_all(data)) return;
        if (response.bytes_per_second > 0) {
            // The due time is reckoned from the start of the body, not from the last piece, so
            // late wake-ups do not add up and slow the rate.
            const auto due =
                start + std::chrono::milliseconds(sent * 1000 / response.bytes_per_second);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (wait.count() > 0 && !socket.pause(static_cast<int>(wait.count()))) return;
        }
    }
    // The zero-size chunk marks a complete body. It is left out whenever a drop is set, so the
    // client sees the body as cut short.
    if (response.chunked && response.drop_after_bytes < 0) socket.send_all("0\r\n\r\n");
    if (response.drop_after_bytes >= 0 && response.drop == Response::Drop::Stall) socket.pause(-1);
}

}  // namespace

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return {};
}

// Tells a header sent with an empty value from one not sent, which header() cannot.
bool Request::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& h) { return iequals(h.first, name); });
}

std::string Request::path() const {
    return target.substr(0, target.find_first_of("?#"));
}

Response Response::redirect(int status, std::string location) {
    Response response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

Handler in_turn(std::vector<Response> answers) {
    if (answers.empty()) throw std::invalid_argument("in_turn needs at least one answer");
    // serve() copies the handler for each request, so the counter is shared by the copies; it is
    // atomic because connections run on separate threads.
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    return [answers = std::move(answers), served](const Request&) {
        // fetch_add returns the old count: with two answers the requests get index 0, 1, 1, 1 and
        // so on.
        return answers[std::min(served->fetch_add(1), answers.size() - 1)];
    };
}

Response Response::html(std::string body) {
    Response response;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = std::move(body);
    return response;
}

LoopbackHttpServer::LoopbackHttpServer(std::uint16_t port, std::string host)
    : host_(std::move(host)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket() failed");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Takes dotted numbers only; a name such as "localhost" is refused here.
    if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
        ::close(listen_fd_);
        throw std::runtime_error("not an IPv4 address: " + host_);
    }
    socklen_t length = sizeof address;
    // The pipe is made last in the chain below, so a failure there leaves none to close. O_CLOEXEC
    // matters: a child process that inherited the write end would keep it open, and closing ours
    // would wake nobody.
    int pipe_fds[2];
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 128) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        // Saved first, because close() may change errno.
        const std::string reason = std::strerror(errno);
        ::close(listen_fd_);
        throw std::runtime_error("cannot listen on " + host_ + ":" + std::to_string(port) + ": " +
                                 reason);
    }
    // getsockname has filled in the bound address, so this is the real port even when 0 was asked
    // for.
    port_ = ntohs(address.sin_port);
    wake_read_fd_ = pipe_fds[0];
    wake_write_fd_ = pipe_fds[1];
    // Started last, since the loop uses the descriptors set above.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Closing the write end leaves the read end readable for good, which wakes every wait.
    ::close(wake_write_fd_);
    // The acceptor goes first: once it has ended, no connection can be added to the list walked
    // next. The descriptors are closed only when no thread polls them any more.
    acceptor_.join();
    for (auto& connection : connections_) connection->thread.join();
    ::close(listen_fd_);
    ::close(wake_read_fd_);
}

std::uint16_t build_servers_port() {
    // "http://127.0.0.1:PORT/cdn/": the digits between the host's colon and the path.
    const std::string_view base = AUDIO_CDN_BASE;
    const std::size_t host = base.find("://");
    // The search starts behind "://", so the colon of the scheme is not taken for the port's.
    const std::size_t colon = base.find(':', host == std::string_view::npos ? 0 : host + 3);
    if (colon == std::string_view::npos) throw std::runtime_error("AUDIO_CDN_BASE names no port");
    // stoi stops at the first non-digit, so the path after the port does no harm.
    return static_cast<std::uint16_t>(std::stoi(std::string(base.substr(colon + 1))));
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    std::string result = "http://" + host_ + ":" + std::to_string(port_);
    if (path.empty() || path.front() != '/') result += '/';
    result += path;
    return result;
}

void LoopbackHttpServer::route(std::string path, Response response) {
    // A request under way works on its own copy of the route, so replacing it here affects later
    // requests only.
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(std::move(path), std::move(response));
}

void LoopbackHttpServer::route(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.insert_or_assign(std::move(path), std::move(handler));
}

std::vector<Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<Request> LoopbackHttpServer::requests_for(std::string_view path) const {
    std::vector<Request> result;
    // Works on the copy that requests() returns, so moving entries out leaves the server's record
    // whole and the lock is not held while filtering.
    for (auto& request : requests())
        if (request.path() == path) result.push_back(std::move(request));
    return result;
}

bool LoopbackHttpServer::wait_for_stop(int ms) const {
    pollfd fd = {wake_read_fd_, POLLIN, 0};
    for (;;) {
        int n = ::poll(&fd, 1, ms < 0 ? -1 : ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

void LoopbackHttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // Stop is checked before accepting, so a client that arrives at the same moment is not
        // served.
        if (n < 0 || fds[1].revents != 0) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        reap_finished_connections();
        auto connection = std::make_unique<Connection>();
        // The Connection stays at its address when the unique_ptr moves into the list, so the
        // thread can keep this pointer.
        Connection* raw = connection.get();
        raw->thread = std::thread([this, fd, raw] {
            serve(fd);
            // The thread's last act, so joining a connection marked done hardly waits.
            raw->done = true;
        });
        connections_.push_back(std::move(connection));
    }
}

// Only the acceptor thread touches the connection list while the server runs.
void LoopbackHttpServer::reap_finished_connections() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        // Finished threads must be joined before their entry goes: destroying a joinable
        // std::thread ends the program.
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void LoopbackHttpServer::serve(int fd) {
    Socket socket(fd, wake_read_fd_);
    std::string head;
    if (!socket.read_head(head)) return;
    const Request request = parse_request(head);

    // Copied out so that the handler runs without the mutex. It may block, or call route() or
    // requests(), which lock the same mutex. An unknown path leaves the empty state, which becomes
    // the 404.
    std::variant<std::monostate, Response, Handler> route;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the answer is sent, so a test that has its answer finds the request in
        // requests().
        requests_.push_back(request);
        if (auto it = routes_.find(request.path()); it != routes_.end())
            std::visit([&route](const auto& r) { route = r; }, it->second);
    }

    Response response;
    try {
        if (auto* fixed = std::get_if<Response>(&route))
            response = *fixed;
        else if (auto* handler = std::get_if<Handler>(&route))
            response = (*handler)(request);
        else
            response = Response(404, {{"Content-Type", "text/plain"}}, "Not Found");
    } catch (const std::exception& e) {
        // A handler that throws an std::exception shows up in the client as a 500 with the message
        // as its body.
        response = Response(500, {{"Content-Type", "text/plain"}}, e.what());
    }

    if (response.never_answer) {
        wait_for_stop(-1);
        return;
    }
    try {
        send_response(socket, request, response);
    } catch (const std::exception&) {
        return;  // e.g. a missing body file: the client sees the connection close
    }
    if (response.drop_after_bytes >= 0 && response.drop == Response::Drop::Reset) {
        // The graceful close is skipped here, as its FIN would tell the client of an orderly end.
        socket.reset();
        return;
    }
    socket.close_gracefully();
}

ClosedLoopbackPort::ClosedLoopbackPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the kernel picks a free one. There is no listen(),
    // which is why connections are refused.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot reserve a loopback port");
    }
    port_ = ntohs(address.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    ::close(fd_);
}

std::string ClosedLoopbackPort::url(std::string_view path) const {
    std::string result = "http://127.0.0.1:" + std::to_string(port_);
    if (path.empty() || path.front() != '/') result += '/';
    result += path;
    return result;
}

}  // namespace tk::test
