// Helpers of the tool tests: run a tool with its standard output and standard error
// kept apart, and a scripted terminal on 127.0.0.1 that records each request and answers
// with a canned reply. Every wait is bounded.
#ifndef TAVREL_TESTS_TOOLS_TOOL_RUNNER_H_
#define TAVREL_TESTS_TOOLS_TOOL_RUNNER_H_

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace tavrel::test {

struct ToolRun {
  int status = -1;  // exit status, -1 when it did not end in time
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs BinPath(program) with `args` through /bin/sh, standard error into a file of its own.
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  TempDir dir;
  auto quote = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string command = "exec " + quote(BinPath(program));
  for (const std::string& a : args) command += " " + quote(a);
  command += " 2>" + quote(dir / "stderr");
  ToolRun run;
  run.status = RunCommand({"/bin/sh", "-c", command}, &run.out, timeout);
  run.err = ReadFile(dir / "stderr");
  return run;
}

// The example stories of the repository (examples/).
inline const std::string& ExamplesDir() {
  static const std::string dir = std::string(TAVREL_SOURCE_DIR) + "/examples";
  return dir;
}

// Starts tavrel-central on the example stories at 127.0.0.1:`port` and waits until it
// accepts (10 s at most). False when it does not start or never accepts.
inline bool StartExampleCentral(ChildProcess* central, int port) {
  return central->Start({BinPath("tavrel-central"), "--stories", ExamplesDir() + "/stories",
                         "--content", ExamplesDir() + "/content", "--port", std::to_string(port),
                         "--bind", "127.0.0.1"}) &&
         WaitForPort(port, std::chrono::seconds(10));
}

// Counts the lines of `text` (a last line without its line feed counts).
inline int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// A terminal stand-in: accepts one connection after another, reads the request (header and
// Content-Length bytes of body, at most 5 s), records it, and sends `reply` (or nothing
// when it is empty) before closing.
class ScriptedTerminal {
 public:
  explicit ScriptedTerminal(std::string reply) : reply_(std::move(reply)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
    ::listen(listen_, 16);
    socklen_t len = sizeof sin;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sin), &len);
    port_ = ntohs(sin.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedTerminal() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // What the first receive of each connection held (the add body must arrive with it).
  std::vector<std::string> firstReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstReads_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request, first;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!Complete(request) && std::chrono::steady_clock::now() < deadline) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        char buffer[8192];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        if (first.empty()) first = request;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        firstReads_.push_back(first);
      }
      if (!reply_.empty()) (void)!::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }
  static bool Complete(const std::string& request) {
    size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t at = request.find("Content-Length: ");
    if (at == std::string::npos || at > end) return true;
    size_t length = std::stoul(request.substr(at + 16));
    return request.size() >= end + 4 + length;
  }

  std::string reply_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;    // guarded by mutex_
  std::vector<std::string> firstReads_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace tavrel::test

#endif  // TAVREL_TESTS_TOOLS_TOOL_RUNNER_H_
