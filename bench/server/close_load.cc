// tavrel_close_load: an HTTP load client that reads each reply to the close, the way the
// central server talks to the command port (one request per connection, the reply ends
// where the connection does).
//
//   tavrel_close_load PORT PATH [CONNECTIONS] [SECONDS] [THREADS]
//
// Keeps CONNECTIONS (default 64) connections to 127.0.0.1:PORT busy for SECONDS (default 4)
// on THREADS (default 2) threads, each with its own epoll loop: connect, send
// "GET PATH HTTP/1.1" with "Connection: close", read until the peer closes, close, and
// connect again. A reply counts when it starts with "HTTP/1.1 200" and the peer closed
// after it; anything else (a refused or reset connection, another status) is an error.
// Prints one line: "requests/s <rate> requests <n> errors <n> bytes/reply <n>".
//
// wrk, by contrast, opens and at once closes an extra connection after every reply that
// has no length, so against such a server it makes two connections per request while
// against a server that sends Content-Length it makes one; this client makes one for
// both. It talks only to loopback and stops by itself after SECONDS.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Totals {
  std::atomic<long> requests{0};
  std::atomic<long> errors{0};
  std::atomic<long> bytes{0};
};

struct Slot {
  int fd = -1;
  size_t sent = 0;
  long received = 0;
  bool statusOk = false;
  char head[16] = {};
};

class Worker {
 public:
  Worker(uint16_t port, std::string request, int connections, Totals* totals)
      : port_(port), request_(std::move(request)), slots_(connections), totals_(totals) {}

  void Run(std::chrono::steady_clock::time_point end) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return;
    for (size_t i = 0; i < slots_.size(); ++i) Open(i);
    std::vector<epoll_event> events(slots_.size());
    char buffer[16384];
    while (std::chrono::steady_clock::now() < end) {
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 50);
      for (int e = 0; e < n; ++e) {
        const size_t i = events[e].data.u64;
        Slot& s = slots_[i];
        if (s.fd < 0) continue;
        if (s.sent < request_.size()) {
          if (events[e].events & (EPOLLERR | EPOLLHUP)) {
            Fail(i);
            continue;
          }
          const ssize_t w =
              send(s.fd, request_.data() + s.sent, request_.size() - s.sent, MSG_NOSIGNAL);
          if (w < 0) {
            if (errno != EAGAIN) Fail(i);
            continue;
          }
          s.sent += static_cast<size_t>(w);
          if (s.sent == request_.size()) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &ev);
          }
          continue;
        }
        for (;;) {
          const ssize_t r = recv(s.fd, buffer, sizeof buffer, 0);
          if (r > 0) {
            if (s.received < static_cast<long>(sizeof s.head) - 1) {
              const size_t take = std::min(static_cast<size_t>(r),
                                           sizeof s.head - 1 - static_cast<size_t>(s.received));
              std::memcpy(s.head + s.received, buffer, take);
            }
            s.received += r;
            continue;
          }
          if (r == 0) {
            Finish(i);
          } else if (errno != EAGAIN) {
            Fail(i);
          }
          break;
        }
      }
    }
    for (Slot& s : slots_)
      if (s.fd >= 0) close(s.fd);
    close(epoll_);
  }

 private:
  void Open(size_t i) {
    Slot& s = slots_[i];
    s = Slot{};
    s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
      totals_->errors++;
      return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      close(s.fd);
      s.fd = -1;
      totals_->errors++;
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.u64 = i;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &ev);
  }

  void Finish(size_t i) {
    Slot& s = slots_[i];
    if (std::strncmp(s.head, "HTTP/1.1 200", 12) == 0) {
      totals_->requests++;
      totals_->bytes += s.received;
    } else {
      totals_->errors++;
    }
    close(s.fd);
    Open(i);
  }

  void Fail(size_t i) {
    totals_->errors++;
    close(slots_[i].fd);
    Open(i);
  }

  const uint16_t port_;
  const std::string request_;
  std::vector<Slot> slots_;
  Totals* totals_;
  int epoll_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT PATH [CONNECTIONS] [SECONDS] [THREADS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string path = argv[2];
  const int connections = argc > 3 ? std::max(1, std::atoi(argv[3])) : 64;
  const int seconds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 4;
  const int threads = argc > 5 ? std::max(1, std::atoi(argv[5])) : 2;
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

  Totals totals;
  std::vector<Worker> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(port, request, connections / threads + (t < connections % threads),
                         &totals);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> running;
  for (Worker& w : workers) running.emplace_back([&w, end] { w.Run(end); });
  for (std::thread& t : running) t.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long requests = totals.requests.load();
  std::printf("requests/s %.2f requests %ld errors %ld bytes/reply %ld\n", requests / elapsed,
              requests, totals.errors.load(), requests > 0 ? totals.bytes.load() / requests : 0);
  return 0;
}
