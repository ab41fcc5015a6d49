// The listener in-process on a loopback port: the connection counter across stop and
// start, stopping while idle, the bind failure, the bound on connections served at once,
// and the replies of the request handling (exact bytes) for a table of requests.
#include "server/command_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "net/blocking/block_socket.h"
#include "platform/codepage.h"
#include "platform/status_log.h"
#include "server/reply_texts.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

class CommandServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<MemoryLogSink>();
    AddLogSink(sink_);
    Values().SetBindAddress("127.0.0.1");
    root_ = dir_.path() + "/WebPages/";
    test::MakeDirs(root_);
    Values().SetWebRoot(root_);
    port_ = test::FreeLoopbackPort();
  }
  void TearDown() override { RemoveLogSink(sink_); }

  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (const auto& l : sink_->Lines()) out.push_back(GbkToUtf8(l));
    return out;
  }
  bool Logged(const std::string& utf8Line) const {
    auto l = Log();
    return std::find(l.begin(), l.end(), utf8Line) != l.end();
  }
  std::string Get(const std::string& raw) { return test::HttpExchange(port_, raw, 10s); }

  test::TempDir dir_;
  std::string root_;
  int port_ = 0;
  std::shared_ptr<MemoryLogSink> sink_;
  ServiceState state_;
  MachineHooks machine_;  // empty: power and clear requests touch nothing
};

TEST_F(CommandServerTest, CountingStartsAtOneAfterEveryStart) {
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine_);
  server.StartService();
  ASSERT_TRUE(server.IsRunning());
  EXPECT_EQ(GbkToUtf8(state_.Get().statusLabel), "侦听连接");
  EXPECT_FALSE(state_.Get().startEnabled);
  EXPECT_TRUE(state_.Get().stopEnabled);
  EXPECT_TRUE(Logged("HTTP服务器开始工作！"));
  Get("GET / HTTP/1.1\r\n\r\n");
  Get("GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(Logged("服务器连接 # 1 "));
  EXPECT_TRUE(Logged("服务器连接 # 2 "));
  EXPECT_TRUE(Logged("     请求：GET / HTTP/1.1\r\n"));

  server.StopService();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_EQ(GbkToUtf8(state_.Get().statusLabel), "停止服务");
  EXPECT_TRUE(state_.Get().startEnabled);
  EXPECT_FALSE(state_.Get().stopEnabled);
  EXPECT_TRUE(Logged("HTTP服务器关闭！"));

  server.StartService();
  Get("GET / HTTP/1.1\r\n\r\n");
  auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "服务器连接 # 1 "), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "服务器连接 # 3 "), 0);
}

TEST_F(CommandServerTest, StopWhileIdleEndsTheChainAndAStartAcceptsAgain) {
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine_);
  server.StartService();
  server.StopService();
  bool connected = true;
  test::HttpExchange(port_, "GET / HTTP/1.1\r\n\r\n", 2s, 1, 0, &connected);
  EXPECT_FALSE(connected);
  server.StartService();
  EXPECT_EQ(Get("GET / HTTP/1.1\r\n\r\n"), reply::OkHeader() + reply::WelcomePage());
}

// The bind address set from the window ("设置IP") takes effect at the next start: the
// listener accepts on that address only.
TEST_F(CommandServerTest, BindAddressTakesEffectAtTheNextStart) {
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine_);
  Values().SetBindAddress("127.0.0.2");
  server.StartService();
  ASSERT_TRUE(server.IsRunning());
  EXPECT_TRUE(test::Accepts("127.0.0.2", port_));
  EXPECT_FALSE(test::Accepts("127.0.0.1", port_));

  Values().SetBindAddress("127.0.0.1");
  EXPECT_FALSE(test::Accepts("127.0.0.1", port_));  // not before the restart
  server.StopService();
  server.StartService();
  EXPECT_TRUE(test::Accepts("127.0.0.1", port_));
  EXPECT_FALSE(test::Accepts("127.0.0.2", port_));

  Values().SetBindAddress("");  // empty: every address
  server.StopService();
  server.StartService();
  EXPECT_TRUE(test::Accepts("127.0.0.1", port_));
  EXPECT_TRUE(test::Accepts("127.0.0.2", port_));
  server.StopService();
}

