// A small HTTP proxy on 127.0.0.1 for tests: it writes down each request it gets ("CONNECT
// 127.0.0.1:443" for https, "GET http://127.0.0.1:80/path" for http) and passes it on, to
// loopback addresses only. The other modes answer every request the same way instead: 403, 407
// (a sign-in the proxy did not accept), bytes that are not HTTP, or nothing at all (it closes).
// A proxy that answers garbage also serves as a server that does.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tk::test {

class LoggingProxy {
  public:
    enum class Mode { PassOn, Refuse, AskSignIn, Garbage, Close };
    explicit LoggingProxy(Mode mode = Mode::PassOn);
    ~LoggingProxy();
    LoggingProxy(const LoggingProxy&) = delete;
    LoggingProxy& operator=(const LoggingProxy&) = delete;

    std::uint16_t port() const { return port_; }
    std::string address() const;  // "http://127.0.0.1:PORT", as a proxy variable names it

    // Every request line received so far, without the HTTP version, in order of arrival.
    std::vector<std::string> requests() const;

  private:
    void accept_loop();
    void serve(int client);
    void keep(int fd);
    void forget(int fd);

    Mode mode_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
    std::vector<int> open_fds_;
    std::list<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace tk::test
