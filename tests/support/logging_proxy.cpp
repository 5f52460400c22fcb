#include "tests/support/logging_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tk::test {
namespace {

// Blocks until the data is handed over; a shutdown from the destructor makes it fail and so ends
// the wait. Size 0 succeeds without sending, as happens when nothing followed a CONNECT head.
bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool send_all(int fd, const std::string& text) {
    return send_all(fd, text.data(), text.size());
}

// A connection to 127.0.0.1:port; -1 when refused.
int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
    char buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors go to recv as well, which then returns 0 or less and ends the
            // relay; skipping them would make poll return at once for ever.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !send_all(fds[1 - i].fd, buffer, static_cast<std::size_t>(got))) return;
        }
    }
}

// "127.0.0.1:8080" or "localhost:8080" -> 8080; -1 for any other host, which is never reached.
int loopback_port(const std::string& authority) {
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos) return -1;
    const std::string host = authority.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") return -1;
    try {
        // stoi throws on text that is no number and on one too large for int; both give -1.
        return std::stoi(authority.substr(colon + 1));
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

LoggingProxy::LoggingProxy(Mode mode) : mode_(mode) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listen_fd_ >= 0) ::close(listen_fd_);
        throw std::runtime_error("cannot start the test proxy");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoggingProxy::~LoggingProxy() {
    {
        // The flag and the shutdowns share one lock, so a socket is either in the list already and
        // shut down here, or its thread sees the flag when it registers it. The lock is released
        // before the joins, because the threads need it in forget().
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Only the acceptor adds threads, so the list is final once it has been joined.
    acceptor_.join();
    for (std::thread& thread : threads_) thread.join();
    ::close(listen_fd_);
}

std::string LoggingProxy::address() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoggingProxy::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoggingProxy::keep(int fd) {
    std::lock_guard lock(mutex_);
    // The destructor has already gone through the list, so this late socket is shut down here and
    // relay() ends at once.
    if (stopping_) ::shutdown(fd, SHUT_RDWR);
    open_fds_.push_back(fd);
}

void LoggingProxy::forget(int fd) {
    std::lock_guard lock(mutex_);
    // Removal and close() happen under one lock. Otherwise the destructor could shut down a number
    // that the system has meanwhile given to another socket.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

void LoggingProxy::accept_loop() {
    for (;;) {
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown of the listening socket makes accept4 fail, which ends the
        // loop.
        if (client < 0) return;
        // Held until the thread is in the list, so stopping cannot begin between the check and the
        // registration.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(client);
            return;
        }
        open_fds_.push_back(client);
        threads_.emplace_back([this, client] { serve(client); });
    }
}

void LoggingProxy::serve(int client) {
    // The request head: "METHOD TARGET HTTP/1.1", headers, blank line.
    std::string head;
    char buffer[4096];
    std::size_t end = std::string::npos;
    while ((end = head.find("\r\n\r\n")) == std::string::npos && head.size() < 65536) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        // The client went away before its head was complete, so nothing is recorded.
        if (got <= 0) return forget(client);
        head.append(buffer, static_cast<std::size_t>(got));
    }
    if (end == std::string::npos) return forget(client);
    const std::size_t line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const std::size_t first_space = line.find(' ');
    const std::size_t last_space = line.rfind(' ');
    const std::string method = line.substr(0, first_space);
    const std::string target = line.substr(first_space + 1, last_space - first_space - 1);
    {
        // Recorded before the mode is looked at, so refused and dropped requests are listed too.
        std::lock_guard lock(mutex_);
        requests_.push_back(method + " " + target);
    }
    switch (mode_) {
        case Mode::PassOn:
            break;
        case Mode::Refuse:
            send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            return forget(client);
        case Mode::AskSignIn:
            send_all(client,
                     "HTTP/1.1 407 Proxy Authentication Required\r\n"
                     "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
            return forget(client);
        case Mode::Garbage:
            // A greeting as from an SSH server, which no client can parse as an HTTP status line.
            send_all(client, "SSH-2.0-OpenSSH_9.2\r\nProtocol mismatch.\r\n");
            return forget(client);
        case Mode::Close:
            return forget(client);
    }

    int upstream = -1;
    if (method == "CONNECT") {
        upstream = connect_loopback(loopback_port(target));
        // Success is reported only once the upstream connection stands, since the client treats
        // what follows as the tunnel.
        if (upstream < 0 || !send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            if (upstream >= 0) ::close(upstream);
            return forget(client);
        }
        // Anything sent after the head already belongs to the tunnel.
        send_all(upstream, head.substr(end + 4));
    } else {
        // "GET http://127.0.0.1:8080/path HTTP/1.1" goes on as "GET /path HTTP/1.1".
        const std::string scheme = "http://";
        const std::size_t path_at = target.find('/', scheme.size());
        const std::string authority = target.compare(0, scheme.size(), scheme) == 0
                                          ? target.substr(scheme.size(), path_at - scheme.size())
                                          : std::string();
        upstream = connect_loopback(loopback_port(authority));
        if (upstream < 0) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return forget(client);
        }
        const std::string path = path_at == std::string::npos ? "/" : target.substr(path_at);
        // The version part keeps its leading space, and the rest of `head` starts with the line
        // break, so headers, blank line and any body bytes already read go on unchanged.
        send_all(upstream, method + " " + path + line.substr(last_space) + head.substr(line_end));
    }
    // From here on the destructor can reach both sockets, so relay() cannot hold it up.
    keep(upstream);
    // Further requests on the same connection pass through here as plain bytes and are not
    // recorded.
    relay(client, upstream);
    forget(upstream);
    forget(client);
}

}  // namespace tk::test