TEST_F(CommandServerTest, BindFailureWhenThePortIsTaken) {
  CBlockSocket holder;
  holder.Create(kBlockStreamSocket);
  holder.Bind(SocketAddressV4::FromDotted("127.0.0.1", static_cast<uint16_t>(port_)));
  holder.Listen();
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine_);
  server.StartService();
  EXPECT_FALSE(server.IsRunning());
  auto log = Log();
  auto at = std::find(log.begin(), log.end(), "WINSOCK错误");
  ASSERT_NE(at, log.end());
  ASSERT_GE(log.end() - at, 4);
  EXPECT_EQ(*(at - 1), "");
  EXPECT_EQ(*(at + 1), "     主程序：");
  EXPECT_EQ(*(at + 2), "     错误信息：绑定地址(Bind)   错误号：#" + std::to_string(EADDRINUSE));
  EXPECT_TRUE(std::regex_match(*(at + 3), std::regex("     时间：\\d\\d/\\d\\d/\\d\\d "
                                                     "\\d\\d:\\d\\d:\\d\\d GMT")));
  EXPECT_FALSE(Logged("HTTP服务器开始工作！"));
  // The buttons change all the same.
  EXPECT_FALSE(state_.Get().startEnabled);
  EXPECT_TRUE(state_.Get().stopEnabled);
  EXPECT_NE(GbkToUtf8(state_.Get().statusLabel), "侦听连接");
  server.StopService();
  EXPECT_TRUE(Logged("HTTP服务器关闭！"));
}

TEST_F(CommandServerTest, AtMostTheBoundOfConnectionsIsServedAtOnce) {
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine_,
                        /*maxConnections=*/2);
  server.StartService();
  // Two idle clients hold both slots (their handlers wait for a request line).
  std::thread a([&] { test::HttpExchange(port_, "", 3s); });
  std::thread b([&] { test::HttpExchange(port_, "", 3s); });
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(server.ConnectionCount(), 2);
  // A third one is not accepted while both are served: no reply within 1 s ...
  std::string early = test::HttpExchange(port_, "GET / HTTP/1.1\r\n\r\n", 1s);
  EXPECT_EQ(early, "");
  EXPECT_EQ(server.ConnectionCount(), 2);
  a.join();
  b.join();
  // ... and once the idle ones have gone, requests are served again.
  EXPECT_EQ(Get("GET / HTTP/1.1\r\n\r\n"), reply::OkHeader() + reply::WelcomePage());
}

// Connections arriving together, many times over: the accept chain hands its role on
// after every accept (to a waiting thread, or to a new one), and no connection is lost,
// answered twice or counted twice; a stop in the middle of it ends every thread.
TEST_F(CommandServerTest, BurstsOfConnectionsAreEachServedOnce) {
  constexpr int kClients = 8;
  constexpr int kEach = 25;
  auto server =
      std::make_unique<CCommandServer>(static_cast<uint16_t>(port_), nullptr, &state_, machine_);
  for (int run = 0; run < 2; ++run) {
    server->StartService();
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          if (Get("GET / HTTP/1.1\r\n\r\n") == reply::OkHeader() + reply::WelcomePage()) {
            ++answered;
          }
        }
      });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(answered.load(), kClients * kEach);
    EXPECT_EQ(server->ConnectionCount(), kClients * kEach);
    server->StopService();
  }
  const auto log = Log();
  for (const int n : {1, kClients * kEach}) {
    EXPECT_EQ(std::count(log.begin(), log.end(), "服务器连接 # " + std::to_string(n) + " "), 2);
  }
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "服务器连接 # " + std::to_string(kClients * kEach + 1) + " "),
            0);
  // Every thread of both runs has ended: the destructor does not wait.
  const auto before = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

