// A small scripted HTTP server on 127.0.0.1 for what nginx will not do: end a body early,
// send more than Content-Length, answer 5xx, redirect in a loop, reset, never answer.
//
// One thread accepts connections one after another (the downloader opens one at a time).
// For each connection it reads the request up to its blank line (unless `readRequest` is
// off), records it, and hands the connection to the test's script, which writes what it
// wants; the connection is closed when the script returns. Every wait is bounded.
#ifndef TAVREL_TESTS_DOWNLOAD_SCRIPTED_SERVER_H_
#define TAVREL_TESTS_DOWNLOAD_SCRIPTED_SERVER_H_

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {

class ScriptedServer {
 public:
  struct Connection {
    int fd;
    int index;            // 0 for the first connection
    std::string request;  // as received, up to and including the blank line
    int stopFd;           // readable once the server stops
  };
  using Script = std::function<void(Connection&)>;

  explicit ScriptedServer(Script script, bool readRequest = true, int receiveBuffer = 0)
      : script_(std::move(script)), readRequest_(readRequest) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0) {
      ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = 0;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    ::listen(listen_, 64);
    socklen_t len = sizeof sin;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(listen_);
    ::close(stop_);
  }

  int port() const { return port_; }
  int connections() const { return count_.load(); }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Script helpers.
  // Sends all of `bytes`; false when the client is gone.
  static bool Send(const Connection& c, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::send(c.fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Keeps the connection open for `ms` (or until the server stops) without reading.
  static void HoldWithoutReading(const Connection& c, int ms) {
    pollfd p{c.stopFd, POLLIN, 0};
    ::poll(&p, 1, ms);
  }
  // Waits until the client closes (or the server stops), at most `limit`.
  static void WaitForClientClose(const Connection& c,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p[2] = {{c.fd, POLLIN, 0}, {c.stopFd, POLLIN, 0}};
      if (::poll(p, 2, 100) > 0) {
        if (p[1].revents) return;
        if (p[0].revents && ::recv(c.fd, buf, sizeof buf, 0) <= 0) return;
      }
    }
  }
  // Closes with a reset instead of a FIN.
  static void Reset(const Connection& c) {
    linger l{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

 private:
  void Run() {
    for (int index = 0;; ++index) {
      pollfd p[2] = {{listen_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || p[1].revents) return;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      count_++;
      Connection c{fd, index, "", stop_};
      if (readRequest_) c.request = ReadRequest(fd);
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(c.request);
      }
      script_(c);
      ::close(fd);
    }
  }
  static std::string ReadRequest(int fd) {
    std::string r;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    while (r.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.append(buf, static_cast<size_t>(n));
    }
    return r;
  }

  Script script_;
  bool readRequest_;
  int listen_ = -1;
  int stop_ = -1;
  int port_ = 0;
  std::atomic<int> count_{0};
  std::mutex mu_;
  std::vector<std::string> requests_;  // guarded by mu_
  std::thread thread_;
};

// Changes the current directory for the scope (the downloader writes below it).
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) old_ = buf;
    if (::chdir(dir.c_str()) != 0) old_.clear();
  }
  ~ScopedCwd() {
    if (!old_.empty()) (void)!::chdir(old_.c_str());
  }

 private:
  std::string old_;
};

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_DOWNLOAD_SCRIPTED_SERVER_H_
