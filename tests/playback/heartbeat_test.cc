// The heartbeat against loopback listeners: the exact request bytes, the Host line and
// the address from config.ini read at every beat, a request of over 400 bytes sent whole,
// unusable addresses, and a listener that never answers.
#include "playback/heartbeat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "playback/timers.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

constexpr char kUrl[] = "http://10.0.0.5:8080/ovt/client/heartbeat.do?ip=10.1.2.3&id=10.1.2.3";

// Accepts one connection on 127.0.0.1, reads until the empty line that ends a request
// header (at most 10 s), answers when told to, then keeps the connection open until the
// peer closes (at most 10 s).
class OneShotListener {
 public:
  explicit OneShotListener(bool answer) : answer_(answer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(listen(fd_, 4), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneShotListener() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // The bytes received; call after the beat.
  std::string Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return;
    const int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false;
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd c{conn, POLLIN, 0};
      if (poll(&c, 1, 200) != 1) continue;
      const ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) break;  // the beat closed its end
      received_.append(buf, static_cast<size_t>(n));
      if (answer_ && !answered && received_.find("\r\n\r\n") != std::string::npos) {
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        send(conn, reply, sizeof reply - 1, MSG_NOSIGNAL);
        answered = true;
      }
    }
    close(conn);
  }

  bool answer_;
  int fd_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

std::string Config(const std::string& ip, const std::string& port) {
  return "[Server]\r\nIP=" + ip + "\r\nPort=" + port + "\r\n";
}

std::string Expected(const std::string& url, const std::string& host) {
  return "GET " + url + " HTTP/1.1\r\n" +
         "Accept: */*\r\n"
         "Accept-Language: zh-cn\r\n"
         "User-Agent: 360 Web Browser\r\n"
         "Accept-Encoding: gzip, deflate\r\n"
         "Host: " +
         host + "\r\nConnection: Keep-Alive\r\n\r\n";
}

TEST(Heartbeat, SendsTheSevenLinesByteForByte) {
  TempDir dir;
  OneShotListener server(true);
  const std::string port = std::to_string(server.port());
  ASSERT_TRUE(WriteFile(dir / "config.ini", Config("127.0.0.1", port)));
  EXPECT_TRUE(SendHeartbeatTo(kUrl, dir / "config.ini"));
  EXPECT_EQ(server.Received(), Expected(kUrl, "127.0.0.1:" + port));
}

TEST(Heartbeat, FollowsAChangedConfigAtTheNextBeatAndKeepsTheRequestLine) {
  TempDir dir;
  OneShotListener first(true);
  OneShotListener second(true);
  ASSERT_TRUE(WriteFile(dir / "config.ini", Config("127.0.0.1", std::to_string(first.port()))));
  EXPECT_TRUE(SendHeartbeatTo(kUrl, dir / "config.ini"));
  // Leading blanks and zeros as a hand-edited file might have them: the Host line keeps
  // the text as read, the connection uses its number.
  const std::string port2 = "0" + std::to_string(second.port());
  ASSERT_TRUE(WriteFile(dir / "config.ini", Config("127.0.0.1", port2)));
  EXPECT_TRUE(SendHeartbeatTo(kUrl, dir / "config.ini"));
  EXPECT_EQ(first.Received(), Expected(kUrl, "127.0.0.1:" + std::to_string(first.port())));
  EXPECT_EQ(second.Received(), Expected(kUrl, "127.0.0.1:" + port2));
}

TEST(Heartbeat, SendsALongRequestWhole) {
  TempDir dir;
  OneShotListener server(true);
  const std::string port = std::to_string(server.port());
  ASSERT_TRUE(WriteFile(dir / "config.ini", Config("127.0.0.1", port)));
  const std::string url = "http://127.0.0.1:" + port +
                          "/ovt/client/heartbeat.do?ip=" + std::string(200, '1') +
                          "&id=" + std::string(200, '2');
  EXPECT_TRUE(SendHeartbeatTo(url, dir / "config.ini"));
  const std::string got = server.Received();
  EXPECT_GT(got.size(), 400u);
  EXPECT_EQ(got, Expected(url, "127.0.0.1:" + port));
}

TEST(Heartbeat, ASilentServerHoldsTheBeatOnlyBriefly) {
  TempDir dir;
  OneShotListener server(false);
  ASSERT_TRUE(WriteFile(dir / "config.ini", Config("127.0.0.1", std::to_string(server.port()))));
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(SendHeartbeatTo(kUrl, dir / "config.ini"));
  // Bounded by the receive time-out, far below the 30-second period of the beats.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(server.Received().substr(0, 4), "GET ");
}

TEST(Heartbeat, TheTimerTickLeavesASilentServerToABackgroundBeat) {
  // The tick runs on the main loop, which draws the window: it must not wait for the
  // central server. The beat reads config.ini from the working directory.
  TempDir dir;
  OneShotListener server(false);
  ASSERT_TRUE(WriteFile(dir / "config.ini", Config("127.0.0.1", std::to_string(server.port()))));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const auto begin = std::chrono::steady_clock::now();
  RunTimerDuty(kHeartbeatTimerId);
  const auto tick = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(server.Received().substr(0, 4), "GET ");  // the beat went out all the same
  WaitForBackgroundHeartbeat();
  ASSERT_EQ(chdir(cwd), 0);
  // Far below the beat's receive time-out, which a tick on the main loop would wait out.
  EXPECT_LT(tick, std::chrono::milliseconds(kHeartbeatReceiveTimeoutMs / 2));
}

TEST(Heartbeat, UnusableAddressesEndTheBeatQuietly) {
  TempDir dir;
  const int closedPort = FreeLoopbackPort();
  struct Case {
    const char* ip;
    std::string port;
  } cases[] = {
      {"", "8080"},                               // no IP configured
      {"localhost", "8080"},                      // names are never looked up
      {"127.0.0.1", "0"},                         // no port
      {"127.0.0.1", "70000"},                     // beyond the port range
      {"127.0.0.1", "http"},                      // no digits
      {"127.0.0.1", std::to_string(closedPort)},  // nobody listens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + ":" + c.port);
    ASSERT_TRUE(WriteFile(dir / "config.ini", Config(c.ip, c.port)));
    EXPECT_FALSE(SendHeartbeatTo(kUrl, dir / "config.ini"));
  }
  EXPECT_FALSE(SendHeartbeatTo(kUrl, dir / "missing.ini"));  // IP "" by default
}

}  // namespace
}  // namespace tavrel::test