// The power requests run the machine controls handed to the server, and the reply
// follows them.
TEST_F(CommandServerTest, PowerRequestsRunTheHandedInMachineControls) {
  std::atomic<int> shutdowns{0};
  std::atomic<int> reboots{0};
  MachineHooks machine;
  machine.shutDownMachine = [&] { ++shutdowns; };
  machine.rebootMachine = [&] { ++reboots; };
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine);
  server.StartService();
  const std::string shutdownReply = Get("POST /shutdown.do HTTP/1.1\r\n\r\n");
  EXPECT_EQ(shutdowns.load(), 1);
  EXPECT_EQ(reboots.load(), 0);
  EXPECT_EQ(shutdownReply.rfind(reply::OkHeader(), 0), 0u) << shutdownReply;
  EXPECT_TRUE(shutdownReply.ends_with(reply::ShutdownText())) << shutdownReply;
  const std::string restartReply = Get("post /restart.do HTTP/1.1\r\n\r\n");
  EXPECT_EQ(shutdowns.load(), 1);
  EXPECT_EQ(reboots.load(), 1);
  EXPECT_TRUE(restartReply.ends_with(reply::RestartText())) << restartReply;
}

// A connection that waits on its peer or works long hands the accept role on, so the next
// connection is served meanwhile; one that needs neither is served by the accepting thread
// itself, which then accepts again.
TEST_F(CommandServerTest, AConnectionThatWaitsOrWorksLongDoesNotHoldUpTheNext) {
  test::WriteFile(root_ + "huge.bin", std::string(16 << 20, 'h'));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  MachineHooks machine;
  machine.shutDownMachine = [released] { released.wait_for(10s); };
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine);
  server.StartService();
  struct Holder {
    const char* name;
    std::string request;
  };
  const Holder holders[] = {
      {"a request line that never ends", "GET /a.txt"},
      {"a large file that is not read", "GET /huge.bin HTTP/1.1\r\n\r\n"},
      {"a command whose machine control takes long", "POST /shutdown.do HTTP/1.1\r\n\r\n"},
  };
  const std::string welcome = reply::OkHeader() + reply::WelcomePage();
  int accepted = 0;
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    const int fd = test::ConnectLoopbackFrom("127.0.0.1", port_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, h.request.data(), h.request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(h.request.size()));
    for (int i = 0; i < 300 && server.ConnectionCount() == accepted; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.ConnectionCount(), accepted + 1);
    EXPECT_EQ(test::HttpExchange(port_, "GET / HTTP/1.1\r\n\r\n", 5s), welcome);
    accepted += 2;
    close(fd);
  }
  release.set_value();
  // Requests served without a wait, one after the other, are each answered and counted.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Get("GET / HTTP/1.1\r\n\r\n"), welcome);
  EXPECT_EQ(server.ConnectionCount(), accepted + 20);
}

struct RequestCase {
  const char* name;
  std::string request;
  std::string reply;  // exact bytes; "<date>" stands for the date line
};

TEST_F(CommandServerTest, RepliesToRequests) {
  test::MakeDirs(root_ + "news");
  test::MakeDirs(root_ + "b");
  test::WriteFile(root_ + "a.txt", "hello");
  test::WriteFile(root_ + "news/Default.htm", "news page");
  test::WriteFile(root_ + "b/Default.htm", "b page");
  test::WriteFile(root_ + "empty.txt", "");
  test::WriteFile(dir_.path() + "/secret.txt", "secret");
  ASSERT_EQ(symlink((dir_.path() + "/secret.txt").c_str(), (root_ + "link.txt").c_str()), 0);
  // Links that stay inside the root: a relative one and one by absolute path.
  ASSERT_EQ(symlink("a.txt", (root_ + "relative-link.txt").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "a.txt").c_str(), (root_ + "absolute-link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((root_ + "pipe").c_str(), 0600), 0);
  std::string big(12345, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  test::WriteFile(root_ + "big.bin", big);
  for (const char* f : {"a.txt", "news/Default.htm", "b/Default.htm", "big.bin", "empty.txt"}) {
    utimbuf t{1700000000, 1700000000};
    ASSERT_EQ(utime((root_ + f).c_str(), &t), 0);
  }
  const std::string ok = reply::OkHeader();
  const std::string lm = "Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n\r\n";
  const std::string notFound = "HTTP/1.1 404 not found \r\n\r\n";
  const std::string welcome = ok + reply::WelcomePage();

  const std::vector<RequestCase> cases = {
      {"welcome page", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", welcome},
      {"method without regard to case", "get / HTTP/1.0\r\n\r\n", welcome},
      {"static file", "GET /a.txt HTTP/1.1\r\n\r\n", ok + lm + "hello"},
      {"a file in chunks", "GET /big.bin HTTP/1.1\r\n\r\n", ok + lm + big},
      {"an empty file", "GET /empty.txt HTTP/1.1\r\n\r\n", ok + lm},
      {"directory serves its Default.htm", "GET /news HTTP/1.1\r\n\r\n", ok + lm + "news page"},
      {"directory with slash", "GET /news/ HTTP/1.1\r\n\r\n", ok + lm + "news page"},
      {"one-letter directory", "GET /b HTTP/1.1\r\n\r\n", ok + lm + "b page"},
      {"missing file", "GET /missing.htm HTTP/1.1\r\n\r\n", notFound},
      {"dot-dot out of the root", "GET /../secret.txt HTTP/1.1\r\n\r\n", notFound},
      {"dot-dot inside the root", "GET /news/../a.txt HTTP/1.1\r\n\r\n", notFound},
      {"link out of the root", "GET /link.txt HTTP/1.1\r\n\r\n", notFound},
      {"relative link inside the root", "GET /relative-link.txt HTTP/1.1\r\n\r\n",
       ok + lm + "hello"},
      {"absolute link inside the root", "GET /absolute-link.txt HTTP/1.1\r\n\r\n",
       ok + lm + "hello"},
      {"a FIFO is no file", "GET /pipe HTTP/1.1\r\n\r\n", notFound},
      {"unknown query closes silently", "GET /a?b HTTP/1.1\r\n\r\n", ""},
      {"query on a file closes silently", "GET /a.txt?x=1 HTTP/1.1\r\n\r\n", ""},
      {"malformed request line", "HELLO\r\n", "HTTP Error!\r\n\r\n<date>" + reply::BadRequest()},
      {"request line with one blank", "GET /\r\n\r\n",
       "HTTP Error!\r\n\r\n<date>" + reply::BadRequest()},
      {"unknown method", "PUT /add.do HTTP/1.1\r\n\r\n", ""},
      {"unknown POST path", "POST /other.do HTTP/1.1\r\nContent-Length: 0\r\n\r\n", ""},
  };
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine_);
  server.StartService();
  const std::regex dateLine("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Get(c.request);
    size_t at = c.reply.find("<date>");
    if (at == std::string::npos) {
      EXPECT_EQ(got, c.reply);
    } else {
      ASSERT_GE(got.size(), c.reply.size() - 6 + 21);
      EXPECT_EQ(got.substr(0, at), c.reply.substr(0, at));
      EXPECT_TRUE(std::regex_match(got.substr(at, 21), dateLine)) << got;
      EXPECT_EQ(got.substr(at + 21), c.reply.substr(at + 6));
    }
  }
}

// A peer that ends its side before a whole request line (a port probe, a load client's
// spare connection) still gets the not-found reply, and the failed header read is logged.
TEST_F(CommandServerTest, APeerThatEndsBeforeItsRequestLineGetsNotFound) {
  CCommandServer server(static_cast<uint16_t>(port_), nullptr, &state_, machine_);
  server.StartService();
  for (const std::string sent : {"", "GET / HT"}) {
    SCOPED_TRACE("sent: \"" + sent + "\"");
    const std::vector<std::string> before = Log();
    const auto errorsBefore = std::count(before.begin(), before.end(), "WINSOCK错误");
    const int fd = test::ConnectLoopbackFrom("127.0.0.1", port_);
    ASSERT_GE(fd, 0);
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ASSERT_EQ(send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), (ssize_t)sent.size());
    shutdown(fd, SHUT_WR);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(got, reply::NotFound());
    // The entry is logged before the connection is released.
    const std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "WINSOCK错误"), errorsBefore + 1);
    EXPECT_TRUE(Logged("     错误信息：获取头部信息(ReadHeaderLine) 错误"));
    EXPECT_TRUE(Logged("     服务器:"));
  }
}

}  // namespace
}  // namespace tavrel
